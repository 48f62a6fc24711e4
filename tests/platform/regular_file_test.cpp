/*
 * Checks that OpenRegularFile and ReadRegularFile accept a regular file, whether named directly or
 * through a symlink, and report its size and bytes. They must refuse files over the cap, missing
 * paths, folders, empty names and special files, and must return promptly on each.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/file_name.h"
#include "platform/regular_file.h"
#include "support/special_files.h"

namespace {

TEST(RegularFile, ReadsARegularFileAndOneBehindALink)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("0123456789");
    }
    const QString link = dir.filePath(QStringLiteral("link.jpg"));
    // The link target is relative, so it resolves inside dir to photo.jpg.
    ASSERT_EQ(::symlink("photo.jpg", EncodeFileName(link).constData()), 0);
    for (const QString& p : {path, link}) {
        qint64 size = -1;
        const UniqueFd fd = OpenRegularFile(p, &size);
        ASSERT_TRUE(fd.IsValid());
        EXPECT_EQ(size, 10);
        // The buffer holds 16 bytes, more than the file, so a result of 10 shows ReadFull stopped
        // at end of file rather than at the buffer's size.
        char buffer[16];
        EXPECT_EQ(ReadFull(fd.Get(), buffer, sizeof buffer), 10);
        EXPECT_EQ(ReadRegularFile(p, 10), QByteArray("0123456789"));
    }
    // The cap is inclusive: the 10-byte file passes with a cap of 10 above but fails with 9.
    EXPECT_FALSE(ReadRegularFile(path, 9)); // over the cap
    EXPECT_FALSE(ReadRegularFile(dir.filePath(QStringLiteral("missing.jpg")), 100));
    EXPECT_FALSE(ReadRegularFile(dir.path(), 100)); // a folder
    EXPECT_FALSE(ReadRegularFile(QString(), 100));
}

// A FIFO without a writer would block an ordinary open for good.
TEST(RegularFile, RefusesSpecialFilesWithoutWaiting)
{
    QTemporaryDir dir;
    const std::vector<SpecialFile> files = MakeSpecialFiles(dir.path(), QStringLiteral(".jpg"));
    ASSERT_FALSE(files.empty());
    for (const SpecialFile& f : files) {
        // Both start true, so a call that never returned cannot pass as a refusal.
        bool opened = true, read = true;
        EXPECT_TRUE(FinishesWithin(
            [&] {
                opened = OpenRegularFile(f.path).IsValid();
                read = ReadRegularFile(f.path, 1 << 20).has_value();
            },
            FifoPaths(files)))
            << f.kind;
        EXPECT_FALSE(opened) << f.kind;
        EXPECT_FALSE(read) << f.kind;
    }
}

} // namespace

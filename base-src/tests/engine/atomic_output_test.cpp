/*
 * Checks AtomicOutputFile: open() creates a temporary beside the output, the caller writes to
 * tempPath(), and commit() renames it over the output, so the old file stays whole until that
 * step. A temporary that is never committed is removed when the object goes, and a failed open or
 * rename leaves no stray file behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/atomic_output.h"

namespace {

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void Write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(AtomicOutputFile, CommitReplacesTheOutputInOneStep)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    Write(output, "old");
    AtomicOutputFile file(output);
    ASSERT_TRUE(file.open());
    // The temporary sits in the output's own folder, so the commit is a rename within one folder.
    EXPECT_EQ(QFileInfo(file.tempPath()).absolutePath(), QFileInfo(output).absolutePath());
    EXPECT_NE(file.tempPath(), output);
    Write(file.tempPath(), "new");
    EXPECT_EQ(Contents(output), QByteArray("old")); // untouched until the commit
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(Contents(output), QByteArray("new"));
    // Only the output is left, so the commit leaves no temporary behind.
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("a.jpg")});
}

TEST(AtomicOutputFile, UncommittedTemporaryIsRemoved)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    Write(output, "old");
    {
        AtomicOutputFile file(output);
        ASSERT_TRUE(file.open());
        Write(file.tempPath(), "half");
    }
    EXPECT_EQ(Contents(output), QByteArray("old"));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("a.jpg")});
}

TEST(AtomicOutputFile, TwoWritersGetTheirOwnTemporaries)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    AtomicOutputFile one(output), two(output);
    ASSERT_TRUE(one.open());
    ASSERT_TRUE(two.open());
    EXPECT_NE(one.tempPath(), two.tempPath());
}

TEST(AtomicOutputFile, FailsCleanlyWhereNothingCanBeWritten)
{
    QTemporaryDir dir;
    AtomicOutputFile missing(dir.filePath(QStringLiteral("no/such/folder/a.jpg")));
    EXPECT_FALSE(missing.open());
    EXPECT_FALSE(missing.commit());

    // The output name is a folder: the rename fails and the temporary goes.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.jpg")));
    // The output name is taken by a folder that holds an entry, so the rename onto it fails.
    ASSERT_TRUE(QDir(dir.path() + QStringLiteral("/taken.jpg")).mkdir(QStringLiteral("x")));
    AtomicOutputFile taken(dir.filePath(QStringLiteral("taken.jpg")));
    ASSERT_TRUE(taken.open());
    EXPECT_FALSE(taken.commit());
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("taken.jpg")});
}

TEST(AtomicOutputFile, OutputGetsThePermissionsOfAPlainCreate)
{
    QTemporaryDir dir;
    // The mask is set before open() so the temporary is created under it: 0666 with 022 masked off
    // gives the expected 0644.
    const mode_t mask = ::umask(022);
    AtomicOutputFile file(dir.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.commit());
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("a.png"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

} // namespace

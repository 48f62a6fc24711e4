// A batch whose sources, folders and destination have names that are not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "engine/batch_run.h"
#include "engine/batch_test_host.h"
#include "platform/file_name.h"
#include "support/odd_names.h"

namespace {

TEST(OddNamesBatch, SourcesAreConvertedAndWrittenUnderTheirOwnBytes)
{
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    const RawTreeRemoval removal(EncodeFileName(dir.path()));
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = EncodeFileName(dir.path());
    const QByteArray sources = root + '/' + kOddFolderName;
    const QByteArray destination = root + "/\xfe"
                                          "out";
    ASSERT_EQ(::mkdir(sources.constData(), 0755), 0);
    ASSERT_EQ(::mkdir(destination.constData(), 0755), 0);
    const QList<QByteArray> names = {kOddJpegName, kOddPngName, "b\xe9.png"};
    for (const QByteArray& name : names)
        ASSERT_TRUE(WriteRawPicture(sources + '/' + name)) << name.toHex().data();

    struct Case {
        const char* label;
        bool keepFolders;
        QByteArray outputFolder;
    };
    // With the folder structure kept, the sources' folders are made below the
    // destination under their own bytes.
    const Case cases[] = {
        {"flat", false, destination},
        {"folders kept", true, destination + sources},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BatchTestHost host;
        host.destination = DecodeFileName(destination);
        host.keepFoldersValue = c.keepFolders;
        host.answers = {3}; // rename all
        for (const QByteArray& name : names)
            host.addPath(DecodeFileName(sources + '/' + name));
        // An output already there under the second name's bytes.
        if (!c.keepFolders) {
            ASSERT_TRUE(WriteRawBytes(destination + "/a\xe9.jpg", "old"));
        }

        BatchRun::Settings settings;
        settings.workersPerGroup = 2;
        BatchRun run(host, settings);
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();

        QList<QByteArray> expected = {"\xff\xfe.jpg", "a\xe9.jpg", "b\xe9.jpg"};
        if (!c.keepFolders)
            expected << "a\xe9_new(1).jpg";
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(RawEntries(c.outputFolder), expected);
        EXPECT_EQ(host.prompts.size(), c.keepFolders ? 0u : 1u);
        for (const QByteArray& name : expected) {
            const QByteArray bytes = ReadRawBytes(c.outputFolder + '/' + name);
            if (!c.keepFolders && name == "a\xe9.jpg")
                EXPECT_EQ(bytes, QByteArray("old")); // renamed around, not replaced
            else
                EXPECT_TRUE(bytes.startsWith("\xFF\xD8")) << name.toHex().data();
        }
    }
}

} // namespace

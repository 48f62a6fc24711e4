// A batch whose sources, folders and destination have names that are not UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "engine/batch_run.h"
#include "engine/batch_test_host.h"
#include "engine/output_path.h"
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

// The letter-case options change letters only: the bytes that are not UTF-8
// stay as they are.
TEST(OddNamesOutputPath, LetterCaseKeepsTheOtherBytes)
{
    ScopedDefaultOptions defaults;
    const struct {
        int nameCase;
        QByteArray expected;
    } cases[] = {
        {0, "/d\xfeOut/A\xe9\xff\xc3\xa9.jpg"},
        {1, "/d\xfeOut/a\xe9\xff\xc3\xa9.jpg"}, // "\xc3\xa9" is a real e acute
        {2, "/d\xfeOut/A\xe9\xff\xc3\x89.JPG"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_nNameCase = c.nameCase;
        }
        BatchTestHost host;
        host.destination = DecodeFileName("/d\xfeOut");
        EXPECT_EQ(
            EncodeFileName(BuildOutputPath(host, DecodeFileName("/p\xe9/A\xe9\xff\xc3\xa9.png"))),
            c.expected)
            << c.nameCase;
    }
}

} // namespace

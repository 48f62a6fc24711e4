/*
 * Checks SettingsStore against files in a per-test temporary folder. It covers the default file
 * name, Created versus Opened, texts and 32-bit numbers surviving a reopen, and values of the
 * wrong kind reading as missing. It also checks that an unparsable or uncreatable file is refused
 * and left untouched, and that writing an unchanged value does not rewrite the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/settings_store.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    QString PathIn(const QString& name) const { return m_dir.filePath(name); }
    void WriteFile(const QString& path, const QByteArray& content)
    {
        // Parent folders are made first so nested paths can be written. An ASSERT that fails here
        // returns only from this helper, not from the test.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QTemporaryDir m_dir;
};

TEST_F(SettingsStoreTest, TheUsersStoreIsQuorvaleKadrel)
{
    EXPECT_TRUE(SettingsStore().FileName().endsWith(QStringLiteral("/quorvale/Kadrel.conf")));
}

TEST_F(SettingsStoreTest, FirstOpenCreatesTheStoreAndLaterOpensFindIt)
{
    // Neither the file nor its sub/dir folders exist yet, so Open must create them and report
    // Created.
    const QString path = PathIn(QStringLiteral("sub/dir/Kadrel.conf"));
    SettingsStore store(path);
    EXPECT_EQ(store.Open(), SettingsStore::OpenResult::Created);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(store.ReadString(QStringLiteral("Locale")).has_value());

    SettingsStore again(path);
    EXPECT_EQ(again.Open(), SettingsStore::OpenResult::Opened);
}

TEST_F(SettingsStoreTest, TextsAndNumbersSurviveAReopen)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    {
        SettingsStore store(path);
        ASSERT_NE(store.Open(), SettingsStore::OpenResult::Failed);
        EXPECT_TRUE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Русский")));
        // Commas, quotes and '=' must survive. A plain "Locale=a, b" line in the file reads as a
        // list, and so as missing (see the next test).
        EXPECT_TRUE(store.WriteString(QStringLiteral("LastDir"), QStringLiteral("/a, b/\"c\"=d")));
        EXPECT_TRUE(store.WriteString(QStringLiteral("empty"), QString()));
        EXPECT_TRUE(store.WriteDword(QStringLiteral("width"), 1280));
        // The largest 32-bit value must come back whole.
        EXPECT_TRUE(store.WriteDword(QStringLiteral("widthType"), 0xFFFFFFFFu));
    }
    SettingsStore store(path);
    ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_EQ(store.ReadString(QStringLiteral("Locale")), QStringLiteral("Русский"));
    EXPECT_EQ(store.ReadString(QStringLiteral("LastDir")), QStringLiteral("/a, b/\"c\"=d"));
    EXPECT_EQ(store.ReadString(QStringLiteral("empty")), QString());
    EXPECT_EQ(store.ReadDword(QStringLiteral("width")), 1280u);
    EXPECT_EQ(store.ReadDword(QStringLiteral("widthType")), 0xFFFFFFFFu);
    EXPECT_FALSE(store.ReadDword(QStringLiteral("height")).has_value());
}

TEST_F(SettingsStoreTest, ValuesOfTheWrongKindReadAsMissing)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    // "abc" is not a number, and 99999999999 exceeds the 32-bit maximum of 4294967295. -7 is
    // accepted and wraps to 4294967289. format and LastDir hold typed variant and byte-array
    // values, not text.
    WriteFile(path, "[General]\n"
                    "width=abc\n"
                    "height=99999999999\n"
                    "widthType=-7\n"
                    "Locale=a, b\n"
                    "format=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5)\n"
                    "LastDir=@ByteArray(xyz)\n");
    SettingsStore store(path);
    ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_FALSE(store.ReadDword(QStringLiteral("width")).has_value());
    EXPECT_FALSE(store.ReadDword(QStringLiteral("height")).has_value());
    EXPECT_EQ(store.ReadDword(QStringLiteral("widthType")), uint32_t(-7));
    EXPECT_FALSE(store.ReadString(QStringLiteral("Locale")).has_value()); // a list
    EXPECT_FALSE(store.ReadDword(QStringLiteral("format")).has_value());
    EXPECT_FALSE(store.ReadString(QStringLiteral("LastDir")).has_value()); // bytes
}

TEST_F(SettingsStoreTest, AFileThatCannotBeParsedIsLeftAloneAndFails)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    QByteArray junk;
    // 4096 bytes of a fixed arithmetic pattern that the store cannot parse.
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 131 + 7) & 0xFF));
    WriteFile(path, junk);
    SettingsStore store(path);
    EXPECT_EQ(store.Open(), SettingsStore::OpenResult::Failed);
    EXPECT_FALSE(store.ReadString(QStringLiteral("Locale")).has_value());
    EXPECT_FALSE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A failed Open must leave the file exactly as it was, byte for byte.
    EXPECT_EQ(file.readAll(), junk);
}

TEST_F(SettingsStoreTest, AStoreThatCannotBeCreatedFailsAndWritesNothing)
{
    // A plain file sits where a folder is needed, so the store's folder cannot be made.
    const QString blocker = PathIn(QStringLiteral("file"));
    WriteFile(blocker, "x");
    SettingsStore store(blocker + QStringLiteral("/sub/Kadrel.conf"));
    EXPECT_EQ(store.Open(), SettingsStore::OpenResult::Failed);
    EXPECT_FALSE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("x")));
    EXPECT_FALSE(store.ReadString(QStringLiteral("Locale")).has_value());
}

} // namespace

TEST_F(SettingsStoreTest, WritingTheStoredTextAgainLeavesTheFileAlone)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    const QByteArray name = QFile::encodeName(path);
    auto inode = [&] {
        struct stat st {};
        // 0 stands for a file that stat cannot find.
        return ::stat(name.constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    SettingsStore store(path);
    ASSERT_NE(store.Open(), SettingsStore::OpenResult::Failed);
    ASSERT_TRUE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")));
    // A rewrite replaces the file, so its inode tells whether one happened.
    const ino_t before = inode();
    EXPECT_TRUE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")));
    EXPECT_EQ(inode(), before);
    EXPECT_TRUE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("English")));
    // A different value must be written, which replaces the file.
    EXPECT_NE(inode(), before);
}

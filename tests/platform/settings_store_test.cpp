#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/file_name.h"
#include "platform/settings_store.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    QString PathIn(const QString& name) const { return m_dir.filePath(name); }
    void WriteFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    QTemporaryDir m_dir;
};

TEST_F(SettingsStoreTest, TheUsersStoreIsQuorvaleKadrel)
{
    EXPECT_TRUE(SettingsStore().FileName().endsWith(QStringLiteral("/quorvale/Kadrel.conf")));
}

TEST_F(SettingsStoreTest, FirstOpenCreatesTheStoreAndLaterOpensFindIt)
{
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
        EXPECT_TRUE(store.WriteString(QStringLiteral("LastDir"), QStringLiteral("/a, b/\"c\"=d")));
        EXPECT_TRUE(store.WriteString(QStringLiteral("empty"), QString()));
        EXPECT_TRUE(store.WriteDword(QStringLiteral("width"), 1280));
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

// Files written by Qt's own INI writer (as earlier versions of Kadrel did) read
// the same, and what the store writes Qt reads back unchanged.
TEST_F(SettingsStoreTest, TextsReadAndWriteAsQtsIniWriterDoes)
{
    const QString texts[] = {
        QStringLiteral("/home/me/out"),
        QStringLiteral("/a, b/\"c\"=d;e"),
        QStringLiteral(" leading and trailing "),
        QStringLiteral("@ByteArray(not bytes)"),
        QStringLiteral("@@"),
        QStringLiteral("back\\slash\\"),
        QStringLiteral("tab\there\nnew line") + QChar(1) + QStringLiteral("1f\x7f"),
        QChar(0) + QStringLiteral("07 zero"),
        QStringLiteral("Русский 日本 \U0001F600"),
        QStringLiteral("#;[General]"),
        QString(),
    };
    int n = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // A file name each: Qt keeps what it read of a file by its name.
        const QString path = PathIn(QStringLiteral("byQt%1.conf").arg(++n));
        {
            QSettings qt(path, QSettings::IniFormat);
            qt.setValue(QStringLiteral("LastDir"), text);
            qt.setValue(QStringLiteral("width"), 640);
        }
        SettingsStore store(path);
        ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
        EXPECT_EQ(store.ReadString(QStringLiteral("LastDir")), text);
        EXPECT_EQ(store.ReadDword(QStringLiteral("width")), 640u);

        const QString own = PathIn(QStringLiteral("own%1.conf").arg(n));
        SettingsStore mine(own);
        ASSERT_EQ(mine.Open(), SettingsStore::OpenResult::Created);
        ASSERT_TRUE(mine.WriteString(QStringLiteral("LastDir"), text));
        ASSERT_TRUE(mine.WriteDword(QStringLiteral("width"), 640));
        QSettings qt(own, QSettings::IniFormat);
        EXPECT_EQ(qt.value(QStringLiteral("LastDir")), QVariant(text));
        EXPECT_EQ(qt.value(QStringLiteral("width")).toInt(), 640);
    }
}

// A destination whose name is not UTF-8 (bytes kept as U+DC80 + byte) comes
// back byte for byte, from the store and from Qt's reader.
TEST_F(SettingsStoreTest, AFolderNameThatIsNotUtf8SurvivesAReopen)
{
    const QString folder = DecodeFileName("/tmp/\xff\xfe-\xe9t\xe9/a");
    ASSERT_EQ(EncodeFileName(folder), QByteArray("/tmp/\xff\xfe-\xe9t\xe9/a"));
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    {
        SettingsStore store(path);
        ASSERT_NE(store.Open(), SettingsStore::OpenResult::Failed);
        ASSERT_TRUE(store.WriteString(QStringLiteral("LastDir"), folder));
    }
    SettingsStore store(path);
    ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
    const auto read = store.ReadString(QStringLiteral("LastDir"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(EncodeFileName(*read), EncodeFileName(folder));
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(QStringLiteral("LastDir")),
              QVariant(folder));
    // Raw bytes that another editor left in the file read the same way.
    WriteFile(path, "[General]\nLastDir=/tmp/\xff\xfe-\xe9t\xe9/a\n");
    ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_EQ(store.ReadString(QStringLiteral("LastDir")), folder);
}

TEST_F(SettingsStoreTest, ValuesOfTheWrongKindReadAsMissing)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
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

// A file of garbage costs only its own lines: it opens, reads nothing, and a
// write keeps every byte of it.
TEST_F(SettingsStoreTest, AFileOfGarbageKeepsItsBytesAndTakesTheValues)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 131 + 7) & 0xFF));
    WriteFile(path, junk);
    SettingsStore store(path);
    EXPECT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_FALSE(store.ReadString(QStringLiteral("Locale")).has_value());
    EXPECT_TRUE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")));
    EXPECT_TRUE(ReadFile(path).startsWith(junk));
    SettingsStore again(path);
    ASSERT_EQ(again.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_EQ(again.ReadString(QStringLiteral("Locale")), QStringLiteral("Deutsch"));
}

// Lines the program cannot read (some of which Qt's own reader refuses), each
// among the program's values: every value stays readable, and a write changes
// the one line of its key and nothing else.
TEST_F(SettingsStoreTest, ALineThatCannotBeReadCostsOnlyItself)
{
    const struct {
        const char* label;
        QByteArray line;
    } odd[] = {
        {"comment", "# a comment, with = and \"quotes\""},
        {"semicolon comment", "; Locale=Deutsch"},
        {"key with space", "key with space"},
        {"key with space and value", "key with space=1"},
        {"no equals sign", "Locale"},
        {"garbage bytes", QByteArray("\xff\xfe\x00\x01=\x80[", 8)},
        {"duplicate key", "other=1\nother=2"},
        {"earlier value of a key", "format=9\nwidth=1"},
        {"key without name", "=5"},
        {"unclosed section", "[General"},
        {"other section", "[Other]\nLocale=Deutsch\nwidth=5\n[General]"},
        {"continued line", "LastDir=a\\"},
    };
    for (const auto& c : odd) {
        SCOPED_TRACE(c.label);
        const QString path = PathIn(QStringLiteral("Kadrel.conf"));
        const QByteArray before = "[General]\nLocale=English\n" + c.line +
                                  "\nwidth=800\r\nformat=3\nheight=600\n\n[Later]\nx=y";
        WriteFile(path, before);
        SettingsStore store(path);
        ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
        EXPECT_EQ(store.ReadString(QStringLiteral("Locale")), QStringLiteral("English"));
        EXPECT_EQ(store.ReadDword(QStringLiteral("width")), 800u);
        EXPECT_EQ(store.ReadDword(QStringLiteral("format")), 3u);

        // Unchanged values leave the file alone; changed ones change their line only.
        EXPECT_TRUE(store.WriteDword(QStringLiteral("width"), 800));
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_TRUE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Русский")));
        EXPECT_TRUE(store.WriteDword(QStringLiteral("format"), 5));
        EXPECT_TRUE(store.WriteDword(QStringLiteral("heightType"), 1));
        QByteArray after = before;
        after.replace("Locale=English", "Locale=Русский");
        after.replace("format=3", "format=5");
        after.replace("height=600\n", "height=600\nheightType=1\n");
        EXPECT_EQ(ReadFile(path), after);

        SettingsStore again(path);
        ASSERT_EQ(again.Open(), SettingsStore::OpenResult::Opened);
        EXPECT_EQ(again.ReadString(QStringLiteral("Locale")), QStringLiteral("Русский"));
        EXPECT_EQ(again.ReadDword(QStringLiteral("width")), 800u);
        EXPECT_EQ(again.ReadDword(QStringLiteral("format")), 5u);
        EXPECT_EQ(again.ReadDword(QStringLiteral("heightType")), 1u);
    }
}

// Two instances closing at once (each store writes its own values): neither
// write is lost, as each reads the file again under the folder's lock.
TEST_F(SettingsStoreTest, WritesOfTwoStoresAtOnceLoseNothing)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    WriteFile(path, "# kept\n[General]\nLocale=English\n");
    const auto writer = [&](const QString& name) {
        SettingsStore store(path);
        if (store.Open() != SettingsStore::OpenResult::Opened)
            return false;
        for (uint32_t i = 1; i <= 50; ++i) {
            if (!store.WriteDword(name, i))
                return false;
        }
        return true;
    };
    auto width = std::async(std::launch::async, writer, QStringLiteral("width"));
    auto height = std::async(std::launch::async, writer, QStringLiteral("height"));
    EXPECT_TRUE(width.get());
    EXPECT_TRUE(height.get());
    SettingsStore store(path);
    ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_EQ(store.ReadDword(QStringLiteral("width")), 50u);
    EXPECT_EQ(store.ReadDword(QStringLiteral("height")), 50u);
    EXPECT_EQ(store.ReadString(QStringLiteral("Locale")), QStringLiteral("English"));
    EXPECT_TRUE(ReadFile(path).startsWith("# kept\n[General]\nLocale=English\n"));
}

TEST_F(SettingsStoreTest, AStoreThatCannotBeCreatedFailsAndWritesNothing)
{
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
    EXPECT_NE(inode(), before);
}

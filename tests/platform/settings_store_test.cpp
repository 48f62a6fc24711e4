#include <barrier>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/current_folder.h"
#include "platform/file_name.h"
#include "platform/scoped_env.h"
#include "platform/settings_store.h"
#include "platform/unique_fd.h"
#include "support/special_files.h"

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

// The name Qt's QSettings("quorvale", "Kadrel") gives on Linux, so that the
// files earlier versions wrote are found: a relative $XDG_CONFIG_HOME counts
// from the working folder, an empty one is unset, an empty HOME is the root.
TEST_F(SettingsStoreTest, TheUsersStoreIsTheFileQtNames)
{
    const QByteArray here = EncodeFileName(CurrentFolder());
    ASSERT_FALSE(here.isEmpty());
    const struct {
        const char* config; // $XDG_CONFIG_HOME, nullptr: unset
        const char* home;
        QByteArray file;
    } cases[] = {
        {nullptr, "/h/me", "/h/me/.config/quorvale/Kadrel.conf"},
        {"", "/h/me", "/h/me/.config/quorvale/Kadrel.conf"},
        {"/abs/c/", "/h/me", "/abs/c/quorvale/Kadrel.conf"},
        {"/abs//c/../d", "/h/me", "/abs/d/quorvale/Kadrel.conf"},
        {"rel/../x", "/h/me", here + "/x/quorvale/Kadrel.conf"},
        {"./cfg/", "/h/me", here + "/cfg/quorvale/Kadrel.conf"},
        {"~/x", "/h/me", here + "/~/x/quorvale/Kadrel.conf"},
        {"", "", "/.config/quorvale/Kadrel.conf"},
        {nullptr, "/h//me/../you/", "/h/you/.config/quorvale/Kadrel.conf"},
        {"", "relhome", here + "/relhome/.config/quorvale/Kadrel.conf"},
        {"/tmp/\xff\xfe", "/h/me", "/tmp/\xff\xfe/quorvale/Kadrel.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " | " + c.home);
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(EncodeFileName(SettingsStore().FileName()), c.file);
    }
}

// Anything but a regular file where the store should be (a FIFO would block a
// reader until some writer came) is never opened: the store reads as empty
// and a write leaves that node as it was.
TEST_F(SettingsStoreTest, ANodeThatIsNoRegularFileReadsAsEmptyAndIsNeverWritten)
{
    std::vector<SpecialFile> nodes = MakeSpecialFiles(m_dir.path(), QStringLiteral(".conf"));
    ASSERT_FALSE(nodes.empty());
    const QString folder = PathIn(QStringLiteral("folder.conf"));
    const QString folderLink = PathIn(QStringLiteral("link-to-folder.conf"));
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(QFile::link(folder, folderLink));
    nodes.push_back({"folder", folder});
    nodes.push_back({"link to folder", folderLink});
    const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System);
    const QStringList fifos = FifoPaths(nodes);

    for (const SpecialFile& node : nodes) {
        SCOPED_TRACE(node.kind);
        const QByteArray name = EncodeFileName(node.path);
        struct stat was {};
        ASSERT_EQ(::lstat(name.constData(), &was), 0);
        SettingsStore store(node.path);
        SettingsStore::OpenResult opened = SettingsStore::OpenResult::Opened;
        bool written = true;
        std::optional<QString> read;
        EXPECT_TRUE(FinishesWithin(
            [&] {
                opened = store.Open();
                read = store.ReadString(QStringLiteral("Locale"));
                written = store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch"));
            },
            fifos));
        EXPECT_EQ(opened, SettingsStore::OpenResult::Failed);
        EXPECT_FALSE(read.has_value());
        EXPECT_FALSE(store.ReadDword(QStringLiteral("width")).has_value());
        EXPECT_FALSE(written);
        struct stat is {};
        ASSERT_EQ(::lstat(name.constData(), &is), 0);
        EXPECT_EQ(is.st_mode, was.st_mode);
        EXPECT_EQ(is.st_ino, was.st_ino);
    }
    // No temporary file was left beside them, and the folder stayed empty.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System), before);
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden |
                                     QDir::NoDotAndDotDot));
}

// A start must neither block nor fail on a FIFO where the user's store is: it
// runs with defaults, and the FIFO stays a FIFO with nothing written to it.
TEST_F(SettingsStoreTest, AFifoAsTheUsersStoreNeverBlocks)
{
    const QString config = PathIn(QStringLiteral("config"));
    const QString fifo = config + QStringLiteral("/quorvale/Kadrel.conf");
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/quorvale")));
    ASSERT_EQ(::mkfifo(EncodeFileName(fifo).constData(), 0644), 0);
    ScopedEnv env("XDG_CONFIG_HOME", EncodeFileName(config).constData());

    QString fileName;
    SettingsStore::OpenResult opened = SettingsStore::OpenResult::Opened;
    std::optional<QString> read;
    bool written = true;
    EXPECT_TRUE(FinishesWithin(
        [&] {
            SettingsStore store;
            fileName = store.FileName();
            opened = store.Open();
            read = store.ReadString(QStringLiteral("Locale"));
            written = store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch"));
        },
        {fifo}));
    EXPECT_EQ(fileName, fifo);
    EXPECT_EQ(opened, SettingsStore::OpenResult::Failed);
    EXPECT_FALSE(read.has_value());
    EXPECT_FALSE(written);
    struct stat st {};
    ASSERT_EQ(::lstat(EncodeFileName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(config + QStringLiteral("/quorvale"))
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Kadrel.conf")});
}

// A settings file holds a few hundred bytes. One over 1 MiB would cost its
// size in memory and time on every start: it is left alone as a FIFO is, read
// as empty and never written.
constexpr qint64 kSettingsBound = qint64(1) << 20;

struct FileState {
    qint64 size = -1;
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileState& o) const
    {
        return size == o.size && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileState StateOf(const QString& path)
{
    struct stat st {};
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_size), st.st_ino, st.st_mtim};
}

// "[General]\nLocale=English\n", then a comment line to make up `size` bytes:
// written out, or left as a hole the file system need not store.
bool MakeSettingsFile(const QString& path, qint64 size, bool sparse)
{
    const QByteArray head = "[General]\nLocale=English\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    if (sparse)
        return ::ftruncate(file.handle(), off_t(size)) == 0;
    const QByteArray comment = "#" + QByteArray(size - head.size() - 2, 'x') + "\n";
    return file.write(comment) == comment.size();
}

TEST_F(SettingsStoreTest, AFileOverTheBoundReadsAsEmptyAndIsNeverWritten)
{
    const struct {
        const char* label;
        qint64 size;
        bool sparse;
        bool read; // within the bound: read and written as any other
    } cases[] = {
        {"just under the bound", kSettingsBound - 1, false, true},
        {"at the bound", kSettingsBound, false, true},
        {"just over the bound", kSettingsBound + 1, false, false},
        {"2 GB, sparse", qint64(2) << 30, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = PathIn(QStringLiteral("case%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Kadrel.conf");
        ASSERT_TRUE(MakeSettingsFile(path, c.size, c.sparse));
        const FileState before = StateOf(path);
        ASSERT_EQ(before.size, c.size);
        const QByteArray bytes = c.sparse ? QByteArray() : ReadFile(path);

        SettingsStore store(path);
        const SettingsStore::OpenResult opened = store.Open();
        const std::optional<QString> locale = store.ReadString(QStringLiteral("Locale"));
        // The same length: a store within the bound stays there.
        const bool written = store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch"));
        if (c.read) {
            EXPECT_EQ(opened, SettingsStore::OpenResult::Opened);
            EXPECT_EQ(locale, QStringLiteral("English"));
            EXPECT_TRUE(written);
            SettingsStore again(path);
            ASSERT_EQ(again.Open(), SettingsStore::OpenResult::Opened);
            EXPECT_EQ(again.ReadString(QStringLiteral("Locale")), QStringLiteral("Deutsch"));
            EXPECT_EQ(StateOf(path).size, c.size);
        } else {
            EXPECT_EQ(opened, SettingsStore::OpenResult::Failed);
            EXPECT_FALSE(locale.has_value());
            EXPECT_FALSE(store.ReadDword(QStringLiteral("width")).has_value());
            EXPECT_FALSE(written);
            EXPECT_TRUE(StateOf(path) == before) << "the file was written";
            if (!c.sparse) {
                EXPECT_EQ(ReadFile(path), bytes);
            }
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                         QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Kadrel.conf")});
    }
}

// A write that would take the file past the bound fails: every later read
// would leave the file alone, the values already there included.
TEST_F(SettingsStoreTest, AWriteThatWouldPassTheBoundLeavesTheFileAsItWas)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    ASSERT_TRUE(MakeSettingsFile(path, kSettingsBound - 16, false));
    const QByteArray bytes = ReadFile(path);
    SettingsStore store(path);
    ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_FALSE(store.WriteString(QStringLiteral("LastDir"), QString(40, u'd')));
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_TRUE(store.WriteString(QStringLiteral("LastDir"), QStringLiteral("/d")));
    SettingsStore again(path);
    ASSERT_EQ(again.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_EQ(again.ReadString(QStringLiteral("LastDir")), QStringLiteral("/d"));
    EXPECT_EQ(again.ReadString(QStringLiteral("Locale")), QStringLiteral("English"));
}

// A file that grows past the bound after its size was looked at is read no
// further than the bound, and left alone as one that was over it from the start.
TEST_F(SettingsStoreTest, AFileThatGrowsPastTheBoundWhileReadIsLeftAlone)
{
    const QByteArray head = "[General]\nLocale=English\n";
    for (const bool whileOpened : {true, false}) {
        SCOPED_TRACE(whileOpened ? "grows while the store opens" : "grows before a write");
        const QString path = PathIn(QStringLiteral("grows%1.conf").arg(int(whileOpened)));
        WriteFile(path, head);
        SettingsStore store(path);
        if (!whileOpened) {
            ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
        }
        bool grown = false;
        store.SetBeforeReadHook([&] {
            if (std::exchange(grown, true))
                return;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write(QByteArray(kSettingsBound, '#')), kSettingsBound);
        });
        if (whileOpened) {
            EXPECT_EQ(store.Open(), SettingsStore::OpenResult::Failed);
            EXPECT_FALSE(store.ReadString(QStringLiteral("Locale")).has_value());
        }
        EXPECT_FALSE(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")));
        EXPECT_TRUE(grown);
        EXPECT_EQ(ReadFile(path), head + QByteArray(kSettingsBound, '#'));
    }
}

// Another start may create the store between this one's check and its own
// creation: this one then opens what the other made, as an existing store.
TEST_F(SettingsStoreTest, AStoreCreatedMeanwhileIsOpenedAsItIs)
{
    const struct {
        const char* label;
        std::function<void(const QString& path)> appear;
        SettingsStore::OpenResult opened;
        std::optional<QString> locale;
    } cases[] = {
        {"by another start, which stores its language",
         [](const QString& path) {
             SettingsStore other(path);
             ASSERT_EQ(other.Open(), SettingsStore::OpenResult::Created);
             ASSERT_TRUE(other.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")));
         },
         SettingsStore::OpenResult::Opened, QStringLiteral("Deutsch")},
        {"empty, by another start that has not written yet",
         [](const QString& path) {
             SettingsStore other(path);
             ASSERT_EQ(other.Open(), SettingsStore::OpenResult::Created);
         },
         SettingsStore::OpenResult::Opened, std::nullopt},
        {"a FIFO",
         [](const QString& path) {
             ASSERT_EQ(::mkfifo(EncodeFileName(path).constData(), 0644), 0);
         },
         SettingsStore::OpenResult::Failed, std::nullopt},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); },
         SettingsStore::OpenResult::Failed, std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = PathIn(QStringLiteral("race%1/Kadrel.conf").arg(++n));
        SettingsStore store(path);
        bool hooked = false;
        store.SetBeforeCreateHook([&] {
            hooked = true;
            c.appear(path);
        });
        SettingsStore::OpenResult opened = SettingsStore::OpenResult::Created;
        EXPECT_TRUE(FinishesWithin([&] { opened = store.Open(); }, {path}));
        EXPECT_TRUE(hooked);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(store.ReadString(QStringLiteral("Locale")), c.locale);
    }
}

// Several first starts at once: every one opens the store, and exactly one of
// them finds it new.
TEST_F(SettingsStoreTest, FirstStartsAtOnceAllOpenAndOneCreates)
{
    constexpr int kStarts = 6;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const QString path = PathIn(QStringLiteral("round%1/Kadrel.conf").arg(round));
        std::barrier start(kStarts);
        std::vector<std::future<SettingsStore::OpenResult>> opens;
        for (int i = 0; i < kStarts; ++i) {
            opens.push_back(std::async(std::launch::async, [&] {
                SettingsStore store(path);
                start.arrive_and_wait();
                return store.Open();
            }));
        }
        int created = 0, opened = 0;
        for (auto& open : opens) {
            const SettingsStore::OpenResult result = open.get();
            created += result == SettingsStore::OpenResult::Created;
            opened += result == SettingsStore::OpenResult::Opened;
        }
        EXPECT_EQ(created, 1);
        EXPECT_EQ(opened, kStarts - 1);
    }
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

// Another program holds the folder's lock and keeps it: a write does not wait
// for it without end, but is not made, and the store makes no later write.
TEST_F(SettingsStoreTest, AFolderLockedByAnotherCostsTheWritesNotAnEndlessWait)
{
    const QString path = PathIn(QStringLiteral("Kadrel.conf"));
    WriteFile(path, "[General]\nLocale=English\n");
    const QByteArray before = ReadFile(path);
    UniqueFd folder(
        ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(folder.Get(), LOCK_EX), 0);
    SettingsStore store(path);
    ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
    auto writes = std::async(std::launch::async, [&] {
        return std::pair(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")),
                         store.WriteDword(QStringLiteral("width"), 800));
    });
    const bool ended = writes.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ::flock(folder.Get(), LOCK_UN); // lets a write that waits for it go on
    ASSERT_TRUE(ended) << "the write waits for the lock";
    const auto [locale, width] = writes.get();
    EXPECT_FALSE(locale);
    EXPECT_FALSE(width);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(store.ReadString(QStringLiteral("Locale")), QStringLiteral("English"));
    // Once the lock is free, a store writes again.
    SettingsStore later(path);
    ASSERT_EQ(later.Open(), SettingsStore::OpenResult::Opened);
    EXPECT_TRUE(later.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")));
    EXPECT_EQ(ReadFile(path), QByteArray("[General]\nLocale=Deutsch\n"));
}

// A folder whose file system cannot lock is still written (unlocked); only a
// lock another holds past the wait refuses the writes.
TEST_F(SettingsStoreTest, OnlyALockHeldElsewhereRefusesTheWrites)
{
    const struct {
        const char* name;
        int error;
        bool written;
    } cases[] = {
        {"no locks on this file system", ENOLCK, true},
        {"locks not supported", EOPNOTSUPP, true},
        {"no flock call", ENOSYS, true},
        {"held by another", EWOULDBLOCK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = PathIn(QStringLiteral("Kadrel.conf"));
        WriteFile(path, "[General]\nLocale=English\n");
        SettingsStore store(path);
        ASSERT_EQ(store.Open(), SettingsStore::OpenResult::Opened);
        store.SetLockCall([&](int) {
            errno = c.error;
            return -1;
        });
        EXPECT_EQ(store.WriteString(QStringLiteral("Locale"), QStringLiteral("Deutsch")),
                  c.written);
        EXPECT_EQ(store.WriteDword(QStringLiteral("width"), 800), c.written);
        EXPECT_EQ(ReadFile(path), c.written ? QByteArray("[General]\nLocale=Deutsch\nwidth=800\n")
                                            : QByteArray("[General]\nLocale=English\n"));
    }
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

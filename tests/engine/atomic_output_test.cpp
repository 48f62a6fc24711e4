#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/atomic_output.h"
#include "platform/file_name.h"
#include "support/special_files.h"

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
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool OffersUnnamedFiles(const QString& folder)
{
    const int fd =
        ::open(EncodeFileName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Every case runs with the file without a name and with the named temporary
// that file systems without such files get.
class AtomicOutputFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (Unnamed() && !OffersUnnamedFiles(QDir::tempPath()))
            GTEST_SKIP() << "the temporary folder's file system makes no files without a name";
        AtomicOutputFile::UseUnnamedTemporaries(Unnamed());
    }
    void TearDown() override { AtomicOutputFile::UseUnnamedTemporaries(true); }
    bool Unnamed() const { return GetParam(); }

    // The temporary lies in `folder`, so that the rename stays on its file
    // system; a file without a name has no name there, nor anywhere.
    void ExpectTemporaryIn(const QString& tempPath, const QString& folder) const
    {
        if (!Unnamed()) {
            EXPECT_EQ(QFileInfo(tempPath).absolutePath(), QFileInfo(folder).absoluteFilePath());
            return;
        }
        struct stat temp {
        }, dir{};
        ASSERT_EQ(::stat(EncodeFileName(tempPath).constData(), &temp), 0);
        ASSERT_EQ(::stat(EncodeFileName(folder).constData(), &dir), 0);
        EXPECT_EQ(temp.st_nlink, 0u);
        EXPECT_EQ(temp.st_dev, dir.st_dev);
    }

    // Replaces `output` with "new" through an AtomicOutputFile, its temporary
    // in `tempFolder` when one is given.
    bool Replace(const QString& output, const QString& tempFolder = {}) const
    {
        AtomicOutputFile file(output);
        if (!file.open())
            return false;
        if (!tempFolder.isEmpty())
            ExpectTemporaryIn(file.tempPath(), tempFolder);
        Write(file.tempPath(), "new");
        return file.commit();
    }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicOutputFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Unnamed" : "Named";
                         });

TEST_P(AtomicOutputFileTest, CommitReplacesTheOutputInOneStep)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    Write(output, "old");
    AtomicOutputFile file(output);
    ASSERT_TRUE(file.open());
    ExpectTemporaryIn(file.tempPath(), dir.path());
    EXPECT_NE(file.tempPath(), output);
    Write(file.tempPath(), "new");
    EXPECT_EQ(Contents(output), QByteArray("old")); // untouched until the commit
    if (Unnamed()) {
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("a.jpg")});
    }
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(Contents(output), QByteArray("new"));
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("a.jpg")});
}

TEST_P(AtomicOutputFileTest, UncommittedTemporaryIsRemoved)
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

TEST_P(AtomicOutputFileTest, TwoWritersGetTheirOwnTemporaries)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    AtomicOutputFile one(output), two(output);
    ASSERT_TRUE(one.open());
    ASSERT_TRUE(two.open());
    EXPECT_NE(one.tempPath(), two.tempPath());
}

TEST_P(AtomicOutputFileTest, FailsCleanlyWhereNothingCanBeWritten)
{
    QTemporaryDir dir;
    AtomicOutputFile missing(dir.filePath(QStringLiteral("no/such/folder/a.jpg")));
    EXPECT_FALSE(missing.open());
    EXPECT_FALSE(missing.commit());

    // The output name is a folder: the rename fails and the temporary goes.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.jpg")));
    ASSERT_TRUE(QDir(dir.path() + QStringLiteral("/taken.jpg")).mkdir(QStringLiteral("x")));
    AtomicOutputFile taken(dir.filePath(QStringLiteral("taken.jpg")));
    ASSERT_TRUE(taken.open());
    EXPECT_FALSE(taken.commit());
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("taken.jpg")});
}

TEST_P(AtomicOutputFileTest, OutputGetsThePermissionsOfAPlainCreate)
{
    QTemporaryDir dir;
    const mode_t mask = ::umask(022);
    AtomicOutputFile file(dir.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.commit());
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("a.png"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_P(AtomicOutputFileTest, AReplacedFileKeepsItsPermissionsOwnerAndGroup)
{
    const bool root = ::geteuid() == 0;
    // Under this mask a plain create gives 0644.
    const struct UmaskScope {
        mode_t old = ::umask(022);
        ~UmaskScope() { ::umask(old); }
    } mask;
    for (const mode_t mode : {0600u, 0640u, 0664u, 0700u}) {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("private.jpg"));
        Write(output, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(output).constData(), mode), 0);
        // Only root can hand a file to another user.
        if (root) {
            ASSERT_EQ(::chown(QFile::encodeName(output).constData(), 65534, 65534), 0);
        }
        ASSERT_TRUE(Replace(output)) << std::oct << mode;
        EXPECT_EQ(Contents(output), QByteArray("new"));
        EXPECT_EQ(ModeOf(output), mode) << std::oct << mode;
        if (root) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("private.jpg")});
    }
}

// What the user may not write is left as it is: a file without write
// permission, and a file that may be written in a folder that may not (a
// truncating save would write it; a replacement needs the folder).
TEST_P(AtomicOutputFileTest, AFileTheUserMayNotWriteIsLeftAlone)
{
    const struct {
        const char* name;
        mode_t folder;
        mode_t file;
    } cases[] = {
        {"file without write permission", 0777, 0444},
        {"writable file in a folder without write permission", 0555, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("locked.jpg"));
        Write(output, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(output).constData(), c.file), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), c.folder), 0);

        // Root may write anything, so the attempt runs as an ordinary user.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(2);
            AtomicOutputFile file(output);
            ::_exit(file.open() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the open was not refused";
        EXPECT_EQ(Contents(output), QByteArray("old"));
        EXPECT_EQ(ModeOf(output), c.file);
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("locked.jpg")});
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
    }
}

TEST_P(AtomicOutputFileTest, ASymbolicLinkIsWrittenThroughToItsTarget)
{
    struct Case {
        const char* name;
        QString linkText; // with <dir> for the temporary folder's path
        bool chain;       // the output links to a second link, which links to the file
    };
    const Case cases[] = {
        {"relative", QStringLiteral("../photos/a.jpg"), false},
        {"absolute", QStringLiteral("<dir>/photos/a.jpg"), false},
        {"chain", QStringLiteral("../photos/a.jpg"), true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("photos")));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out")));
        const QString target = dir.filePath(QStringLiteral("photos/a.jpg"));
        Write(target, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        const QString output = dir.filePath(QStringLiteral("out/a.jpg"));
        const QString linkText = QString(c.linkText).replace(QStringLiteral("<dir>"), dir.path());
        if (c.chain) {
            const QString middle = dir.filePath(QStringLiteral("out/middle.jpg"));
            ASSERT_EQ(::symlink(QFile::encodeName(linkText).constData(),
                                QFile::encodeName(middle).constData()),
                      0);
            ASSERT_EQ(::symlink("middle.jpg", QFile::encodeName(output).constData()), 0);
        } else {
            ASSERT_EQ(::symlink(QFile::encodeName(linkText).constData(),
                                QFile::encodeName(output).constData()),
                      0);
        }

        ASSERT_TRUE(Replace(output, dir.filePath(QStringLiteral("photos")))) << c.name;
        EXPECT_TRUE(QFileInfo(output).isSymLink()) << c.name;
        EXPECT_EQ(Contents(target), QByteArray("new")) << c.name;
        EXPECT_EQ(ModeOf(target), 0600u) << c.name;
        EXPECT_EQ(Entries(dir.filePath(QStringLiteral("photos"))),
                  QStringList{QStringLiteral("a.jpg")})
            << c.name;
    }
}

TEST_P(AtomicOutputFileTest, ALinkToNothingYetCreatesItsTargetAndALoopIsRefused)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    ASSERT_EQ(::symlink("b.jpg", QFile::encodeName(output).constData()), 0);
    ASSERT_TRUE(Replace(output));
    EXPECT_TRUE(QFileInfo(output).isSymLink());
    EXPECT_EQ(Contents(dir.filePath(QStringLiteral("b.jpg"))), QByteArray("new"));

    const QString loop = dir.filePath(QStringLiteral("loop.jpg"));
    ASSERT_EQ(::symlink("loop.jpg", QFile::encodeName(loop).constData()), 0);
    AtomicOutputFile file(loop);
    EXPECT_FALSE(file.open());
    EXPECT_TRUE(QFileInfo(loop).isSymLink());
}

// The output's name gets the new file; another hard link keeps the old one.
TEST_P(AtomicOutputFileTest, AnotherHardLinkKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    const QString other = dir.filePath(QStringLiteral("snapshot.jpg"));
    Write(output, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(output).constData(), 0640), 0);
    ASSERT_EQ(::link(QFile::encodeName(output).constData(), QFile::encodeName(other).constData()),
              0);
    ASSERT_TRUE(Replace(output));
    EXPECT_EQ(Contents(output), QByteArray("new"));
    EXPECT_EQ(ModeOf(output), 0640u);
    EXPECT_EQ(Contents(other), QByteArray("old"));
    EXPECT_EQ(ModeOf(other), 0640u);
}

// A FIFO, device or socket named as the output, itself or through a link, is
// never replaced by a file: the save fails and the node stays as it was.
TEST_P(AtomicOutputFileTest, ASpecialFileIsNeverReplaced)
{
    QTemporaryDir dir;
    const std::vector<SpecialFile> nodes = MakeSpecialFiles(dir.path(), QStringLiteral(".jpg"));
    ASSERT_FALSE(nodes.empty());
    const QStringList entries = Entries(dir.path());
    for (const SpecialFile& node : nodes) {
        struct stat before {};
        ASSERT_EQ(::lstat(EncodeFileName(node.path).constData(), &before), 0);
        AtomicOutputFile file(node.path);
        EXPECT_FALSE(file.open()) << node.kind;
        EXPECT_FALSE(file.commit()) << node.kind;
        struct stat after {};
        ASSERT_EQ(::lstat(EncodeFileName(node.path).constData(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode) << node.kind;
        EXPECT_EQ(after.st_ino, before.st_ino) << node.kind;
        EXPECT_EQ(Entries(dir.path()), entries) << node.kind;
    }

    // One that takes the output's name while the file is written.
    const QString late = dir.filePath(QStringLiteral("late.jpg"));
    AtomicOutputFile file(late);
    ASSERT_TRUE(file.open());
    Write(file.tempPath(), "new");
    ASSERT_EQ(::mkfifo(EncodeFileName(late).constData(), 0644), 0);
    EXPECT_FALSE(file.commit());
    struct stat st {};
    ASSERT_EQ(::lstat(EncodeFileName(late).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    QStringList withLate = QStringList(entries) << QStringLiteral("late.jpg");
    withLate.sort();
    EXPECT_EQ(Entries(dir.path()), withLate);
}

// The calls that flush the file and put it in place, in order, with the file
// and folder each fsync flushed; the call named `failing` fails with EIO.
struct CallLog {
    std::vector<std::string> calls;
    std::string failing;
    int failure = EIO;
    ino_t flushedFile = 0;
    ino_t flushedFolder = 0;
};

CallLog* g_callLog = nullptr;

int Record(const std::string& call)
{
    g_callLog->calls.push_back(call);
    if (call != g_callLog->failing)
        return 0;
    errno = g_callLog->failure;
    return -1;
}

int RecordFsync(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Record("fsync of a closed descriptor");
    const bool folder = S_ISDIR(st.st_mode);
    (folder ? g_callLog->flushedFolder : g_callLog->flushedFile) = st.st_ino;
    return Record(folder ? "fsync folder" : "fsync file") == 0 ? ::fsync(fd) : -1;
}

int RecordLinkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    return Record("linkat") == 0 ? ::linkat(fromDir, from, toDir, to, flags) : -1;
}

int RecordRename(const char* from, const char* to)
{
    return Record("rename") == 0 ? std::rename(from, to) : -1;
}

int RecordRenameNoReplace(const char* from, const char* to)
{
    return Record("rename unless taken") == 0
               ? ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE)
               : -1;
}

// Routes the writer's calls into `log` while it lives.
class RecordedCalls {
public:
    explicit RecordedCalls(CallLog* log)
    {
        g_callLog = log;
        AtomicOutputFile::UseSystemCalls(&kRecording);
    }
    ~RecordedCalls()
    {
        AtomicOutputFile::UseSystemCalls(nullptr);
        g_callLog = nullptr;
    }
    RecordedCalls(const RecordedCalls&) = delete;
    RecordedCalls& operator=(const RecordedCalls&) = delete;

private:
    static constexpr AtomicOutputFile::SystemCalls kRecording{RecordFsync, RecordLinkat,
                                                              RecordRename, RecordRenameNoReplace};
};

ino_t InodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(EncodeFileName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A file that is replaced has its data flushed before any call gives it the
// output's name, and its folder flushed after the rename; a new file is not
// flushed. A file that takes the output's name between open() and commit() is
// replaced too, and flushed as any other.
TEST_P(AtomicOutputFileTest, AReplacedFileReachesTheDiskBeforeTheRename)
{
    using Calls = std::vector<std::string>;
    const Calls replacedUnnamed{"fsync file", "linkat", "rename", "fsync folder"};
    const Calls replacedNamed{"fsync file", "rename", "fsync folder"};
    const Calls lateUnnamed{"linkat", "fsync file", "linkat", "rename", "fsync folder"};
    const Calls lateNamed{"rename unless taken", "fsync file", "rename", "fsync folder"};
    struct Case {
        const char* name;
        bool existing;    // the output is there when open() runs
        bool late;        // a file takes the output's name between open() and commit()
        bool throughLink; // the output is a link to photos/a.jpg
        bool noRefusal;   // the file system cannot refuse to rename over a name
        Calls unnamed;    // the calls with a file without a name; empty: not for it
        Calls named;      // the calls with a named temporary
    };
    const Case cases[] = {
        {"replaced", true, false, false, false, replacedUnnamed, replacedNamed},
        {"new", false, false, false, false, {"linkat"}, {"rename unless taken"}},
        {"through a link", true, false, true, false, replacedUnnamed, replacedNamed},
        {"late", false, true, false, false, lateUnnamed, lateNamed},
        {"late through a link", false, true, true, false, lateUnnamed, lateNamed},
        // Nothing tells a new file from a late one in one step: each is flushed.
        {"new, no refusal", false, false, false, true, {}, lateNamed},
        {"late, no refusal", false, true, false, true, {}, lateNamed},
    };
    for (const Case& c : cases) {
        const Calls& expected = Unnamed() ? c.unnamed : c.named;
        if (expected.empty())
            continue;
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("photos")));
        const QString target = dir.filePath(QStringLiteral("photos/a.jpg"));
        const QString output = c.throughLink ? dir.filePath(QStringLiteral("a.jpg")) : target;
        if (c.throughLink) {
            ASSERT_EQ(::symlink("photos/a.jpg", EncodeFileName(output).constData()), 0);
        }
        if (c.existing)
            Write(target, "old");

        CallLog log;
        if (c.noRefusal) {
            log.failing = "rename unless taken";
            log.failure = EINVAL;
        }
        const RecordedCalls recorded(&log);
        AtomicOutputFile file(output);
        ASSERT_TRUE(file.open()) << c.name;
        Write(file.tempPath(), "new");
        if (c.late)
            Write(target, "late");
        ASSERT_TRUE(file.commit()) << c.name;

        EXPECT_EQ(log.calls, expected) << c.name;
        EXPECT_EQ(Contents(target), QByteArray("new")) << c.name;
        EXPECT_EQ(Entries(dir.filePath(QStringLiteral("photos"))),
                  QStringList{QStringLiteral("a.jpg")})
            << c.name;
        if (c.existing || c.late || c.noRefusal) {
            // The flushed file is the one now in place, the flushed folder its own.
            EXPECT_EQ(log.flushedFile, InodeOf(target)) << c.name;
            EXPECT_EQ(log.flushedFolder, InodeOf(dir.filePath(QStringLiteral("photos")))) << c.name;
        }
    }
}

// A replacement whose data cannot be flushed is not put in place: the old file
// stays and the temporary goes. Once the rename is done the save stands,
// whatever the folder's flush says.
TEST_P(AtomicOutputFileTest, OnlyAFailedFlushBeforeTheRenameFailsTheSave)
{
    struct Case {
        const char* failing;
        bool committed;
        QByteArray contents;
    };
    const Case cases[] = {
        {"fsync file", false, "old"},
        {"fsync folder", true, "new"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("a.jpg"));
        Write(output, "old");
        CallLog log;
        log.failing = c.failing;
        const RecordedCalls recorded(&log);
        AtomicOutputFile file(output);
        ASSERT_TRUE(file.open()) << c.failing;
        Write(file.tempPath(), "new");
        EXPECT_EQ(file.commit(), c.committed) << c.failing;
        EXPECT_EQ(Contents(output), c.contents) << c.failing;
        EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("a.jpg")}) << c.failing;
        if (!c.committed) {
            EXPECT_EQ(log.calls, std::vector<std::string>{"fsync file"}) << c.failing;
        }
    }
}

// A writer killed while it writes leaves nothing in the folder: its file has
// no name until it is complete, and the kernel removes it with the process.
TEST(AtomicOutputFile, AKilledWriterLeavesNothingBehind)
{
    QTemporaryDir dir;
    if (!OffersUnnamedFiles(dir.path()))
        GTEST_SKIP() << "the temporary folder's file system makes no files without a name";
    const QString output = dir.filePath(QStringLiteral("a.jpg"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicOutputFile file(output);
        if (!file.open())
            ::_exit(1);
        std::FILE* f = std::fopen(EncodeFileName(file.tempPath()).constData(), "wb");
        if (!f || std::fwrite("half a file", 1, 11, f) != 11 || std::fflush(f) != 0)
            ::_exit(1);
        const char written = 1;
        if (::write(ready[1], &written, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char written = 0;
    const bool wrote = ::read(ready[0], &written, 1) == 1;
    ::close(ready[0]);
    const QStringList whileWriting = Entries(dir.path());
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(wrote) << "the child did not get to write";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(whileWriting, QStringList{});
    EXPECT_EQ(Entries(dir.path()), QStringList{});
}

} // namespace

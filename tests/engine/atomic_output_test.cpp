#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    EXPECT_EQ(QFileInfo(file.tempPath()).absolutePath(), QFileInfo(output).absolutePath());
    EXPECT_NE(file.tempPath(), output);
    Write(file.tempPath(), "new");
    EXPECT_EQ(Contents(output), QByteArray("old")); // untouched until the commit
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(Contents(output), QByteArray("new"));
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
    ASSERT_TRUE(QDir(dir.path() + QStringLiteral("/taken.jpg")).mkdir(QStringLiteral("x")));
    AtomicOutputFile taken(dir.filePath(QStringLiteral("taken.jpg")));
    ASSERT_TRUE(taken.open());
    EXPECT_FALSE(taken.commit());
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("taken.jpg")});
}

TEST(AtomicOutputFile, OutputGetsThePermissionsOfAPlainCreate)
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

// Replaces `output` with "new" through an AtomicOutputFile.
bool Replace(const QString& output, QString* tempPath = nullptr)
{
    AtomicOutputFile file(output);
    if (!file.open())
        return false;
    if (tempPath)
        *tempPath = file.tempPath();
    Write(file.tempPath(), "new");
    return file.commit();
}

TEST(AtomicOutputFile, AReplacedFileKeepsItsPermissionsOwnerAndGroup)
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

TEST(AtomicOutputFile, AFileTheUserMayNotWriteIsLeftAlone)
{
    QTemporaryDir dir;
    // The folder is open to everyone: only the file's own permission stops the write.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString output = dir.filePath(QStringLiteral("locked.jpg"));
    Write(output, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(output).constData(), 0444), 0);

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
    EXPECT_EQ(ModeOf(output), 0444u);
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("locked.jpg")});
}

TEST(AtomicOutputFile, ASymbolicLinkIsWrittenThroughToItsTarget)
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

        QString temp;
        ASSERT_TRUE(Replace(output, &temp)) << c.name;
        EXPECT_EQ(QFileInfo(temp).absolutePath(), dir.filePath(QStringLiteral("photos"))) << c.name;
        EXPECT_TRUE(QFileInfo(output).isSymLink()) << c.name;
        EXPECT_EQ(Contents(target), QByteArray("new")) << c.name;
        EXPECT_EQ(ModeOf(target), 0600u) << c.name;
        EXPECT_EQ(Entries(dir.filePath(QStringLiteral("photos"))),
                  QStringList{QStringLiteral("a.jpg")})
            << c.name;
    }
}

TEST(AtomicOutputFile, ALinkToNothingYetCreatesItsTargetAndALoopIsRefused)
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
TEST(AtomicOutputFile, AnotherHardLinkKeepsTheOldFile)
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

} // namespace

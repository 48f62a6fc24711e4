#include "engine/atomic_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QRandomGenerator>

#include "engine/kit/frame_allowance.h"
#include "engine/path_parts.h"
#include "platform/file_name.h"

namespace {

// As many links in a row as the kernel follows before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

std::atomic<bool> g_unnamedTemporaries{true};

int RenameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

constexpr AtomicOutputFile::SystemCalls kSystemCalls{::fsync, ::linkat, std::rename,
                                                     RenameNoReplace};
std::atomic<const AtomicOutputFile::SystemCalls*> g_calls{&kSystemCalls};

const AtomicOutputFile::SystemCalls& Calls()
{
    return *g_calls.load(std::memory_order_relaxed);
}

// The file a truncating save of `path` would write: the path with every
// symbolic link at its end followed (a link that leads to nothing yet names
// the file to be made). A relative link text counts from the link's folder.
bool FollowLinks(const QString& path, QString* target)
{
    QString current = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        const QByteArray name = EncodeFileName(current);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        QByteArray text(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t length;
        while ((length = ::readlink(name.constData(), text.data(), size_t(text.size()))) ==
               ssize_t(text.size()))
            text.resize(text.size() * 2);
        if (length < 0)
            return false;
        text.truncate(qsizetype(length));
        const QString next = DecodeFileName(text);
        current = next.startsWith(u'/') ? next : SplitPath(current).folder + next;
    }
    return false;
}

// A FIFO, device or socket is never replaced: a rename would put a plain file
// where the node was (a link to /dev/null once lost it that way).
bool IsSpecialFile(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
           S_ISSOCK(st.st_mode);
}

bool NamesSpecialFile(const QByteArray& target)
{
    struct stat st {};
    return ::stat(target.constData(), &st) == 0 && IsSpecialFile(st);
}

// A short name of our own: the output's name may already be as long as the
// file system allows. The leading dot keeps it out of folder listings.
QString TemporaryName(const QString& folder)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = folder + QStringLiteral(".Kadrel-");
    for (int i = 0; i < 12; ++i)
        name += QChar(kLetters[QRandomGenerator::global()->bounded(36)]);
    return name + QStringLiteral(".tmp");
}

QString DescriptorPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace

void AtomicOutputFile::UseUnnamedTemporaries(bool use)
{
    g_unnamedTemporaries = use;
}

void AtomicOutputFile::UseSystemCalls(const SystemCalls* calls)
{
    g_calls = calls ? calls : &kSystemCalls;
}

AtomicOutputFile::AtomicOutputFile(QString outputPath) : m_outputPath(std::move(outputPath)) {}

AtomicOutputFile::~AtomicOutputFile()
{
    discard();
}

bool AtomicOutputFile::open()
{
    discard();
    m_replaced.reset();
    if (!FollowLinks(m_outputPath, &m_targetPath))
        return false;
    const QByteArray target = EncodeFileName(m_targetPath);
    struct stat st {};
    if (::stat(target.constData(), &st) == 0) {
        if (IsSpecialFile(st))
            return false;
        if (S_ISREG(st.st_mode)) {
            // A truncating save would fail here and leave the file as it is.
            if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
                return false;
            // Set-id bits are not carried over: writing the file would clear them too.
            m_replaced = Replaced{st.st_mode & 0777, st.st_uid, st.st_gid};
        }
    }

    const QString folder = SplitPath(m_targetPath).folder;
    // A new output gets what a plain create gives (0666 less the umask); a
    // replacement stays private until commit() gives it the old permissions.
    const mode_t createMode = m_replaced ? 0600 : 0666;
    bool named = true;
    if (g_unnamedTemporaries && OpenUnnamed(folder, createMode, &named))
        return true;
    return named && OpenNamed(folder, createMode);
}

// A file without a name, which the kernel removes with its last descriptor, so
// that a process killed while it writes leaves nothing behind. The caller
// writes it through its /proc path. `fallBack` is set when the file system
// (or a missing /proc) is the reason it failed.
bool AtomicOutputFile::OpenUnnamed(const QString& folder, mode_t mode, bool* fallBack)
{
    const QByteArray dir = folder.isEmpty() ? QByteArray(".") : EncodeFileName(folder);
    UniqueFd fd(::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!fd.IsValid()) {
        *fallBack = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return false;
    }
    const QString path = DescriptorPath(fd.Get());
    if (::access(EncodeFileName(path).constData(), W_OK) != 0) {
        *fallBack = true;
        return false;
    }
    m_unnamed = std::move(fd);
    m_tempPath = path;
    return true;
}

// The way of file systems without unnamed files: a hidden name beside the
// output, which a killed process leaves behind.
bool AtomicOutputFile::OpenNamed(const QString& folder, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = TemporaryName(folder);
        const int fd = ::open(EncodeFileName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
            m_tempPath = candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The temporary's descriptor: the unnamed file's own, or the named one
// opened into `own` (a link put in its place is not followed). -1 on failure.
int AtomicOutputFile::TemporaryFd(UniqueFd& own) const
{
    if (m_unnamed.IsValid())
        return m_unnamed.Get();
    own.Reset(::open(EncodeFileName(m_tempPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return own.Get();
}

// Puts the temporary's data on the disk before it replaces a file: a rename
// that reached the disk before the data would leave an empty file where the
// old one was.
bool AtomicOutputFile::SyncTemporary() const
{
    UniqueFd own;
    const int fd = TemporaryFd(own);
    return fd >= 0 && Calls().fsync(fd) == 0;
}

// Gives the temporary of a replacement the replaced file's attributes and
// puts its data on the disk.
bool AtomicOutputFile::PrepareReplacement() const
{
    UniqueFd own;
    const int fd = TemporaryFd(own);
    if (fd < 0)
        return false;
    // Owner and group where the process may give them (root), else the group
    // alone (a group the user belongs to), else the user's own: the new file
    // is written all the same, with the old permissions.
    [[maybe_unused]] const bool ownerKept =
        ::fchown(fd, m_replaced->owner, m_replaced->group) == 0 ||
        ::fchown(fd, uid_t(-1), m_replaced->group) == 0;
    return ::fchmod(fd, m_replaced->permissions) == 0 && Calls().fsync(fd) == 0;
}

// Gives the unnamed file the output's name. A new output takes it in one
// step; an existing one is replaced by a rename from a name that lives only
// between the two calls.
bool AtomicOutputFile::LinkIntoPlace(const QByteArray& target)
{
    const QByteArray self = EncodeFileName(m_tempPath);
    if (!m_replaced) {
        if (Calls().linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(),
                           AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Something came in its place since open(). A file is replaced all
        // the same, so its data goes to the disk first.
        if (errno != EEXIST || NamesSpecialFile(target) || !SyncTemporary())
            return false;
    }
    const QString folder = SplitPath(m_targetPath).folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = EncodeFileName(TemporaryName(folder));
        if (Calls().linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(),
                           AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (RenameIntoPlace(name, target, true))
            return true;
        ::unlink(name.constData());
        return false;
    }
    return false;
}

// Renames `from` over `target`. The rename of a replacement goes to the disk
// before the save counts as done.
bool AtomicOutputFile::RenameIntoPlace(const QByteArray& from, const QByteArray& target,
                                       bool replacing) const
{
    if (Calls().rename(from.constData(), target.constData()) != 0)
        return false;
    if (!replacing)
        return true;
    // Its failure is not the save's: the new file is in place and the old one
    // gone, nothing can be undone, and some file systems flush no folders.
    const QString folder = SplitPath(m_targetPath).folder;
    const UniqueFd dir(::open(folder.isEmpty() ? "." : EncodeFileName(folder).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.IsValid())
        Calls().fsync(dir.Get());
    return true;
}

// Gives a named temporary the name of an output that was not there at open().
// A file that took the name since is replaced all the same, so the data goes
// to the disk first, as for any replacement. Where the file system cannot
// refuse to replace, nothing tells a new file from a replacement in one step:
// each is flushed.
bool AtomicOutputFile::RenameNewIntoPlace(const QByteArray& from, const QByteArray& target) const
{
    if (Calls().renameNoReplace(from.constData(), target.constData()) == 0)
        return true;
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    return !NamesSpecialFile(target) && SyncTemporary() && RenameIntoPlace(from, target, true);
}

bool AtomicOutputFile::commit()
{
    if (m_tempPath.isEmpty())
        return false;
    // A give-way under the thread's decode grant means the work that made the
    // file was refused part of what it asked: it is run again, not kept.
    if (FrameAllowanceGaveWay()) {
        discard();
        return false;
    }
    const QByteArray target = EncodeFileName(m_targetPath);
    // Never wider permissions than the replaced file had: no rename without
    // them. A special file put there since open() is left as it is too.
    bool ok = (!m_replaced || PrepareReplacement()) && !NamesSpecialFile(target);
    if (ok && m_unnamed.IsValid())
        ok = LinkIntoPlace(target);
    else if (ok && m_replaced)
        ok = RenameIntoPlace(EncodeFileName(m_tempPath), target, true);
    else if (ok)
        ok = RenameNewIntoPlace(EncodeFileName(m_tempPath), target);
    if (!ok) {
        discard();
        return false;
    }
    m_unnamed.Reset();
    m_tempPath.clear();
    return true;
}

void AtomicOutputFile::discard()
{
    if (m_tempPath.isEmpty())
        return;
    if (m_unnamed.IsValid())
        m_unnamed.Reset(); // the file goes with its last descriptor
    else
        ::unlink(EncodeFileName(m_tempPath).constData());
    m_tempPath.clear();
}

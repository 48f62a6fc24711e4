#include "platform/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QDir>

#include "platform/current_folder.h"
#include "platform/file_name.h"
#include "platform/ini_text.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace {

// A real settings file holds a few hundred bytes. One far larger is not
// ours to read: it would cost its size in memory and time on every start.
constexpr qsizetype kMaxSettingsBytes = qsizetype(1) << 20;

// The whole file, when it is a regular one of at most kMaxSettingsBytes
// (never waits on a FIFO or a device). The size is the descriptor's, and the
// read stops at the bound however the file grows meanwhile.
std::optional<QByteArray> ReadSettingsFile(const QByteArray& path,
                                           const std::function<void()>& beforeRead)
{
    qint64 size = 0;
    const UniqueFd fd = OpenRegularFile(DecodeFileName(path), &size);
    if (!fd.IsValid() || size > kMaxSettingsBytes)
        return std::nullopt;
    if (beforeRead)
        beforeRead();
    QByteArray content;
    content.reserve(qsizetype(size));
    char buffer[65536];
    for (;;) {
        // At the bound, one byte more tells a file that grew past it.
        const qint64 room = std::min<qint64>(sizeof buffer, kMaxSettingsBytes - content.size() + 1);
        const qint64 n = ReadFull(fd.Get(), buffer, room);
        if (n < 0 || content.size() + n > kMaxSettingsBytes)
            return std::nullopt;
        content.append(buffer, qsizetype(n));
        if (n < room)
            return content;
    }
}

// How long a write waits for the folder's lock. Another program may hold it
// for ever; the window's close and Start, and every exit, write.
constexpr auto kLockWait = std::chrono::seconds(1);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

enum class FolderLock {
    Held,
    Busy,        // another holds it past kLockWait: the write is not made
    Unavailable, // the file system has no such locks: the write goes ahead unlocked
};

// The folder's lock, had within kLockWait. Only another holder refuses the
// write; a home on a file system without flock (ENOLCK, EOPNOTSUPP, ENOSYS)
// must still keep its settings.
FolderLock LockFolder(int folder, const std::function<int(int)>& lockCall)
{
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        if ((lockCall ? lockCall(folder) : ::flock(folder, LOCK_EX | LOCK_NB)) == 0)
            return FolderLock::Held;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return FolderLock::Unavailable;
        if (std::chrono::steady_clock::now() >= deadline)
            return FolderLock::Busy;
        std::this_thread::sleep_for(kLockRetry);
    }
}

bool MakeFolders(const QByteArray& folder)
{
    if (folder.isEmpty())
        return true;
    for (qsizetype slash = folder.indexOf('/', 1);; slash = folder.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? folder : folder.left(slash);
        struct stat st {};
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            return ::stat(part.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    }
}

bool WriteAll(int fd, const QByteArray& data)
{
    for (qsizetype at = 0; at < data.size();) {
        const ssize_t n = ::write(fd, data.constData() + at, size_t(data.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

// Replaces the file whole: a crash leaves the old file or the new one, never a
// part. A link is followed, so a settings file kept elsewhere stays there.
bool ReplaceFile(const QByteArray& path, const QByteArray& content)
{
    char resolved[PATH_MAX];
    const QByteArray target = ::realpath(path.constData(), resolved) ? QByteArray(resolved) : path;
    struct stat st {};
    if (::stat(target.constData(), &st) != 0)
        return false;
    QByteArray temp = target + ".XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.IsValid())
        return false;
    const bool written = ::fchmod(fd.Get(), st.st_mode & 07777) == 0 &&
                         WriteAll(fd.Get(), content) && ::fsync(fd.Get()) == 0;
    fd.Reset();
    if (!written || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

std::optional<uint32_t> ParseDword(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qlonglong number = text->trimmed().toLongLong(&ok);
    if (!ok || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return uint32_t(number);
}

std::optional<QString> StringIn(const QByteArray& content, const QString& name)
{
    const std::optional<QByteArray> text = FindIniValue(content, name);
    return text ? DecodeIniString(*text) : std::nullopt;
}

// The name QSettings("quorvale", "Kadrel") gives, found without one: a QSettings
// opens and reads its file at once, and a FIFO there would block the start.
// Like Qt: $XDG_CONFIG_HOME as it is (a relative one from the working folder),
// else $HOME/.config (an empty HOME is the root), the whole cleaned.
QString UserSettingsFile()
{
    QByteArray folder = qgetenv("XDG_CONFIG_HOME");
    if (folder.isEmpty())
        folder = qgetenv("HOME") + "/.config";
    QString path = DecodeFileName(folder) + QStringLiteral("/quorvale/Kadrel.conf");
    if (!path.startsWith(u'/')) {
        if (const QString current = CurrentFolder(); !current.isEmpty())
            path = current + u'/' + path;
    }
    return QDir::cleanPath(path);
}

} // namespace

SettingsStore::SettingsStore() : m_fileName(UserSettingsFile()) {}

SettingsStore::SettingsStore(const QString& filePath) : m_fileName(filePath) {}

SettingsStore::OpenResult SettingsStore::Open()
{
    m_open = false;
    m_content.clear();
    const QByteArray path = EncodeFileName(m_fileName);
    struct stat st {};
    OpenResult result = OpenResult::Opened;
    if (::stat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return OpenResult::Failed;
        const qsizetype slash = path.lastIndexOf('/');
        if (slash > 0 && !MakeFolders(path.left(slash)))
            return OpenResult::Failed;
        if (m_beforeCreate)
            m_beforeCreate();
        // When another start created the file since the check, this one opens
        // it as an existing file: it is not this start's first.
        UniqueFd created(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (created.IsValid())
            result = OpenResult::Created;
        else if (errno != EEXIST || ::stat(path.constData(), &st) != 0)
            return OpenResult::Failed;
    }
    if (result == OpenResult::Opened &&
        (!S_ISREG(st.st_mode) || ::access(path.constData(), R_OK | W_OK) != 0))
        return OpenResult::Failed;
    const std::optional<QByteArray> content = ReadSettingsFile(path, m_beforeRead);
    if (!content)
        return OpenResult::Failed;
    m_content = *content;
    m_open = true;
    return result;
}

std::optional<QString> SettingsStore::ReadString(const QString& name) const
{
    if (!m_open)
        return std::nullopt;
    return StringIn(m_content, name);
}

std::optional<uint32_t> SettingsStore::ReadDword(const QString& name) const
{
    if (!m_open)
        return std::nullopt;
    return ParseDword(StringIn(m_content, name));
}

bool SettingsStore::WriteString(const QString& name, const QString& value)
{
    return Write(name, EncodeIniString(value),
                 [&](const QByteArray& content) { return StringIn(content, name) == value; });
}

bool SettingsStore::WriteDword(const QString& name, uint32_t value)
{
    return Write(name, QByteArray::number(int32_t(value)), [&](const QByteArray& content) {
        return ParseDword(StringIn(content, name)) == value;
    });
}

template <class Unchanged>
bool SettingsStore::Write(const QString& name, const QByteArray& valueText, Unchanged unchanged)
{
    if (!m_open || m_lockRefused)
        return false;
    // The file as it is now: another instance may have written since it was
    // read, and none writes between this read and the rename (the folder's
    // lock, held for this one write; no lock file is left behind).
    const QByteArray path = EncodeFileName(m_fileName);
    const qsizetype slash = path.lastIndexOf('/');
    const UniqueFd folder(
        ::open(slash > 0 ? path.left(slash).constData() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A store whose lock was held elsewhere is not written, as one that is no
    // regular file: each of its writes would wait again.
    if (folder.IsValid() && LockFolder(folder.Get(), m_lockCall) == FolderLock::Busy) {
        m_lockRefused = true;
        return false;
    }
    const std::optional<QByteArray> current = ReadSettingsFile(path, m_beforeRead);
    if (!current)
        return false;
    m_content = *current;
    // Every exit stores the language; rewriting an unchanged file would cost
    // a disk sync on each start.
    if (unchanged(m_content))
        return true;
    QByteArray updated = SetIniValue(m_content, name, valueText);
    // A file past the bound would be left alone by every later read.
    if (updated.size() > kMaxSettingsBytes || !ReplaceFile(path, updated))
        return false;
    m_content = std::move(updated);
    return true;
}

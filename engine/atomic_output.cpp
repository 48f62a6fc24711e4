#include "engine/atomic_output.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QFile>
#include <QRandomGenerator>

#include "engine/path_parts.h"
#include "platform/file_name.h"
#include "platform/unique_fd.h"

namespace {

// As many links in a row as the kernel follows before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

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

} // namespace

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
    if (::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A truncating save would fail here and leave the file as it is.
        if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return false;
        // Set-id bits are not carried over: writing the file would clear them too.
        m_replaced = Replaced{st.st_mode & 0777, st.st_uid, st.st_gid};
    }

    // A short name of our own: the output's name may already be as long as the
    // file system allows. The leading dot keeps it out of folder listings.
    const QString folder = SplitPath(m_targetPath).folder;
    // A new output gets what a plain create gives (0666 less the umask); a
    // replacement stays private until commit() gives it the old permissions.
    const mode_t createMode = m_replaced ? 0600 : 0666;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral(".Kadrel-");
        for (int i = 0; i < 12; ++i)
            name += QChar(kLetters[QRandomGenerator::global()->bounded(36)]);
        const QString candidate = folder + name + QStringLiteral(".tmp");
        const int fd = ::open(EncodeFileName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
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

bool AtomicOutputFile::TakeOverAttributes() const
{
    const UniqueFd fd(
        ::open(EncodeFileName(m_tempPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsValid())
        return false;
    // Owner and group where the process may give them (root), else the group
    // alone (a group the user belongs to), else the user's own: the new file
    // is written all the same, with the old permissions.
    [[maybe_unused]] const bool ownerKept =
        ::fchown(fd.Get(), m_replaced->owner, m_replaced->group) == 0 ||
        ::fchown(fd.Get(), uid_t(-1), m_replaced->group) == 0;
    return ::fchmod(fd.Get(), m_replaced->permissions) == 0;
}

bool AtomicOutputFile::commit()
{
    if (m_tempPath.isEmpty())
        return false;
    // Never wider permissions than the replaced file had: no rename without them.
    if ((m_replaced && !TakeOverAttributes()) ||
        std::rename(EncodeFileName(m_tempPath).constData(),
                    EncodeFileName(m_targetPath).constData()) != 0) {
        discard();
        return false;
    }
    m_tempPath.clear();
    return true;
}

void AtomicOutputFile::discard()
{
    if (m_tempPath.isEmpty())
        return;
    ::unlink(EncodeFileName(m_tempPath).constData());
    m_tempPath.clear();
}

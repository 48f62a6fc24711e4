/*
 * Walks a folder tree on a thread of its own and hands out the file paths it finds in batches.
 * ReadFolder opens one folder and refuses it if its device and inode were seen before. It keeps
 * only folders and regular files, resolving links, and sorts them. WalkFolder keeps an explicit
 * stack of these sorted lists and calls back for each file. Run adds each file to m_batch under
 * m_batchLock, delivering at the first file and then at most once per interval; Flush may deliver
 * from another thread, and a last Flush precedes `finished`.
 */
#include "ui/intake/folder_scan.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QFile>

#include "platform/file_name.h"

namespace {

struct Entry {
    QString name;
    QString key; // the name in capitals: the order the folder's entries are walked in
    bool folder;
};

using FolderId = std::pair<dev_t, ino_t>;

QString Child(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// The entries of one folder, in walking order. False when it cannot be read or
// was walked before (a link that leads to it again).
bool ReadFolder(const QString& path, const std::atomic<bool>& stop, std::set<FolderId>& visited,
                std::vector<Entry>& entries)
{
    // O_DIRECTORY makes a path that is no folder fail here; the one descriptor then serves both
    // fstat and fdopendir.
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The identity comes from the opened folder itself, so a folder reached again through a link
    // is refused.
    if (::fstat(fd, &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    // On success fdopendir takes over fd and closedir closes it; only on failure is it closed
    // here.
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (stop)
            break;
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        bool folder = e->d_type == DT_DIR;
        // Links and entries of unreported type are resolved with fstatat, which follows links. A
        // link that cannot be resolved is kept as a file; an unknown entry that cannot be stat-ed
        // is dropped.
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat target {};
            if (::fstatat(::dirfd(dir), name, &target, 0) == 0) {
                folder = S_ISDIR(target.st_mode);
                if (!folder && !S_ISREG(target.st_mode))
                    continue;
            } else if (e->d_type == DT_UNKNOWN) {
                continue;
            }
        } else if (e->d_type != DT_DIR && e->d_type != DT_REG) {
            continue; // pipes, sockets and devices are no files to convert
        }
        const QString decoded = DecodeFileName(name);
        entries.push_back({decoded, decoded.toUpper(), folder});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Names equal in capitals fall back to exact comparison, so the order is total and
        // repeatable.
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    return true;
}

} // namespace

void WalkFolder(const QString& folder, bool recurse, const std::atomic<bool>& stop,
                const std::function<void(const QString&)>& onFile)
{
    struct Level {
        QString path;
        std::vector<Entry> entries;
        size_t next = 0;
    };
    std::set<FolderId> visited;
    std::vector<Level> stack(1);
    stack[0].path = folder;
    // An unreadable root passes nothing to onFile.
    if (!ReadFolder(folder, stop, visited, stack[0].entries))
        return;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        // Checked before each entry, so a stop that cut a folder's reading short also ends the
        // walk here.
        if (stop)
            return;
        const Entry& entry = level.entries[level.next++];
        const QString path = Child(level.path, entry.name);
        if (!entry.folder) {
            onFile(path);
            continue;
        }
        if (!recurse)
            continue;
        Level sub;
        sub.path = path;
        if (ReadFolder(path, stop, visited, sub.entries))
            stack.push_back(std::move(sub)); // `level` is not used after this
    }
}

FolderScan::FolderScan(QString folder, bool recurse, Deliver deliver, Finished finished,
                       std::chrono::milliseconds interval)
    : m_folder(std::move(folder)), m_recurse(recurse), m_deliver(std::move(deliver)),
      m_finished(std::move(finished)), m_interval(interval)
{}

// Stop comes first so the join waits only until the walk reaches its next entry.
FolderScan::~FolderScan()
{
    Stop();
    Join();
}

bool FolderScan::Start()
{
    m_thread = StartThread("folder scan", [this] { Run(); });
    return m_thread.joinable();
}

void FolderScan::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FolderScan::Flush()
{
    std::lock_guard lock(m_batchLock);
    if (!m_batch.isEmpty())
        DeliverLocked();
}

void FolderScan::DeliverLocked()
{
    // std::exchange empties m_batch before deliver runs, so paths found afterwards start a new
    // batch.
    m_deliver(*this, std::exchange(m_batch, {}));
}

void FolderScan::Run()
{
    using Clock = std::chrono::steady_clock;
    bool first = true;
    Clock::time_point last;
    try {
        WalkFolder(m_folder, m_recurse, m_stop, [&](const QString& path) {
            {
                std::lock_guard lock(m_batchLock);
                m_batch << path;
                const Clock::time_point now = Clock::now();
                // Example: with 30 ms and files found at 0, 10 and 40 ms, [a] goes out at 0 and
                // [b, c] at 40.
                if (first || now - last >= m_interval) {
                    DeliverLocked();
                    first = false;
                    last = now;
                }
            }
            // The hook runs outside the lock, so a slow hook does not hold up Flush.
            if (m_found)
                m_found(path);
        });
    } catch (...) {
        // Memory ran out in a huge tree: the scan ends with what it found so far.
    }
    try {
        Flush();
        m_finished(*this);
    } catch (...) {
        // The failure is recorded instead of leaving the thread's function as an exception.
        m_endLost = true;
    }
}

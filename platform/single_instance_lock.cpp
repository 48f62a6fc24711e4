/*
 * Takes the per-user lock with an exclusive, non-blocking flock on a file in the runtime folder.
 * Process-wide lists, guarded by one mutex, record which lock objects hold it and which failed.
 * Acquire wraps TryAcquire so that each call replaces the object's earlier failure record. The
 * destructor removes the object from both lists, so the static queries see only live objects.
 */
#include "platform/single_instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <utility>
#include <vector>

#include "platform/runtime_dir.h"

namespace {

// The locks this process holds, with their folders.
std::mutex g_heldLock;
std::vector<std::pair<const SingleInstanceLock*, std::filesystem::path>> g_held;
std::vector<const SingleInstanceLock*> g_failed;

} // namespace

SingleInstanceLock::~SingleInstanceLock()
{
    std::lock_guard lock(g_heldLock);
    std::erase_if(g_held, [this](const auto& held) { return held.first == this; });
    std::erase(g_failed, this);
}

bool SingleInstanceLock::FailedInThisProcess()
{
    std::lock_guard lock(g_heldLock);
    return !g_failed.empty();
}

std::optional<std::filesystem::path> SingleInstanceLock::HeldInThisProcess()
{
    std::lock_guard lock(g_heldLock);
    if (g_held.empty())
        return std::nullopt;
    // When several are held, the first one recorded answers.
    return g_held.front().second;
}

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::filesystem::path& runtimeDir)
{
    const Result result = TryAcquire(runtimeDir);
    std::lock_guard lock(g_heldLock);
    // A later attempt that does not fail clears this object's earlier failure.
    std::erase(g_failed, this);
    if (result == Result::Failed)
        g_failed.push_back(this);
    return result;
}

SingleInstanceLock::Result SingleInstanceLock::TryAcquire(const std::filesystem::path& runtimeDir)
{
    std::filesystem::path dir = runtimeDir;
    if (dir.empty()) {
        const auto found = RuntimeDir();
        if (!found)
            return Result::Failed;
        dir = *found;
    }
    // O_NOFOLLOW refuses a symbolic link in place of the lock file.
    const std::filesystem::path file = dir / kSingleInstanceLockName;
    // O_CLOEXEC: programs we start (the shell's opener) must not inherit the lock.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.IsValid())
        return Result::Failed;
    int rc;
    do {
        rc = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    // EWOULDBLOCK means another open file holds the lock; any other error is a failure.
    if (rc != 0)
        return errno == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    // Only a held lock keeps its descriptor in m_fd.
    m_fd = std::move(fd);
    std::lock_guard lock(g_heldLock);
    g_held.emplace_back(this, dir);
    return Result::Acquired;
}

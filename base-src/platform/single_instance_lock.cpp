/*
 * Takes a non-blocking exclusive flock on a lock file in the runtime folder. The descriptor stays
 * open in m_fd, and that open descriptor is what holds the lock.
 */
#include "platform/single_instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

#include "platform/runtime_dir.h"

SingleInstanceLock::Result SingleInstanceLock::Acquire(const std::filesystem::path& runtimeDir)
{
    std::filesystem::path dir = runtimeDir;
    if (dir.empty()) {
        const auto found = RuntimeDir();
        if (!found)
            return Result::Failed;
        dir = *found;
    }
    const std::filesystem::path file = dir / kSingleInstanceLockName;
    // O_CLOEXEC: programs we start (the shell's opener) must not inherit the lock.
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.IsValid())
        return Result::Failed;
    int rc;
    // flock is retried when a signal interrupts it. EWOULDBLOCK means another open descriptor
    // holds the lock; any other error is a failure.
    do {
        rc = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return errno == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    m_fd = std::move(fd);
    return Result::Acquired;
}

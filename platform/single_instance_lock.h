#pragma once

#include <filesystem>
#include <optional>

#include "platform/unique_fd.h"

// The per-user single-instance lock: an exclusive flock on "Quorvale Vantorel.lock"
// in the runtime folder, held until the process ends (the kernel drops it if the
// process dies).
class SingleInstanceLock {
public:
    enum class Result {
        Acquired,      // no other instance holds it: this is the first start
        HeldElsewhere, // another instance holds it: this is a second start
        Failed,        // no runtime folder, or the lock file cannot be opened
    };

    SingleInstanceLock() = default;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
    ~SingleInstanceLock();

    // Tries once, without waiting. `runtimeDir` empty = RuntimeDir().
    Result Acquire(const std::filesystem::path& runtimeDir = {});

    // The runtime folder of a lock this process holds: only the running instance
    // serves the hand-off channel there. nullopt when this process holds none.
    static std::optional<std::filesystem::path> HeldInThisProcess();
    // Whether a lock of this process that still exists could not be made
    // (Failed): such a process runs as the first start, but cannot serve the
    // hand-off channel, and later starts will not find it.
    static bool FailedInThisProcess();

private:
    Result TryAcquire(const std::filesystem::path& runtimeDir);

    UniqueFd m_fd;
};

inline constexpr const char* kSingleInstanceLockName = "Quorvale Vantorel.lock";

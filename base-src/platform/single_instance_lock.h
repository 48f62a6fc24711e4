#pragma once

#include <filesystem>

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

    // Tries once, without waiting. `runtimeDir` empty = RuntimeDir().
    Result Acquire(const std::filesystem::path& runtimeDir = {});

private:
    UniqueFd m_fd;
};

inline constexpr const char* kSingleInstanceLockName = "Quorvale Vantorel.lock";

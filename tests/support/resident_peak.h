#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sanitized.h"

// The memory a piece of work really holds, measured in a forked child: its
// peak resident size over its size before.

// A sanitizer's allocator keeps freed memory aside and shadows the rest: the
// resident size is then its own, not the work's.
inline constexpr bool kResidentSizeIsTheHeap = !kSanitized;

struct ResidentPeak {
    bool done = false;  // what `work` returned
    uint64_t bytes = 0; // the peak resident bytes during the work, above the start
};

inline uint64_t ResidentStatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return uint64_t(std::stoull(line.substr(key.size()))); // "  1234 kB"
    return 0;
}

// Runs `work` in a forked child and reports its peak; nothing when the child
// could not report (it died, or took more than two minutes).
inline std::optional<ResidentPeak> PeakWhile(const std::function<bool()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(120);
        // Memory the parent freed stays resident in the heap the child
        // shares: a buffer made there would not show. It is given back, and
        // large buffers get pages of their own.
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const uint64_t before = ResidentStatusKb("VmRSS");
        ResidentPeak peak;
        peak.done = work();
        const uint64_t high = ResidentStatusKb("VmHWM");
        peak.bytes = (high - std::min(before, high)) * 1024;
        const bool sent = ::write(fds[1], &peak, sizeof peak) == ssize_t(sizeof peak);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    ResidentPeak peak;
    const bool got = child > 0 && ::read(fds[0], &peak, sizeof peak) == ssize_t(sizeof peak);
    ::close(fds[0]);
    int status = 0;
    if (child > 0)
        ::waitpid(child, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return peak;
}

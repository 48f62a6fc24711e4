/*
 * Works out how much memory the process may use: the least of physical memory, the RLIMIT_AS
 * address-space limit and the control-group memory limits. ControlGroupMemoryLimit parses each
 * line of /proc/self/cgroup. For a v2 entry or a v1 entry naming the memory controller, it walks
 * the group's path up to the root through LeastAlongPath, which parses each limit file with
 * ParseLimit. Files are read through a ReadTextFile callback, so the parsing can run on given text
 * with any reader.
 */
#include "platform/memory_limits.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A limit file's figure; nothing for "max", v1's "unlimited" (a figure near
// 2^63) or text that is no figure.
std::optional<uint64_t> ParseLimit(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\n");
    const size_t end = text.find_last_not_of(" \t\n");
    if (begin == std::string::npos)
        return std::nullopt;
    const std::string word = text.substr(begin, end - begin + 1);
    // Nineteen digits at most keeps stoull from overflowing: nineteen nines is about 1e19, below
    // 2^64 (about 1.8e19).
    if (word.empty() || !std::all_of(word.begin(), word.end(), ::isdigit) || word.size() > 19)
        return std::nullopt;
    const uint64_t value = std::stoull(word);
    if (value >= (uint64_t(1) << 62))
        return std::nullopt;
    return value;
}

// The least limit in `file` of `group` and each folder above it.
std::optional<uint64_t> LeastAlongPath(const std::string& base, std::string group,
                                       const std::string& file, const ReadTextFile& read)
{
    std::optional<uint64_t> least;
    for (;;) {
        // Trailing slashes go first, so rfind finds the parent's separator: "/a/" becomes "/a".
        while (group.size() > 1 && group.back() == '/')
            group.pop_back();
        // The group "/" is the base folder itself; "/a/b" is base + "/a/b".
        const std::string dir = group == "/" ? base : base + group;
        if (const std::optional<std::string> text = read(dir + "/" + file))
            if (const std::optional<uint64_t> limit = ParseLimit(*text))
                least = least ? std::min(*least, *limit) : *limit;
        const size_t slash = group.rfind('/');
        if (group.empty() || group == "/" || slash == std::string::npos)
            return least;
        // Example: "/a/b" reads base/a/b, then "/a" reads base/a, then "/" reads base and the loop
        // returns.
        group = slash == 0 ? "/" : group.substr(0, slash);
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

uint64_t PhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 on failure; zero or less counts as unknown, returned as 0.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

std::optional<uint64_t> AddressSpaceLimit()
{
    rlimit limit{};
    // An infinite soft limit counts as no limit.
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return uint64_t(limit.rlim_cur);
}

std::optional<uint64_t> ControlGroupMemoryLimit(const std::string& selfCgroup,
                                                const ReadTextFile& read, const std::string& root)
{
    std::optional<uint64_t> least;
    const auto take = [&](std::optional<uint64_t> limit) {
        if (limit)
            least = least ? std::min(*least, *limit) : *limit;
    };
    std::istringstream lines(selfCgroup);
    for (std::string line; std::getline(lines, line);) {
        // hierarchy-ID:controller-list:cgroup-path
        const size_t first = line.find(':');
        // Only the first two colons split the line, so a group path holding colons stays whole.
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string group = line.substr(second + 1);
        if (group.empty() || group[0] != '/')
            continue;
        // The v2 unified hierarchy appears as "0::/path".
        if (id == "0" && controllers.empty()) {
            take(LeastAlongPath(root, group, "memory.max", read));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            if (name == "memory")
                take(LeastAlongPath(root + "/memory", group, "memory.limit_in_bytes", read));
    }
    return least;
}

std::optional<uint64_t> ControlGroupMemoryLimit()
{
    const std::optional<std::string> self = ReadWholeFile("/proc/self/cgroup");
    if (!self)
        return std::nullopt;
    return ControlGroupMemoryLimit(*self, ReadWholeFile);
}

uint64_t ProcessMemoryLimit()
{
    uint64_t least = PhysicalMemory();
    // An unknown physical size starts from UINT64_MAX, which is returned only when no limit at all
    // is known.
    if (least == 0)
        least = UINT64_MAX;
    for (const std::optional<uint64_t>& limit : {AddressSpaceLimit(), ControlGroupMemoryLimit()})
        if (limit)
            least = std::min(least, *limit);
    return least;
}

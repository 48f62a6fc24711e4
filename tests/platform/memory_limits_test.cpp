/*
 * Checks ControlGroupMemoryLimit, which reads the process's cgroup list and memory limit files
 * through a supplied reader, against in-memory file sets for cgroup v1 and v2. Each case gives the
 * cgroup list text, the files present and the expected limit, where none means that no limit was
 * found.
 */
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "platform/memory_limits.h"

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;

// A cgroup file system of a few files.
ReadTextFile FakeFiles(std::map<std::string, std::string> files)
{
    // The map is moved into the lambda, so the returned reader owns its files. A path that is not
    // in the map reads as nullopt.
    return [files = std::move(files)](const std::string& path) -> std::optional<std::string> {
        const auto it = files.find(path);
        if (it == files.end())
            return std::nullopt;
        return it->second;
    };
}

} // namespace

TEST(MemoryLimits, TheControlGroupLimitIsTheLeastAlongTheGroupsPath)
{
    const std::string v2 = "0::/user.slice/app.scope\n";
    const std::string v1 = "9:name=systemd:/\n4:cpu,memory:/process_api/b9\n2:cpuacct:/\n0::/\n";
    // In v2 the lowest limit on the path from the group to the root wins: max in the leaf and 1
    // GiB in user.slice give 1 GiB. The v1 value 9223372036854771712 counts as no limit. Missing
    // or unparsable files give none, and with both versions present the 4 GiB and 2 GiB files
    // yield 2 GiB.
    const struct {
        const char* name;
        std::string self;
        std::map<std::string, std::string> files;
        std::optional<uint64_t> expected;
    } cases[] = {
        {"v2 leaf",
         v2,
         {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "2147483648\n"}},
         2 * kGiB},
        {"v2 none",
         v2,
         {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"}},
         std::nullopt},
        {"v2 parent lower",
         v2,
         {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "max\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "1073741824\n"}},
         kGiB},
        {"v2 namespace root", "0::/\n", {{"/sys/fs/cgroup/memory.max", "3221225472"}}, 3 * kGiB},
        {"v2 no files", v2, {}, std::nullopt},
        {"v2 garbage",
         v2,
         {{"/sys/fs/cgroup/user.slice/app.scope/memory.max", "lots"}},
         std::nullopt},
        {"v1 unlimited",
         v1,
         {{"/sys/fs/cgroup/memory/process_api/b9/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
         std::nullopt},
        {"v1 limited",
         v1,
         {{"/sys/fs/cgroup/memory/process_api/b9/memory.limit_in_bytes", "536870912\n"}},
         kGiB / 2},
        {"v1 and v2 both",
         "4:memory:/a\n0::/b\n",
         {{"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "4294967296"},
          {"/sys/fs/cgroup/b/memory.max", "2147483648"}},
         2 * kGiB},
        {"no cgroups", "", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlGroupMemoryLimit(c.self, FakeFiles(c.files)), c.expected) << c.name;
}

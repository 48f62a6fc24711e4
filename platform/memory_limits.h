#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The memory a process may use, from the system's limits. Nothing: no limit.

uint64_t PhysicalMemory();
// RLIMIT_AS, the address-space limit (`ulimit -v`).
std::optional<uint64_t> AddressSpaceLimit();
// The least memory limit of the process's control group and its ancestors.
std::optional<uint64_t> ControlGroupMemoryLimit();
// The least of the three.
uint64_t ProcessMemoryLimit();

// Reads a file's text; nothing when it cannot be read.
using ReadTextFile = std::function<std::optional<std::string>(const std::string& path)>;

// The control-group limit from the text of /proc/self/cgroup: cgroup v2's
// memory.max ("max": none), or v1's memory.limit_in_bytes where the memory
// controller has a hierarchy of its own, of the group and each ancestor, read
// under `root` (/sys/fs/cgroup).
std::optional<uint64_t> ControlGroupMemoryLimit(const std::string& selfCgroup,
                                                const ReadTextFile& read,
                                                const std::string& root = "/sys/fs/cgroup");

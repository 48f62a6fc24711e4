#pragma once

#include <filesystem>
#include <optional>

// The per-user folder that holds the single-instance lock and the hand-off socket:
// $XDG_RUNTIME_DIR, or else /tmp/kadrel-<uid>, created with mode 0700. The fallback
// is refused (nullopt) when it exists but is not a real folder of ours with mode
// 0700, since anyone who could write there could impersonate the running instance.
std::optional<std::filesystem::path> RuntimeDir();

#pragma once

// The module beside the executable that holds everything that shows a window,
// and its one entry: runs the usage box (when asked) and the main dialog.
inline constexpr char kWindowModuleName[] = "libkadrel_window.so";
inline constexpr char kWindowBranchEntry[] = "KadrelRunWindowBranch";
using WindowBranchEntry = int (*)(int* argc, char** argv, bool showUsageFirst);

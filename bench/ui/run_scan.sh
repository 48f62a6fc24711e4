#!/bin/sh
# The folder scan's benchmark: a tree of 10,000 image files (empty files with
# image extensions, 100 folders) scanned with its sub-folders in the main
# window, five times.
#
#   bench/ui/run_scan.sh [BUILD_DIR] [COUNT] [FOLDERS] [RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
cmake --build "$root/$build" --target bench_ui_scan >/dev/null
"$root/$build/bench/bench_ui_scan" "${2:-10000}" "${3:-100}" "${4:-5}" 2>/dev/null

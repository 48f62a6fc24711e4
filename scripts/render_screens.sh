#!/usr/bin/env bash
# Builds one of the render programs (bench/screens, bench/icons) and runs it
# offscreen; the named scripts beside this one call it.
# Usage: scripts/render_screens.sh PROGRAM [out folder] [argument...]
# (default out folder: $BUILD/screens; build folder: $BUILD or build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
program=$1
out=${2:-$build/screens}
shift $(($# < 2 ? $# : 2))
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target "$program" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/$program" "$out" "$@"

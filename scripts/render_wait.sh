#!/usr/bin/env bash
# Renders the wait dialog (four frames of its animation) and the folder browser
# offscreen in English, German and Russian, to wait-<language>.png and
# browser-<language>.png. Usage: scripts/render_wait.sh [out folder] [language...]
# (build folder: $BUILD or build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${1:-$build/screens}
shift || true
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target render_wait >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/render_wait" "$out" "$@"

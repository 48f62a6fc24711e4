#!/usr/bin/env bash
# Renders the main window offscreen with a few sample images, in English,
# German and Russian, to main-window-<language>.png (the README's screenshot is
# docs/main-window-en.png). Usage: scripts/render_windows.sh [out folder] [language...]
# (build folder: $BUILD or build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${1:-$build/screens}
shift || true
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target render_windows >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/render_windows" "$out" "$@"

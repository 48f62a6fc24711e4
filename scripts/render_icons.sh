#!/usr/bin/env bash
# Draws every icon of the program at 16, 24 and 32 px, at 1x and 2x, on a light
# and a dark background, into one contact sheet.
# Usage: scripts/render_icons.sh [out.png] [zoom]   (build folder: $BUILD or build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${1:-$build/icons_sheet.png}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target render_icons
QT_QPA_PLATFORM=offscreen "$build/bench/render_icons" "$out" ${2:-1}
echo "$out"

#!/usr/bin/env bash
# Renders the watermark sheet (both pages) and the canvas dialog offscreen in
# English, German and Russian: watermark-text-<language>.png,
# watermark-logo-<language>.png, canvas-<language>.png (the README's sheet
# screenshot is watermark-text-en.png).
# Usage: scripts/render_watermark_canvas.sh [out folder] [language...]   (build folder: $BUILD or build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${1:-$build/screens}
shift || true
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target render_watermark_canvas >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/render_watermark_canvas" "$out" "$@"

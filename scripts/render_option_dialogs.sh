#!/usr/bin/env bash
# Renders the output options, free-angle, rename and About dialogs offscreen in
# English, German and Russian, to <dialog>-<language>.png.
# Usage: scripts/render_option_dialogs.sh [out folder] [language...]
# (build folder: $BUILD or build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
out=${1:-$build/screens}
shift || true
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target render_option_dialogs >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/render_option_dialogs" "$out" "$@"

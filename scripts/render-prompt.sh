#!/usr/bin/env bash
# Renders the existing-file prompt offscreen in English, German and Russian to
# prompt-en.png, prompt-de.png and prompt-ru.png, and with paths of one to three
# lines to prompt-path-N-lines.png, in the given folder (default: build/snapshots),
# through the UI tests that check its captions and its path label. QT_SCALE_FACTOR=2
# in the environment renders them at twice the pixels.
# Usage: scripts/render-prompt.sh [folder] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/snapshots}")
build=${2:-build}
mkdir -p "$out"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target test_ui >/dev/null
QT_QPA_PLATFORM=offscreen KADREL_UI_SNAPSHOT_DIR="$out" "$build/tests/test_ui" \
  --gtest_filter='ExistingFilePromptTest.CaptionsFit*:ExistingFilePromptTest.LongPath*' >/dev/null
ls "$out"/prompt-*.png

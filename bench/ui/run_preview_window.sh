#!/bin/sh
# A click on the main window's preview to the preview window shown with its
# image painted, for a 12-MP JPEG (4000 x 3000, made once with ImageMagick and
# kept in the cache folder, the same file as run_preview.sh's), with the main
# window's default settings (1280 x 1024 pixels, JPEG). Extra arguments go to
# the program: --size W H for another output size, --render FOLDER for PNGs of
# the window.
#
#   bench/ui/run_preview_window.sh [BUILD_DIR] [ROUNDS] [PROGRAM ARGUMENTS...]
#
# Needs ImageMagick 6 for the test image.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
rounds=${2:-10}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
corpus=${XDG_CACHE_HOME:-$HOME/.cache}/kadrel-bench-ui
command -v /usr/bin/convert >/dev/null || { echo "missing ImageMagick" >&2; exit 1; }
cmake --build "$root/$build" --target bench_ui_preview_window >/dev/null

mkdir -p "$corpus"
image=$corpus/preview_plasma_4000x3000.jpg
if [ ! -s "$image" ]; then
    /usr/bin/convert -size 4000x3000 plasma: -quality 92 "$image.tmp.jpg"
    mv "$image.tmp.jpg" "$image"
fi
"$root/$build/bench/bench_ui_preview_window" "$image" "$rounds" "$@"

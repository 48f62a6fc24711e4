#!/bin/sh
# The preview control on a 12-MP JPEG (4000 x 3000, made once with ImageMagick
# and kept in the corpus folder): from the file chosen to its preview painted
# (target under 150 ms), and UpdateImage with and without a text watermark.
# With a folder as third argument, also renders the control to PNGs there.
#
#   bench/ui/run_preview.sh [BUILD_DIR] [ROUNDS] [RENDER_FOLDER]
#
# Needs ImageMagick 6 for the test image.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
rounds=${2:-20}
render=${3:-}
corpus=${XDG_CACHE_HOME:-$HOME/.cache}/kadrel-bench-ui
command -v /usr/bin/convert >/dev/null || { echo "missing ImageMagick" >&2; exit 1; }
cmake --build "$root/$build" --target bench_ui_preview >/dev/null

mkdir -p "$corpus"
image=$corpus/preview_plasma_4000x3000.jpg
if [ ! -s "$image" ]; then
    /usr/bin/convert -size 4000x3000 plasma: -quality 92 "$image.tmp.jpg"
    mv "$image.tmp.jpg" "$image"
fi
if [ -n "$render" ]; then
    "$root/$build/bench/bench_ui_preview" "$image" "$rounds" --render "$render"
else
    "$root/$build/bench/bench_ui_preview" "$image" "$rounds"
fi

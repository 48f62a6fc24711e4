#!/bin/sh
# The watermark sheet with a 12-MP JPEG (4000 x 3000, the preview benchmark's
# image, made once with ImageMagick and kept in the corpus folder) as the
# preview file: a keystroke in the watermark text to the page preview
# repainted (target under 50 ms), with the text alone and with a logo.
#
#   bench/ui/run_watermark.sh [BUILD_DIR] [ROUNDS]
#
# Needs ImageMagick 6 for the test images.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
rounds=${2:-100}
corpus=${KADREL_BENCH_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/kadrel-bench-corpus}
command -v /usr/bin/convert >/dev/null || { echo "missing ImageMagick" >&2; exit 1; }
cmake --build "$root/$build" --target bench_ui_watermark >/dev/null

mkdir -p "$corpus"
image=$corpus/preview_plasma_4000x3000.jpg
if [ ! -s "$image" ]; then
    /usr/bin/convert -size 4000x3000 plasma: -quality 92 "$image.tmp.jpg"
    mv "$image.tmp.jpg" "$image"
fi
logo=$corpus/watermark_logo_600x400.png
if [ ! -s "$logo" ]; then
    /usr/bin/convert -size 600x400 gradient:red-blue "$logo.tmp.png"
    mv "$logo.tmp.png" "$logo"
fi
"$root/$build/bench/bench_ui_watermark" "$image" "$logo" "$rounds"

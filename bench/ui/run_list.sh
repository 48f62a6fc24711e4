#!/bin/sh
# The file list's benchmarks: 10,000 files added through AddFile, and a full
# screen of thumbnails of 12-MP JPEGs without embedded thumbnails (24 plasma
# pictures made once with ImageMagick, copied to fill the screen), then the
# list rendered to PNG in its views.
#
#   bench/ui/run_list.sh [BUILD_DIR] [CELLS]
#
# Needs ImageMagick 6 (convert).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
cells=${2:-150}
cmake --build "$root/$build" --target bench_ui_list >/dev/null
bench=$root/$build/bench/bench_ui_list
corpus=$root/$build/bench-ui/jpeg12mp
mkdir -p "$corpus"

# 24 distinct pictures, 8 at a time, kept between runs.
seq 1 24 | while read -r s; do
    [ -s "$corpus/src_$s.jpg" ] || echo "$s"
done | xargs -r -P 8 -I{} sh -c \
    '/usr/bin/convert -seed {} -size 4000x3000 plasma: -quality 92 "JPG:$1/src_{}.jpg.tmp" && mv "$1/src_{}.jpg.tmp" "$1/src_{}.jpg"' _ "$corpus"
screen=$root/$build/bench-ui/screen
rm -rf "$screen"; mkdir -p "$screen"
i=1
while [ $i -le "$cells" ]; do
    cp "$corpus/src_$(( (i - 1) % 24 + 1 )).jpg" "$screen/$(printf 'img_%04d' $i).jpg"
    i=$((i + 1))
done

echo "== 10,000 files through AddFile"
"$bench" add 10000 2>/dev/null
echo "== a screen of 12-MP JPEG thumbnails"
"$bench" thumbs "$screen" 1920 1080 2>/dev/null
echo "== the same in the main window's list (786 x 185)"
"$bench" thumbs "$screen" 786 185 2>/dev/null

# A few files of different kinds, rendered in the views.
shots=$root/$build/bench-ui/shots
sample=$root/$build/bench-ui/sample
rm -rf "$sample"; mkdir -p "$sample" "$shots"
cp "$corpus/src_1.jpg" "$sample/plasma_4000x3000.jpg"
/usr/bin/convert -size 640x480 gradient:orange-navy "PNG24:$sample/gradient_640x480.png"
/usr/bin/convert -size 300x600 xc:seagreen -fill white -draw 'circle 150,300 150,200' "$sample/tall_300x600.bmp"
/usr/bin/convert -size 200x200 pattern:checkerboard -colors 16 "$sample/checker_200x200.gif"
printf 'no picture' >"$sample/broken_file.png"
"$bench" render "$sample" "$shots" 2>/dev/null

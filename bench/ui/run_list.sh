#!/bin/sh
# The file list's benchmarks: 10,000 files added through AddFile, and a full
# screen of thumbnails of 12-MP JPEGs, without embedded thumbnails (24 plasma
# pictures made once with ImageMagick, copied to fill the screen) and with
# them (the same pictures with a camera's Exif thumbnail); one file's read for
# its thumbnail both ways; then the list rendered to PNG in its views.
#
#   bench/ui/run_list.sh [BUILD_DIR] [CELLS]
#
# Needs ImageMagick 6 (convert) and exiv2.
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

# The same pictures as a camera writes them: an Exif block with a 160 x 120
# thumbnail of the picture in IFD1 (exiv2), kept between runs.
exif=$root/$build/bench-ui/jpeg12mp-exif
mkdir -p "$exif"
seq 1 24 | while read -r s; do
    [ -s "$exif/cam_$s.jpg" ] || echo "$s"
done | xargs -r -P 8 -I{} sh -c '
    t=$2/tmp_{}
    cp "$1/src_{}.jpg" "$t.jpg" &&
    /usr/bin/convert "$1/src_{}.jpg" -thumbnail 160x120 -quality 90 -strip "$t-thumb.jpg" &&
    /usr/bin/exiv2 -M"set Exif.Image.Make Kadrel Bench" -M"set Exif.Image.Model Twelve" "$t.jpg" &&
    /usr/bin/exiv2 -it "$t.jpg" && rm "$t-thumb.jpg" && mv "$t.jpg" "$2/cam_{}.jpg"' _ "$corpus" "$exif"
screen_exif=$root/$build/bench-ui/screen-exif
rm -rf "$screen_exif"; mkdir -p "$screen_exif"
i=1
while [ $i -le "$cells" ]; do
    cp "$exif/cam_$(( (i - 1) % 24 + 1 )).jpg" "$screen_exif/$(printf 'img_%04d' $i).jpg"
    i=$((i + 1))
done

echo "== one 12-MP JPEG read for its thumbnail: decoded, then drawn from its Exif thumbnail"
"$bench" read "$corpus" 2>/dev/null
"$bench" read "$exif" 2>/dev/null
echo "== 10,000 files through AddFile"
"$bench" add 10000 2>/dev/null
echo "== a screen of 12-MP JPEG thumbnails"
"$bench" thumbs "$screen" 1920 1080 2>/dev/null
echo "== the same in the main window's list (786 x 185)"
"$bench" thumbs "$screen" 786 185 2>/dev/null
echo "== a screen of 12-MP camera JPEGs with Exif thumbnails"
"$bench" thumbs "$screen_exif" 1920 1080 2>/dev/null
echo "== the same in the main window's list (786 x 185)"
"$bench" thumbs "$screen_exif" 786 185 2>/dev/null

# A few files of different kinds, rendered in the views.
shots=$root/$build/bench-ui/shots
sample=$root/$build/bench-ui/sample
rm -rf "$sample"; mkdir -p "$sample" "$shots"
cp "$corpus/src_1.jpg" "$sample/plasma_4000x3000.jpg"
cp "$exif/cam_2.jpg" "$sample/camera_4000x3000.jpg"
cp "$exif/cam_3.jpg" "$sample/camera_4000x3000_b.jpg"
# Upright: a 120 x 160 thumbnail, drawn 71 x 95 in the middle of its cell.
/usr/bin/convert -size 1500x2000 gradient:gold-firebrick -quality 90 "$sample/camera_upright.jpg"
/usr/bin/convert "$sample/camera_upright.jpg" -thumbnail 120x160 "$sample/camera_upright-thumb.jpg"
/usr/bin/exiv2 -M"set Exif.Image.Make Kadrel Bench" -it "$sample/camera_upright.jpg"
rm "$sample/camera_upright-thumb.jpg"
/usr/bin/convert -size 640x480 gradient:orange-navy "PNG24:$sample/gradient_640x480.png"
/usr/bin/convert -size 300x600 xc:seagreen -fill white -draw 'circle 150,300 150,200' "$sample/tall_300x600.bmp"
/usr/bin/convert -size 200x200 pattern:checkerboard -colors 16 "$sample/checker_200x200.gif"
printf 'no picture' >"$sample/broken_file.png"
"$bench" render "$sample" "$shots" 2>/dev/null

#!/bin/sh
# GIF colour reduction: libimagequant's speed and dithering settings against
# time and quality (PSNR against the source), beside ImageMagick's own GIF of
# the same photo, then Kadrel's whole conversion to GIF beside the same to BMP.
#
#   bench/gif_quantize/run.sh [BUILD_DIR] [RUNS] [SPEED:DITHER ...]
#
# The photos: a corpus picture (bench/corpus/gen.sh) and the camera photos
# named in $KADREL_BENCH_PHOTOS (paths, blank-separated), each turned into a
# PPM first so that every tool reads the same pixels. Times are the best of RUNS in ms, wall and
# processor (user + system; on a loaded machine the latter moves less).
# ImageMagick runs as it comes (its threads) and with one thread.
# Needs ImageMagick 6 and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
runs=${2:-3}
[ $# -ge 2 ] && shift 2 || shift $#
settings=${*:-1:1 4:1 6:1 8:1 10:1 4:0 10:0}
build=$(cd "$root" && cd "$build" && pwd)
ninja -C "$build" bench_gif_quantize Kadrel >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run"
chmod 700 "$work/run"
# Its own settings and runtime folder: never meet a running instance.
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM || true

sh "$root/bench/corpus/gen.sh" 7 1824 1368 0.35 "$work/corpus7.ppm" -depth 8
for photo in ${KADREL_BENCH_PHOTOS:-}; do
    convert "$photo" "$work/$(basename "${photo%.*}").ppm"
done

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 || true; }

# Best wall and processor ms of RUNS runs of a command, as "WALL CPU".
best_times() {
    bw= bc=
    for _ in $(seq "$runs"); do
        /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null 2>&1 || { echo "fails -"; return; }
        w=$(awk '{printf "%d", $1 * 1000}' "$work/time")
        c=$(awk '{printf "%d", ($2 + $3) * 1000}' "$work/time")
        if [ -z "$bw" ] || [ "$w" -lt "$bw" ]; then bw=$w; fi
        if [ -z "$bc" ] || [ "$c" -lt "$bc" ]; then bc=$c; fi
    done
    echo "$bw $bc"
}

row() { printf '%-14s %-26s %8s %8s %8s\n' "$@"; }

row photo setting wall_ms cpu_ms PSNR_dB
for src in "$work"/*.ppm; do
    name=$(basename "$src" .ppm)
    out=$work/out_$name
    mkdir -p "$out"
    # shellcheck disable=SC2086
    "$build/bench/bench_gif_quantize" "$src" "$out" "$runs" $settings |
        while read -r speed dither wall cpu file; do
            row "$name" "liq speed $speed dither $dither" "$wall" "$cpu" "$(psnr "$src" "$file")"
        done
    set -- $(best_times convert "$src" "$work/im.gif")
    row "$name" "ImageMagick convert" "$1" "$2" "$(psnr "$src" "$work/im.gif")"
    set -- $(best_times convert -limit thread 1 "$src" "$work/im1.gif")
    row "$name" "ImageMagick 1 thread" "$1" "$2" "$(psnr "$src" "$work/im1.gif")"
    for fmt in gif bmp; do
        set -- $(best_times sh -c 'rm -rf "$1" && mkdir "$1" && exec "$2" -in "$3" -out "$1" -outformat "$4"' \
            sh "$work/k" "$build/Kadrel" "$src" $fmt)
        q=-
        [ $fmt = gif ] && q=$(psnr "$src" "$work/k/$name.gif")
        row "$name" "Kadrel to $fmt" "$1" "$2" "$q"
    done
done

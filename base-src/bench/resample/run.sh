#!/bin/bash
# Resampling benchmark: Kadrel's Resample2 beside ImageMagick 6 and libvips,
# each on one thread, on the same 4000 x 3000 image in the same run; then the
# PSNR of six filters against ImageMagick, reducing 4000 x 3000 to 1280 x 960
# and enlarging 640 x 480 to 1600 x 1200.
#
#   bench/resample/run.sh [BUILD_DIR] [WORK_DIR] [REPEAT]
#
# Needs /usr/bin/convert and /usr/bin/compare (Debian's ImageMagick 6), vips
# (libvips-tools) and gm (graphicsmagick). Every figure is the best of REPEAT
# runs (default 7).
# Kadrel is timed in process, the resample alone. The peers are timed as whole
# commands, so each is also timed with a point-sampling resize to the same
# size (the same reading and writing, no filtering); "filter" is the
# difference, the cost of the filtering resize itself.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=${1:-$src/build-bench}
work=${2:-/tmp/kadrel-bench-resample}
repeat=${3:-7}
gen=$src/../shared/bench/gen.sh
convert=/usr/bin/convert
compare=/usr/bin/compare

mkdir -p "$work"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" bench_resample >/dev/null
bench=$build/bench/bench_resample

cd "$work"
[ -f big.ppm ] || bash "$gen" 1 4000 3000 0.35 big.ppm -depth 8
[ -f small.ppm ] || bash "$gen" 2 640 480 0.35 small.ppm -depth 8
[ -f big.miff ] || $convert big.ppm big.miff
[ -f big.v ] || vips copy big.ppm big.v

# Best wall time and best CPU time (user + system) of a command, in
# milliseconds; the CPU time suffers less from a busy machine.
best_ms() {
    local wall= cpu=
    for _ in $(seq "$repeat"); do
        local r u s
        read -r r u s < <({ TIMEFORMAT='%3R %3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1)
        local w c  # seconds with three decimals -> milliseconds
        w=$((10#${r/./}))
        c=$((10#${u/./} + 10#${s/./}))
        if [ -z "$wall" ] || [ "$w" -lt "$wall" ]; then wall=$w; fi
        if [ -z "$cpu" ] || [ "$c" -lt "$cpu" ]; then cpu=$c; fi
    done
    echo "$wall $cpu"
}

peer() {  # label, baseline "wall cpu", command...
    local label=$1 base_wall=${2% *} base_cpu=${2#* }
    shift 2
    local wall cpu
    read -r wall cpu < <(best_ms "$@")
    printf '%-34s wall %5d ms  cpu %5d ms   filter: wall %5d ms  cpu %5d ms\n' "$label" \
        "$wall" "$cpu" "$((wall - base_wall))" "$((cpu - base_cpu))"
}

echo "== 4000x3000 -> 1280x960, one thread, best of $repeat"
"$bench" big.ppm 1280 960 5,6 "$repeat"

export OMP_NUM_THREADS=1 VIPS_CONCURRENCY=1
im_base=$(best_ms $convert -limit thread 1 big.miff -sample 1280x960! out.miff)
printf '%-34s wall %5d ms  cpu %5d ms\n' "imagemagick -sample (baseline)" $im_base
peer "imagemagick -filter Catrom" "$im_base" \
    $convert -limit thread 1 big.miff -filter Catrom -resize 1280x960! out.miff
peer "imagemagick -filter Lanczos" "$im_base" \
    $convert -limit thread 1 big.miff -filter Lanczos -resize 1280x960! out.miff
vips_base=$(best_ms vips resize big.v out.v 0.32 --kernel nearest)
printf '%-34s wall %5d ms  cpu %5d ms\n' "vips --kernel nearest (baseline)" $vips_base
peer "vips --kernel cubic" "$vips_base" vips resize big.v out.v 0.32 --kernel cubic
peer "vips --kernel lanczos3" "$vips_base" vips resize big.v out.v 0.32 --kernel lanczos3
# vips spends about 0.3 s starting up, which drowns its resize in the figures
# above; its own progress report times the pipeline (mapping the input,
# resizing, writing) without the start-up.
vips_done() {  # kernel -> best "done in" of the runs, in ms
    local best=
    for _ in $(seq "$repeat"); do
        local t
        t=$(vips resize big.v out.v 0.32 --kernel "$1" --vips-progress 2>&1 |
            sed -n 's/.*done in \([0-9.]*\)s.*/\1/p' | tail -n 1)
        t=$(awk -v t="$t" 'BEGIN { printf "%d", t * 1000 }')
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}
vn=$(vips_done nearest)
for k in cubic lanczos3; do
    t=$(vips_done $k)
    printf '%-34s pipeline %5d ms   filter (minus nearest %d ms) %5d ms\n' \
        "vips --kernel $k, own timing" "$t" "$vn" "$((t - vn))"
done
gm_base=$(best_ms gm convert -limit threads 1 big.ppm -sample 1280x960! out.ppm)
printf '%-34s wall %5d ms  cpu %5d ms\n' "graphicsmagick -sample (baseline)" $gm_base
peer "graphicsmagick -filter Catrom" "$gm_base" \
    gm convert -limit threads 1 big.ppm -filter Catrom -resize 1280x960! out.ppm
peer "graphicsmagick -filter Lanczos" "$gm_base" \
    gm convert -limit threads 1 big.ppm -filter Lanczos -resize 1280x960! out.ppm

echo "== PSNR against ImageMagick (dB)"
filters="7:box:Box 2:bilinear:Triangle 8:hermite:Hermite 16:catrom:Catrom 15:mitchell:Mitchell 6:lanczos:Lanczos"
methods=$(for f in $filters; do printf '%s,' "${f%%:*}"; done)
for case in "big.ppm 1280 960" "small.ppm 1600 1200"; do
    set -- $case
    mkdir -p "ours-$1" "im-$1"
    "$bench" "$1" "$2" "$3" "${methods%,}" 1 "ours-$1" >/dev/null
    line="$1 -> $2x$3:"
    for f in $filters; do
        name=${f#*:}
        name=${name%%:*}
        $convert "$1" -filter "${f##*:}" -resize "$2x$3!" -depth 8 "im-$1/$name.ppm"
        psnr=$($compare -metric PSNR "ours-$1/$name.ppm" "im-$1/$name.ppm" null: 2>&1 || true)
        line="$line  ${f##*:} $psnr"
    done
    echo "$line"
done

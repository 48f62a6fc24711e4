#!/usr/bin/env bash
# Codec benchmark: the kit's load and save of every writable format on one
# 4000x3000 photo, beside libjpeg-turbo's djpeg/cjpeg and ImageMagick's convert
# on the same files (all single-threaded, best of RUNS).
# Usage: bench/codecs/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-3}
work=${BENCH_WORK:-/tmp/kadrel-bench-codecs}
mkdir -p "$work/kadrel" "$work/im"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" bench_codecs >/dev/null

photo=$work/photo.jpg
if [ ! -f "$photo" ]; then
  sh ../shared/bench/gen.sh 1 4000 3000 0.35 "$photo" -quality 92 -sampling-factor 2x2,1x1,1x1
fi

echo "== Kadrel kit"
"$build/bench/bench_codecs" "$photo" "$work/kadrel" "$runs"

# Best wall-clock milliseconds of RUNS runs of a command.
best_ms() {
  local best=
  for _ in $(seq "$runs"); do
    local t0 t1 ms
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo fails; return; }
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

echo
echo "== libjpeg-turbo command-line tools"
djpeg -outfile "$work/photo.ppm" "$photo"
printf '%-34s %8s ms\n' "djpeg (decode to PPM)" "$(best_ms djpeg -outfile /dev/null "$photo")"
printf '%-34s %8s ms\n' "cjpeg -quality 90 -optimize" \
  "$(best_ms cjpeg -quality 90 -optimize -sample 2x2 -outfile "$work/cjpeg.jpg" "$work/photo.ppm")"

echo
echo "== ImageMagick convert (one thread), from and to the same files"
im=(/usr/bin/convert -limit thread 1)
printf '%-34s %8s ms\n' "decode JPEG" "$(best_ms "${im[@]}" "$photo" null:)"
for ext in jpg png tif gif bmp tga pcx jp2 j2k ppm ras; do
  opts=()
  case $ext in
    jpg) opts=(-quality 90 -sampling-factor 2x2,1x1,1x1) ;;
    tif) opts=(-compress lzw) ;;
  esac
  out=$work/im/bench.$ext
  printf '%-34s %8s ms\n' "encode $ext (from PPM)" "$(best_ms "${im[@]}" "$work/photo.ppm" "${opts[@]}" "$out")"
  if [ -f "$out" ]; then
    printf '%-34s %8s ms\n' "decode $ext" "$(best_ms "${im[@]}" "$out" null:)"
  fi
done

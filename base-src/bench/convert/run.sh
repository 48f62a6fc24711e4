#!/bin/sh
# Whole-process conversion speed: Kadrel against GraphicsMagick and libvips on
# one 12-MP JPEG (4000 x 3000, 4:2:0, grainy like a camera file) to a
# 1280 x 1024 box, quality 90; and Kadrel's start-up cost (a 16 x 16 image).
#
#   bench/convert/run.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR holds the built Kadrel (default: build), and bench/bench_convert
# when `ninja -C BUILD_DIR bench_convert` was run. Needs hyperfine,
# graphicsmagick and libvips-tools (Debian packages) and ImageMagick 6 for the
# test image. Prints hyperfine's tables and the ratio against the faster peer.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
runs=${2:-20}
kadrel=$(cd "$root" && cd "$build" && pwd)/Kadrel
gen=$root/../shared/bench/gen.sh
[ -x "$kadrel" ] || { echo "no Kadrel in $build" >&2; exit 1; }
for tool in hyperfine gm vipsthumbnail; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/k" "$work/g" "$work/v" "$work/run"
chmod 700 "$work/run"
# Its own settings and runtime folder: never meet a running instance.
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM || true

in=$work/in.jpg
small=$work/small.jpg
if [ -f "$gen" ]; then
    sh "$gen" 1 4000 3000 0.35 "$in" -quality 92 -sampling-factor 2x2,1x1,1x1
else
    /usr/bin/convert -seed 1 -size 4000x3000 plasma:fractal -attenuate 0.35 +noise Gaussian \
        -quality 92 -sampling-factor 2x2,1x1,1x1 "$in"
fi
/usr/bin/convert -seed 2 -size 16x16 plasma:fractal -quality 92 "$small"

hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/convert.json" \
    -n kadrel "$kadrel -in $in -out $work/k -w 1280 -h 1024 -aspect" \
    -n gm "gm convert $in -resize 1280x1024 -quality 90 $work/g/out.jpg" \
    -n vipsthumbnail "vipsthumbnail $in --size 1280x1024 -o $work/v/out.jpg[Q=90]"

# Start-up beside two floors: a process that does nothing, and (when built
# with `ninja bench_convert`) the converter linked without the user interface.
noui=$(dirname "$kadrel")/bench/bench_convert
set -- -n kadrel-16x16 "$kadrel -in $small -out $work/k" -n true /bin/true
[ -x "$noui" ] && set -- "$@" -n converter-without-ui "$noui -in $small -out $work/k"
hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/startup.json" "$@"

python3 - "$work/convert.json" "$work/startup.json" <<'PY'
import json, sys
conv = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
starts = {r["command"]: r["median"] for r in json.load(open(sys.argv[2]))["results"]}
start = starts["kadrel-16x16"]
peer = min(conv["gm"], conv["vipsthumbnail"])
print("median  kadrel %.1f ms  gm %.1f ms  vipsthumbnail %.1f ms" %
      (conv["kadrel"] * 1e3, conv["gm"] * 1e3, conv["vipsthumbnail"] * 1e3))
print("kadrel / faster peer = %.2f (target <= 0.70)" % (conv["kadrel"] / peer))
print("start-up (16 x 16) median %.1f ms (target < 30 ms); /bin/true %.1f ms" %
      (start * 1e3, starts["true"] * 1e3))
if "converter-without-ui" in starts:
    print("converter without the UI libraries %.1f ms" % (starts["converter-without-ui"] * 1e3))
PY
identify "$work/k/in.jpg" "$work/g/out.jpg" "$work/v/out.jpg" 2>/dev/null || true

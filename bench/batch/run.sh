#!/bin/sh
# The batch run against its peers on the reference corpus: 48 photo-like JPEGs
# of 4000 x 3000 (4:2:0, grainy like camera files) made by bench/corpus/gen.sh
# and cached in the user's cache folder. Each round runs, in alternating order, our
# batch (bench_batch: quality 90, fit 1280 x 1024 keeping the aspect ratio,
# bicubic soft, JPEG flags 9), libvips from a shrink-on-load decode,
# vipsthumbnail, GraphicsMagick with its size hint (each 8 files at a time) and
# the libjpeg-turbo floor (djpeg -scale 1/2, then cjpeg of 1280 x 960 images).
# Prints every wall time, the medians and each one's ratio to ours.
#
#   bench/batch/run.sh [BUILD_DIR] [ROUNDS] [CORPUS_DIR]
#
# Needs libvips-tools, graphicsmagick, libjpeg-turbo-progs and ImageMagick 6.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
rounds=${2:-3}
corpus=${3:-${KADREL_BENCH_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/kadrel-bench-corpus}}
for tool in vips vipsthumbnail gm djpeg cjpeg /usr/bin/convert; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
cmake --build "$root/$build" --target bench_batch >/dev/null
bench=$root/$build/bench/bench_batch

# The corpus, made once and kept.
sh "$root/bench/corpus/make_corpus.sh" "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The floor's encoder input: the corpus at 1280 x 960, made outside the timing.
mkdir -p "$work/ppm"
(cd "$corpus" && ls img_*.jpg) | xargs -P 8 -I{} sh -c \
    'djpeg -scale 1/2 "$1/$2" | /usr/bin/convert - -resize 1280x960! "$3/$2.ppm"' _ "$corpus" {} "$work/ppm"

now() { date +%s.%N; }
timed() { # name command...
    name=$1; shift
    rm -rf "$work/out"; mkdir -p "$work/out"
    t0=$(now)
    "$@" >"$work/$name.log" 2>&1 || { echo "$name failed:" >&2; cat "$work/$name.log" >&2; exit 1; }
    t1=$(now)
    echo "$name $(echo "$t1 - $t0" | bc)" >>"$work/times"
    printf '  %-14s %6.2f s\n' "$name" "$(echo "$t1 - $t0" | bc)"
}
ours() { "$bench" "$corpus" "$work/out" 8 >"$work/ours.txt" && cat "$work/ours.txt"; }
vips_resize() (
    cd "$corpus" && ls img_*.jpg | VIPS_CONCURRENCY=1 xargs -P 8 -I{} vips resize \
        "{}[shrink=2,access=sequential]" "$work/out/{}[Q=90,subsample_mode=on,optimize_coding=true]" 0.64
)
vips_thumbnail() (
    cd "$corpus" && ls img_*.jpg | VIPS_CONCURRENCY=1 xargs -P 8 -n 6 vipsthumbnail --size 1280x1024 \
        -o "$work/out/%s.jpg[Q=90,subsample_mode=on,optimize_coding=true]"
)
graphicsmagick() (
    cd "$corpus" && ls img_*.jpg | OMP_NUM_THREADS=1 xargs -P 8 -I{} gm convert -size 1280x1024 {} \
        -filter Lanczos -resize 1280x1024 -quality 90 -sampling-factor 2x2 "$work/out/{}"
)
floor() {
    (cd "$corpus" && ls img_*.jpg | xargs -P 8 -n 1 djpeg -scale 1/2 -outfile /dev/null) &&
        (cd "$work/ppm" && ls | xargs -P 8 -I{} cjpeg -quality 90 -optimize -outfile "$work/out/{}.jpg" {})
}

names="ours vips_resize vips_thumbnail graphicsmagick floor"
r=1
while [ $r -le "$rounds" ]; do
    echo "round $r"
    # Alternate the order so that no one always runs on a warm or a cold machine.
    if [ $((r % 2)) -eq 1 ]; then order=$names; else order=$(echo "$names" | tr ' ' '\n' | tac | tr '\n' ' '); fi
    for n in $order; do timed "$n" "$n"; done
    r=$((r + 1))
done
echo "ours (last round):"; sed 's/^/  /' "$work/ours.txt"

python3 - "$work/times" <<'PY'
import sys, statistics
t = {}
for line in open(sys.argv[1]):
    n, s = line.split()
    t.setdefault(n, []).append(float(s))
m = {n: statistics.median(v) for n, v in t.items()}
ours = m["ours"]
print("median wall time over %d rounds, and ratio to ours:" % len(t["ours"]))
for n in ["ours", "vips_resize", "vips_thumbnail", "graphicsmagick", "floor"]:
    print("  %-14s %6.2f s  %5.2f x ours" % (n, m[n], m[n] / ours))
peer = min(m["vips_resize"], m["vips_thumbnail"], m["graphicsmagick"])
print("fastest peer / ours = %.2f (target >= 1.5)" % (peer / ours))
print("ours / floor        = %.2f (target <= 1.5)" % (ours / m["floor"]))
PY

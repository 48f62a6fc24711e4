#!/bin/sh
# What the reduced JPEG decode costs in quality: Kadrel builds side by side on
# pictures that show its faults, each 2164 x 1626 (no side a multiple of 8),
# 4:2:0 quality 92, made with ImageMagick 6: a zone plate, 1-px and 3-px line
# tiles, 4:2:0 colour stripes, noise and a photo-like scene of the batch
# corpus (bench/corpus/gen.sh). Each is converted to widths on both sides of
# every scale threshold (aspect kept), by bilinear, bicubic soft and Lanczos,
# to PNG; and the same build converts the file's whole decode (a lossless PNG)
# the same way. Printed per case and build: PSNR against that whole decode by
# the same filter ("full"), and against ImageMagick's resize of the whole
# decode in linear light by Catrom ("linear"); then the worst and mean change
# of each build against the first.
#
# Near the Nyquist limit a pattern's aliases depend on its phase against the
# 8 x 8 blocks and the output pixels: a one-pixel shift can move a case by
# a dB or two either way. With PHASES=N every picture is also taken rolled
# by 1 .. N-1 pixels right and down (its whole decode rolled, then encoded
# as above), and the summary also compares each case's mean over its phases.
#
#   bench/reduced_decode/run.sh NAME=KADREL [NAME=KADREL ...]
#
# e.g. before=../base-bbb/build/Kadrel after=build/Kadrel.
#
#   bench/reduced_decode/run.sh --scales BUILD_DIR [PHOTO.jpg ...]
#
# takes every DCT scale in turn instead (bench_reduced_decode of that build),
# on these pictures and on camera photos given as arguments or in
# $KADREL_BENCH_PHOTOS (paths separated by spaces): per file the best
# milliseconds of a decode at each M/8 (RUNS runs, default 5), per target
# (fractions of the width: FRACTIONS) and filter the PSNR of every scale that
# keeps twice the target against the whole decode resampled the same way, and
# the build's chosen scale. Then per band (the smallest M/8 that keeps twice
# the target) and kind of content: the mean and worst PSNR of each scale, and
# its decode and resample by bicubic soft against the whole decode's, in time.
# The pictures are
# made once into $KADREL_BENCH_PICTURES (default: a folder in the user's cache)
# and kept. JOBS cases run side by side (default 3). Needs ImageMagick 6
# (/usr/bin/convert, compare) and python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 NAME=KADREL... | --scales BUILD_DIR [PHOTO.jpg...]" >&2; exit 1; }
for tool in /usr/bin/convert /usr/bin/compare /usr/bin/identify python3; do
    command -v $tool >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=${KADREL_BENCH_PICTURES:-${XDG_CACHE_HOME:-$HOME/.cache}/kadrel-bench-reduced-decode}
mkdir -p "$work/run" "$img"
chmod 700 "$work/run"
# Its own settings and runtime folder: never meet a running instance.
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM || true

W=2164 H=1626
im() { /usr/bin/convert -limit thread 1 "$@"; }
jpeg="-type TrueColor -quality 92 -sampling-factor 2x2,1x1,1x1"
made() { [ -s "$img/$1.jpg" ]; }
# A zone plate, cos(k r^2): the frequency rises to the Nyquist limit at the corners.
made zoneplate || im -size ${W}x${H} -define gradient:extent=diagonal radial-gradient: -negate -evaluate pow 2 \
    -function Sinusoid 338,90 $jpeg "$img/zoneplate.jpg"
# 1-px and 3-px lines, horizontal and vertical in 128-px tiles.
tiles() { # PERIOD LINE OUT: lines of LINE px, one every PERIOD
    im -size 1x$1 xc:white -fill black -draw "line 0,0 0,$(($2 - 1))" -write mpr:h +delete \
        -size 128x128 tile:mpr:h -write mpr:H -rotate 90 -write mpr:V +delete \
        \( mpr:H mpr:V +append \) \( mpr:V mpr:H +append \) -append -write mpr:T +delete \
        -size ${W}x${H} tile:mpr:T $jpeg "$3"
}
made lines1 || tiles 2 1 "$img/lines1.jpg"
made lines3 || tiles 6 3 "$img/lines3.jpg"
# Red and blue stripes 2 px wide: detail only the chroma carries, at 4:2:0.
made chroma || im -size 4x1 xc:blue -fill red -draw "line 0,0 1,0" -write mpr:c +delete -size ${W}x${H} \
    tile:mpr:c $jpeg "$img/chroma.jpg"
made noise || im -size ${W}x${H} xc:gray50 -seed 3 -attenuate 1.5 +noise Gaussian $jpeg "$img/noise.jpg"
made photo || sh "$root/bench/corpus/gen.sh" 7 $W $H 0.35 "$img/photo.jpg" $jpeg
# ImageMagick's policy or a missing delegate must not leave a different picture.
for f in zoneplate lines1 lines3 chroma noise photo; do
    got=$(/usr/bin/identify -format '%w %h %m %[jpeg:sampling-factor]' "$img/$f.jpg")
    case "$got" in
    "$W $H JPEG 2x2,1x1,1x1") ;;
    *) echo "could not make $f.jpg: got '$got'" >&2; exit 1 ;;
    esac
done
pixel() { # NAME X Y R G B: the pixel is about that colour (0..1)
    got=$(/usr/bin/convert "$img/$1.jpg" -format "%[fx:p{$2,$3}.r] %[fx:p{$2,$3}.g] %[fx:p{$2,$3}.b]" info:)
    echo "$got $4 $5 $6" | awk '{ for (i = 1; i <= 3; i++) if ($i - $(i + 3) > 0.35 || $(i + 3) - $i > 0.35) exit 1 }' ||
        { echo "$1.jpg is not what was asked: pixel $2,$3 is $got, not $4 $5 $6" >&2; exit 1; }
}
pixel zoneplate $((W / 2)) $((H / 2)) 1 1 1
pixel lines1 5 64 0 0 0; pixel lines1 5 65 1 1 1; pixel lines1 192 5 1 1 1; pixel lines1 193 5 0 0 0
pixel lines3 5 61 0 0 0; pixel lines3 5 64 1 1 1; pixel lines3 193 5 0 0 0; pixel lines3 196 5 1 1 1
pixel chroma 0 5 1 0 0; pixel chroma 2 5 0 0 1

if [ "$1" = --scales ]; then
    [ $# -ge 2 ] || { echo "usage: $0 --scales BUILD_DIR [PHOTO.jpg...]" >&2; exit 1; }
    build=$2
    shift 2
    cmake --build "$build" --target bench_reduced_decode >/dev/null
    set -- "$@" ${KADREL_BENCH_PHOTOS:-}
    for f in "$@"; do [ -r "$f" ] || { echo "cannot read $f" >&2; exit 1; }; done
    "$build/bench/bench_reduced_decode" --runs "${RUNS:-5}" ${FRACTIONS:+--widths "$FRACTIONS"} \
        "$img/zoneplate.jpg" "$img/lines1.jpg" "$img/lines3.jpg" "$img/chroma.jpg" "$img/noise.jpg" \
        "$img/photo.jpg" "$@" | tee "$work/scales.txt"
    python3 "$here/bands.py" "$work/scales.txt" zoneplate=synthetic lines1=synthetic lines3=synthetic \
        chroma=synthetic noise=synthetic photo=scene
    exit
fi

JPEG="$jpeg" python3 - "$work" "$img" "$W" "$H" "$@" <<'PY'
import concurrent.futures as cf, os, re, statistics, subprocess, sys, tempfile
work, img, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
builds = [a.split("=", 1) for a in sys.argv[5:]]
images = ["zoneplate", "lines1", "lines3", "chroma", "noise", "photo"]
# Both sides of the thresholds of 1/8, 1/4, 1/2 and the whole decode at twice
# the target (135/136, 270/271, 541/542), at one and a half times (180/181,
# 360/361, 721/722) and of the M/8 scales (406/407, 676/677).
widths = [int(w) for w in os.environ.get("WIDTHS", "100 135 136 180 181 270 271 360 406 407 541 542 666 721 722 1000 1333").split()]
filters = {"bilinear": 2, "bicubic": 5, "lanczos": 6}

def run(cmd, env=None):
    return subprocess.run(cmd, capture_output=True, text=True, env=env)

def kadrel(exe, src, out, width, method):
    os.makedirs(out, exist_ok=True)
    args = [exe, "-in", src, "-out", out, "-outformat", "png"]
    if width:
        args += ["-w", str(width), "-aspect", "-interpolation", str(method)]
    # A runtime folder per run: instances running side by side would meet there.
    env = dict(os.environ, XDG_RUNTIME_DIR=tempfile.mkdtemp(dir=os.path.join(work, "run")))
    r = run(args, env)
    png = os.path.join(out, os.path.splitext(os.path.basename(src))[0] + ".png")
    if r.returncode != 0 or not os.path.exists(png):
        sys.exit("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr))
    return png

def psnr(a, b):
    r = run(["/usr/bin/compare", "-metric", "PSNR", a, b, "null:"])
    m = re.match(r"\s*([0-9.]+|inf)", r.stderr)
    if not m:
        sys.exit("compare %s %s: %s" % (a, b, r.stderr))
    return 99.0 if m.group(1) == "inf" else float(m.group(1))

# The whole decode, as a lossless PNG, by the first build (libjpeg's output
# does not depend on the build).
full = {f: kadrel(builds[0][1], os.path.join(img, f + ".jpg"), os.path.join(work, "whole"), 0, 0)
        for f in images}
phases = int(os.environ.get("PHASES", "1"))
sources = {f: os.path.join(img, f + ".jpg") for f in images}
for f in list(images):
    for k in range(1, phases):
        name = "%s@%d" % (f, k)
        sources[name] = os.path.join(work, name + ".jpg")
        r = run(["/usr/bin/convert", "-limit", "thread", "1", full[f], "-roll", "+%d+%d" % (k, k)] +
                os.environ["JPEG"].split() + [sources[name]])
        if r.returncode != 0:
            sys.exit("could not make %s: %s" % (name, r.stderr))
        full[name] = kadrel(builds[0][1], sources[name], os.path.join(work, "whole"), 0, 0)
        images.append(name)

def case(image, width, fname, method):
    out = os.path.join(work, "o", image, str(width), fname)
    ref = os.path.join(out, "ref.png")
    row = {}
    for name, exe in builds:
        reduced = kadrel(exe, sources[image], os.path.join(out, name, "r"), width, method)
        whole = kadrel(exe, full[image], os.path.join(out, name, "f"), width, method)
        if not os.path.exists(ref):
            size = run(["/usr/bin/identify", "-format", "%wx%h", whole]).stdout.strip()
            run(["/usr/bin/convert", "-limit", "thread", "1", full[image], "-colorspace", "RGB",
                 "-filter", "Catrom", "-resize", size + "!", "-colorspace", "sRGB", ref])
        row[name] = (psnr(reduced, whole), psnr(reduced, ref))
    return (image, width, fname), row

jobs = [(i, w, f, m) for i in images for w in widths for f, m in filters.items()]
with cf.ThreadPoolExecutor(max_workers=int(os.environ.get("JOBS", "3"))) as pool:
    results = list(pool.map(lambda j: case(*j), jobs))

names = [n for n, _ in builds]
head = "%-12s %5s %-8s" % ("image", "width", "filter")
head += "".join(" %8s %8s" % (n + ":full", n + ":lin") for n in names)
print(head)
for (image, width, fname), row in results:
    print("%-12s %5d %-8s" % (image, width, fname) +
          "".join(" %8.2f %8.2f" % row[n] for n in names))
base = names[0]
for n in names[1:]:
    for k, label in ((0, "full"), (1, "linear")):
        d = [(row[n][k] - row[base][k], key) for key, row in results]
        worst = min(d)
        print("%s - %s, %s: mean %+.3f dB, worst %+.3f dB (%s %d %s), below -0.1 dB: %d, "
              "below -0.5 dB: %d, above +0.5 dB: %d of %d" %
              (n, base, label, statistics.mean(x for x, _ in d), worst[0], *worst[1],
               sum(x < -0.1 for x, _ in d), sum(x < -0.5 for x, _ in d),
               sum(x > 0.5 for x, _ in d), len(d)))
if phases > 1:
    # Each case's mean over its phases.
    cases = {}
    for (image, width, fname), row in results:
        cases.setdefault((image.split("@")[0], width, fname), []).append(row)
    for n in names[1:]:
        for k, label in ((0, "full"), (1, "linear")):
            d = [(statistics.mean(r[n][k] - r[base][k] for r in rows), key)
                 for key, rows in cases.items()]
            worst = min(d)
            print("%s - %s, %s, mean over %d phases: mean %+.3f dB, worst %+.3f dB (%s %d %s), "
                  "below -0.1 dB: %d of %d" %
                  (n, base, label, phases, statistics.mean(x for x, _ in d), worst[0], *worst[1],
                   sum(x < -0.1 for x, _ in d), len(d)))
PY

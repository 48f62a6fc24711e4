#!/bin/sh
# Peak memory of images that declare more pixels than is wise: a tiny PNG
# that declares 16384 x 16384 (through the converter, and eight of them in one
# batch), and eight real 16000 x 16000 PNGs of one colour (about 756 KB each,
# deflate at its best) in a batch and through the file list's thumbnail
# readers. Then files whose size only their header tells: four 6.6 KB JPEG
# 2000 code streams of 10000 x 10000 in the thumbnail readers (budget 2048 MiB),
# and four 16-page 4000 x 4000 TIFFs converted to TIFF, each page written as
# it is made (budget 1024 MiB). The figures are the converter's status
# and maximum resident set (/usr/bin/time -v) and each program's own peak
# against the decode budget. The 10000 x 10000 JPEG 2000 file is made with
# ImageMagick's convert, every other file here.
#
# Then files whose header tells less than their decode holds, four copies of
# each in one run (budget 1024 MiB; target: peak at most the budget + 300 MiB):
# a GIF whose logical screen is 1 x 1 and whose frame is 16384 x 16384; an MNG
# whose MHDR says 1 x 1 around a 16384 x 16384 grey PNG; a 16384 x 16384 TGA
# named .wbmp; an 88-byte JPEG 2000 code stream of 255 x 257 in 1 x 1 tiles; a
# 10000 x 10000 16-bit RGB PNG with tRNS; a 10000 x 10000 baseline JPEG with
# its components in separate scans (cjpeg); a 16384 x 16384 grey TIFF in one
# strip whose ImageWidth and ImageLength come twice, 16384 and then 1 (libtiff
# reads the first). And four 16384 x 16384 RGBA TIFFs in one strip (libtiff's
# strip buffer is as large as the page) under a budget of 3072 MiB.
#
# Every file made is checked (sizes, pages, scans) before it is measured: the
# script stops with an error when one is not what it should be.
#
#   bench/ui/run_memory.sh [BUILD_DIR] [BUDGET_MIB]
#
# BUDGET_MIB, when given, replaces the default budget (a quarter of the memory,
# at least 1 GiB) in the batch and thumbnail runs, and the fixed budgets of the
# JPEG 2000 and TIFF runs.
set -eu
die() {
    echo "run_memory.sh: $*" >&2
    exit 1
}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
budget=${2:-}
cmake --build "$root/$build" --target Kadrel bench_ui_memory >/dev/null
kadrel=$root/$build/Kadrel
bench=$root/$build/bench/bench_ui_memory
files=$root/$build/bench-ui/memory
mkdir -p "$files"

python3 - "$files" <<'PY'
import os, struct, sys, zlib
out = sys.argv[1]
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
def png(path, w, h, idat):
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
bomb = os.path.join(out, "bomb.png")
png(bomb, 16384, 16384, zlib.compress(b"\0" * 8)[:-4])
big = os.path.join(out, "big_1.png")
if not os.path.exists(big):
    z = zlib.compressobj(9)
    row = b"\0" + b"\x40\x80\xc0" * 16000
    data = b"".join(z.compress(row) for _ in range(16000)) + z.flush()
    png(big, 16000, 16000, data)
PY
for i in 1 2 3 4 5 6 7 8; do
    cp "$files/bomb.png" "$files/bomb_$i.png"
    [ $i -eq 1 ] || cp "$files/big_1.png" "$files/big_$i.png"
done
echo "bomb.png $(stat -c %s "$files/bomb.png") bytes; big_1.png $(stat -c %s "$files/big_1.png") bytes"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
set +e
/usr/bin/time -v "$kadrel" -in "$files/bomb.png" -out "$out" 2>"$out/time.txt"
status=$?
set -e
peak=$(awk '/Maximum resident/ {print $6}' "$out/time.txt")
echo "converter, one $(stat -c %s "$files/bomb.png")-byte PNG declaring 16384 x 16384: status $status  peak $((peak / 1024)) MiB (target: status 1, under 100 MiB)"

flag=${budget:+--budget $budget}
/usr/bin/time -v "$bench" batch "$out" "$files"/bomb_*.png $flag 2>"$out/time.txt"
peak=$(awk '/Maximum resident/ {print $6}' "$out/time.txt")
echo "  (time -v: $((peak / 1024)) MiB; target for eight bombs: under 1536 MiB)"
"$bench" batch "$out" "$files"/big_*.png $flag
ls "$out"/big_*.jpg >/dev/null && echo "  converted: $(ls "$out"/big_*.jpg | wc -l)"
"$bench" thumbnails "$files"/big_*.png $flag

# Four code streams, each 10000 x 10000 in a few kilobytes.
[ -f "$files/p_1.j2k" ] || convert -size 10000x10000 xc:'#336699' "$files/p_1.j2k" ||
    die "convert could not make p_1.j2k"
[ "$(identify -ping -format '%w x %h;' "$files/p_1.j2k" 2>/dev/null)" = "10000 x 10000;" ] ||
    { rm -f "$files/p_1.j2k"; die "p_1.j2k is not one 10000 x 10000 image"; }
for i in 2 3 4; do cp "$files/p_1.j2k" "$files/p_$i.j2k"; done
echo "p_1.j2k $(stat -c %s "$files/p_1.j2k") bytes, 10000 x 10000"
"$bench" thumbnails "$files"/p_*.j2k --budget "${budget:-2048}"

# Four 16-page TIFFs of 4000 x 4000, a few megabytes each, to TIFF. Written
# here: ImageMagick's resource policy can stop such a file after a few pages.
python3 "$here/memory_files.py" pages "$files/pages_1.tif" 16 4000 || die "could not make pages_1.tif"
for i in 2 3 4; do cp "$files/pages_1.tif" "$files/pages_$i.tif"; done
echo "pages_1.tif $(stat -c %s "$files/pages_1.tif") bytes, 16 pages of 4000 x 4000"
"$bench" batch "$out" "$files"/pages_*.tif --budget "${budget:-1024}" --tiff
ls "$out"/pages_*.tif >/dev/null && echo "  converted: $(ls "$out"/pages_*.tif | wc -l)"

# Headers that tell less than the decode holds: four copies each, one run each.
made="$files/hostile"
mkdir -p "$made"
python3 "$here/memory_files.py" gif "$made/screen_1.gif" 16384 || die "could not make screen_1.gif"
python3 "$here/memory_files.py" mng "$made/mhdr_1.mng" 16384 || die "could not make mhdr_1.mng"
python3 "$here/memory_files.py" tga "$made/targa_1.wbmp" 16384 || die "could not make targa_1.wbmp"
python3 "$here/memory_files.py" j2k "$made/tiles_1.j2k" || die "could not make tiles_1.j2k"
python3 "$here/memory_files.py" png16 "$made/trns_1.png" 10000 || die "could not make trns_1.png"
python3 "$here/memory_files.py" sides "$made/sides_1.tif" 16384 || die "could not make sides_1.tif"
python3 "$here/memory_files.py" strip "$made/strip_1.tif" 16384 || die "could not make strip_1.tif"
if [ ! -f "$made/scans_1.jpg" ]; then
    printf '0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n' >"$made/scans.txt"
    python3 "$here/memory_files.py" ppm - 10000 |
        cjpeg -sample 1x1 -scans "$made/scans.txt" -outfile "$made/scans_1.jpg" ||
        { rm -f "$made/scans_1.jpg"; die "cjpeg could not make scans_1.jpg"; }
fi
python3 "$here/memory_files.py" check-jpeg "$made/scans_1.jpg" 10000 3 ||
    { rm -f "$made/scans_1.jpg"; die "scans_1.jpg is not a 10000 x 10000 JPEG of three scans"; }
limit=$(( ${budget:-1024} + 300 ))
for kind in screen_1.gif mhdr_1.mng targa_1.wbmp tiles_1.j2k trns_1.png scans_1.jpg sides_1.tif; do
    stem=${kind%_1.*}
    ext=${kind#*.}
    for i in 2 3 4; do cp "$made/$kind" "$made/${stem}_$i.$ext"; done
    echo "$kind $(stat -c %s "$made/$kind") bytes; four copies (target: peak at most $limit MiB)"
    "$bench" batch "$out" "$made/${stem}"_*."$ext" --budget "${budget:-1024}"
    echo "  converted: $(ls "$out/${stem}"_* 2>/dev/null | wc -l) of 4"
done
for i in 2 3 4; do cp "$made/strip_1.tif" "$made/strip_$i.tif"; done
echo "strip_1.tif $(stat -c %s "$made/strip_1.tif") bytes; four copies (target: peak at most $(( ${budget:-3072} + 300 )) MiB)"
"$bench" batch "$out" "$made"/strip_*.tif --budget "${budget:-3072}"
echo "  converted: $(ls "$out"/strip_* 2>/dev/null | wc -l) of 4"

# What the codec libraries allocate beyond what a header shows, four copies of
# each in one batch and in the thumbnail readers (budget 1024 MiB; target:
# peak at most the budget + 300 MiB): a 3.5 KB JP2 of 1024 x 1024 whose palette
# box has 255 columns; 1024 x 1024 code streams whose precincts of 2 x 2 make
# one code block a sample, the COD in the main header and in a tile-part
# header; a 112-byte WMF whose DIB pattern brush says 16384 x 16384; a 125 MB
# GIF of 8.3 million 1 x 1 frames; a 197 MB JPEG with 3000 APP1 segments in
# front of its frame. Then the times of one progressive JPEG of 16384 x 10000
# whose 10,000 scans each refine every block with end-of-band runs (2.9 MB) and
# of the GIF, through the converter.
python3 "$here/memory_files.py" palette "$made/palette_1.jp2" 1024 255 || die "could not make palette_1.jp2"
python3 "$here/memory_files.py" precincts "$made/precincts_1.j2k" 1024 0 || die "could not make precincts_1.j2k"
python3 "$here/memory_files.py" precincts "$made/tilepart_1.j2k" 1024 1 || die "could not make tilepart_1.j2k"
python3 "$here/memory_files.py" brush "$made/brush_1.wmf" 16384 || die "could not make brush_1.wmf"
python3 "$here/memory_files.py" frames "$made/frames_1.gif" 8300000 || die "could not make frames_1.gif"
python3 "$here/memory_files.py" app1 "$made/app1_1.jpg" 3000 || die "could not make app1_1.jpg"
python3 "$here/memory_files.py" scans "$made/progressive.jpg" 16384 10000 || die "could not make progressive.jpg"
for kind in palette_1.jp2 precincts_1.j2k tilepart_1.j2k brush_1.wmf frames_1.gif app1_1.jpg; do
    stem=${kind%_1.*}
    ext=${kind#*.}
    for i in 2 3 4; do cp "$made/$kind" "$made/${stem}_$i.$ext"; done
    echo "$kind $(stat -c %s "$made/$kind") bytes; four copies (target: peak at most $limit MiB)"
    "$bench" batch "$out" "$made/${stem}"_*."$ext" --budget "${budget:-1024}"
    echo "  converted: $(ls "$out/${stem}"_* 2>/dev/null | wc -l) of 4"
    "$bench" thumbnails "$made/${stem}"_*."$ext" --budget "${budget:-1024}"
done
for kind in progressive.jpg frames_1.gif; do
    start=$(date +%s.%N)
    set +e
    "$kadrel" -in "$made/$kind" -out "$out"
    status=$?
    set -e
    echo "converter, $kind: status $status in $(echo "$(date +%s.%N) - $start" | bc) s (target: under 30 s)"
done

# The two first of those TIFFs at 200 %: each page is held at its processed
# size, 8000 x 8000, until it is written, then let go before the next is read.
"$bench" batch "$out" "$files"/pages_1.tif "$files"/pages_2.tif --budget "${budget:-1024}" --tiff --scale 200
rm -f "$out"/pages_*.tif

# Ten 10000 x 10000 PNGs, each converting alone under an address-space limit
# of 2000000 KiB, in one batch under that limit on the default budget.
python3 - "$files/ten_0.png" <<'PY'
import os, struct, sys, zlib
if not os.path.exists(sys.argv[1]):
    z = zlib.compressobj(9)
    row = b"\0" + b"\x30\x80\xc0" * 10000
    data = b"".join(z.compress(row) for _ in range(10000)) + z.flush()
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(sys.argv[1], "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 10000, 10000, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", data) + chunk(b"IEND", b""))
PY
for i in 1 2 3 4 5 6 7 8 9; do cp "$files/ten_0.png" "$files/ten_$i.png"; done
(ulimit -v 2000000 && "$bench" batch "$out" "$files"/ten_*.png)
echo "  converted under the limit: $(ls "$out"/ten_*.jpg 2>/dev/null | wc -l) of 10"

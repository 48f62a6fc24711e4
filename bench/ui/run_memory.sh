#!/bin/sh
# Peak memory of images that declare more pixels than is wise: a tiny PNG
# that declares 16384 x 16384 (through the converter, and eight of them in one
# batch), and eight real 16000 x 16000 PNGs of one colour (about 756 KB each,
# deflate at its best) in a batch and through the file list's thumbnail
# readers. The figures are the converter's status and maximum resident set
# (/usr/bin/time -v) and each program's own peak against the decode budget.
#
#   bench/ui/run_memory.sh [BUILD_DIR] [BUDGET_MIB]
#
# BUDGET_MIB, when given, replaces the default budget (a quarter of the memory,
# at least 1 GiB) in the batch and thumbnail runs.
set -eu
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

#!/bin/sh
# Time of converting a TIFF of many 1 x 1 grey pages to TIFF, which keeps
# every page: 1000, 2000, 4000, 8000 and 100,000 pages (about 120 bytes a
# page), each alone in a batch run. The time should grow with the pages, not
# with their square. Prints bench_ui_memory's wall time and peak for each.
#
#   bench/ui/run_pages.sh [BUILD_DIR] [PAGES...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1000 2000 4000 8000 100000
cmake --build "$root/$build" --target bench_ui_memory >/dev/null
bench=$root/$build/bench/bench_ui_memory
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for pages in "$@"; do
    python3 - "$work/pages_$pages.tif" "$pages" <<'PY'
import struct, sys
path, pages = sys.argv[1], int(sys.argv[2])
# Each page: its one sample (and a pad byte), then its directory of nine entries.
size = 2 + 2 + 9 * 12 + 4
out = bytearray(b"II*\0" + struct.pack("<I", 10))
for i in range(pages):
    at = len(out)
    out += bytes([i * 7 % 251, 0]) + struct.pack("<H", 9)
    for tag, kind, value in ((256, 4, 1), (257, 4, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                             (273, 4, at), (277, 3, 1), (278, 4, 1), (279, 4, 1)):
        out += struct.pack("<HHI", tag, kind, 1)
        out += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
    out += struct.pack("<I", at + size + 2 if i + 1 < pages else 0)
open(path, "wb").write(out)
PY
    rm -rf "$work/out" && mkdir "$work/out"
    printf '%7d pages, %9d bytes: ' "$pages" "$(stat -c %s "$work/pages_$pages.tif")"
    "$bench" batch "$work/out" "$work/pages_$pages.tif" --budget 1024 --tiff
    [ -f "$work/out/pages_$pages.tif" ] || { echo "no output for $pages pages" >&2; exit 1; }
done

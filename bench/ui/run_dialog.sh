#!/bin/sh
# The main window's benchmarks:
# - the batch corpus (48 JPEGs of 4000 x 3000, made by bench/corpus/gen.sh and
#   cached like bench/batch's) converted from the real window, beside the same
#   run without a window (bench_batch), alternating, ROUNDS each;
# - 10,000 files chosen in Add Files;
# - from the process start to the window's first paint, 20 times.
#
#   bench/ui/run_dialog.sh [BUILD_DIR] [ROUNDS]
#
# Needs ImageMagick 6 and python3 for the corpus.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
rounds=${2:-3}
corpus=${KADREL_BENCH_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/kadrel-bench-corpus}
cmake --build "$root/$build" --target bench_ui_dialog bench_batch >/dev/null
dialog=$root/$build/bench/bench_ui_dialog
headless=$root/$build/bench/bench_batch

sh "$root/bench/corpus/make_corpus.sh" "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
r=1
while [ "$r" -le "$rounds" ]; do
    rm -rf "$work/a" && mkdir -p "$work/a"
    "$headless" "$corpus" "$work/a" | sed -n 's/^wall \([0-9.]*\) s.*/headless \1/p' >>"$work/times"
    "$dialog" batch "$corpus" "$work/b" 1 2>/dev/null | sed -n 's/^round 1: \([0-9.]*\) s/window \1/p' >>"$work/times"
    r=$((r + 1))
done
python3 - "$work/times" <<'PY'
import statistics, sys
t = {}
for line in open(sys.argv[1]):
    name, value = line.split()
    t.setdefault(name, []).append(float(value))
w, h = statistics.median(t["window"]), statistics.median(t["headless"])
print("batch from the window %.3f s, without %.3f s (median of %d): %+.1f %% (target within 3 %%)"
      % (w, h, len(t["window"]), (w / h - 1) * 100))
PY
"$dialog" addfiles 10000 2>/dev/null
i=0
while [ $i -lt 20 ]; do
    t0=$(date +%s%N)
    t1=$("$dialog" startup 2>/dev/null)
    echo $(( (t1 - t0) / 1000 ))
    i=$((i + 1))
done | sort -n | awk '{ a[NR] = $1 } END { printf "start to the window shown: median %.1f ms (min %.1f, max %.1f; target under 300 ms)\n", a[int((NR + 1) / 2)] / 1000, a[1] / 1000, a[NR] / 1000 }'

#!/bin/sh
# The batch when its outputs replace files. Each round, bench_batch writes the
# 48 corpus outputs (see run.sh) into an empty folder, all new files, then
# again into the same folder, where the fixed host's "overwrite all" makes
# every output replace the one before. Every build given runs each round, in
# alternating order, so that builds can be compared on a busy machine. Prints
# both passes' wall times and their medians per build.
#
#   bench/batch/run_replace.sh [ROUNDS] [BUILD_DIR...]
#
# The outputs go to a new folder under TMPDIR (else /tmp): its file system
# decides what flushing a file costs, so the script names it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rounds=${1:-5}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- build
corpus=${KADREL_BENCH_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/kadrel-bench-corpus}
for b in "$@"; do
    cmake --build "$root/$b" --target bench_batch >/dev/null
done
sh "$root/bench/corpus/make_corpus.sh" "$corpus"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
df -T "$work" | awk 'NR == 2 { print "output file system: " $2 " (" $1 ", mounted on " $7 ")" }'

pass() { # build: one pass into $work/out, prints its wall time
    "$root/$1/bench/bench_batch" "$corpus" "$work/out" 8 | sed -n 's/^wall \([0-9.]*\) s.*/\1/p'
}
reversed=""
for b in "$@"; do reversed="$b $reversed"; done

r=1
while [ "$r" -le "$rounds" ]; do
    if [ $((r % 2)) -eq 1 ]; then order="$*"; else order=$reversed; fi
    for b in $order; do
        rm -rf "$work/out"
        mkdir "$work/out"
        new=$(pass "$b")
        replace=$(pass "$b")
        count=$(ls -A "$work/out" | wc -l)
        [ "$count" -eq 48 ] || { echo "$b left $count entries, not 48" >&2; exit 1; }
        echo "$b $new $replace" >>"$work/times"
        printf 'round %d  %-24s new %6.3f s  replace %6.3f s\n' "$r" "$b" "$new" "$replace"
    done
    r=$((r + 1))
done

python3 - "$work/times" <<'PY'
import sys, statistics
t = {}
for line in open(sys.argv[1]):
    b, new, replace = line.split()
    t.setdefault(b, ([], []))
    t[b][0].append(float(new))
    t[b][1].append(float(replace))
print("median wall time over %d rounds:" % len(next(iter(t.values()))[0]))
for b, (new, replace) in t.items():
    print("  %-24s new %6.3f s  replace %6.3f s" % (b, statistics.median(new), statistics.median(replace)))
PY

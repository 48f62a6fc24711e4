"""Sums up bench_reduced_decode's rows per band and kind of content.

    bands.py ROWS NAME=KIND ...

A band is the smallest M/8 that keeps twice the target; the files named are
of the given kind (synthetic, scene), every other file is a photo. For each
band, kind and scale: the mean and worst PSNR against the whole decode (all
filters), and the decode and resample by bicubic soft against the whole
decode's, in time (mean and worst of the files' best runs); then the build's
chosen scales in the band, the same figures for the smallest eighth that
keeps twice the target beside the build's choice, and each file's
milliseconds per decode.
"""
import collections
import statistics
import sys

kinds = dict(a.split("=", 1) for a in sys.argv[2:])
cells = collections.defaultdict(lambda: {"psnr": [], "cost": []})
# Per band and kind: the smallest eighth's and the chosen scale's PSNR and time.
pairs = collections.defaultdict(lambda: {"eighth": [], "chosen": [], "whole": 0, "te": [], "tc": []})
chosen = collections.defaultdict(collections.Counter)
decode = []
for line in open(sys.argv[1]):
    p = line.split()
    if line.startswith("#"):
        if "ms per decode" in line:
            decode.append(line.strip("# \n"))
        continue
    if len(p) < 8 or p[5] != "chosen":
        continue
    name = p[0].rsplit(".", 1)[0]
    kind = kinds.get(name, "photo")
    row = {}
    for token in p[7:]:
        m, value = token.split(":", 1)
        if value == "-":
            continue
        psnr, _, ms = value.partition("+")
        row[int(m)] = (float(psnr), float(ms[:-2]) if ms else None)
    band = min(row)
    chosen[band][p[6]] += 1
    pick = int(p[6].split("/")[0])
    pair = pairs[(band, kind)]
    pair["eighth"].append(row[band][0])
    if pick == 8:
        pair["whole"] += 1
    else:
        pair["chosen"].append(row[pick][0])
    if row[8][1]:
        pair["te"].append(row[band][1] / row[8][1])
        pair["tc"].append(row[pick][1] / row[8][1])
    for m, (psnr, ms) in row.items():
        cell = cells[(band, kind, m)]
        cell["psnr"].append(psnr)
        if ms is not None and row[8][1]:
            cell["cost"].append(ms / row[8][1])

print("\n%-5s %-9s %-5s %12s %12s %6s %22s" %
      ("band", "kind", "scale", "PSNR mean", "PSNR worst", "cases", "time/whole mean worst"))
for band, kind, m in sorted(cells, key=lambda k: (k[0], k[1], k[2])):
    c = cells[(band, kind, m)]
    psnr = "%12.2f %12.2f" % (statistics.mean(c["psnr"]), min(c["psnr"])) if m < 8 else \
        "%12s %12s" % ("exact", "exact")
    cost = "%10.2f %11.2f" % (statistics.mean(c["cost"]), max(c["cost"])) if c["cost"] else ""
    print("%-5s %-9s %-5s %s %6d %s" % ("%d/8" % band, kind, "%d/8" % m, psnr, len(c["psnr"]), cost))
print("\nchosen per band: " + "; ".join(
    "%d/8: %s" % (band, ", ".join("%s x%d" % kv for kv in sorted(chosen[band].items())))
    for band in sorted(chosen)))
print("\n%-5s %-9s %25s %25s %7s %21s" % ("band", "kind", "smallest eighth: PSNR mean worst",
      "chosen reduced: PSNR mean worst", "whole", "time/whole eighth chosen"))
for band, kind in sorted(pairs):
    c = pairs[(band, kind)]
    cell = lambda v: "%12s" % ("exact" if v >= 99 else "%.2f" % v)
    reduced = (cell(statistics.mean(c["chosen"])) + " " + cell(min(c["chosen"]))) if c["chosen"] else "%25s" % "-"
    print("%-5s %-9s %s %s %s %7d %10s %10s" % (
        "%d/8" % band, kind, cell(statistics.mean(c["eighth"])), cell(min(c["eighth"])),
        reduced, c["whole"],
        "%.2f" % statistics.mean(c["te"]) if c["te"] else "", "%.2f" % statistics.mean(c["tc"]) if c["tc"] else ""))
print("\n" + "\n".join(decode))

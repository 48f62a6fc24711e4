#!/bin/sh
# Makes one picture of the benchmark corpus, the same for the same seed:
#   gen.sh SEED WIDTH HEIGHT GRAIN OUTFILE [ImageMagick output options...]
# A seeded plasma sky and ground, a street scene drawn over it (scene.py), a
# slight lens blur and Gaussian grain of strength GRAIN: grain is what makes a
# camera file's Huffman decoding cost what it costs. The batch corpus is
#   gen.sh S 4000 3000 0.35 img_S.jpg -quality 92 -sampling-factor 2x2,1x1,1x1
# for S = 1..48 (4:2:0 JPEGs of 3-4 MB). Needs ImageMagick 6 and python3.
set -e
seed=$1 width=$2 height=$3 grain=$4 out=$5
shift 5
here=$(dirname "$0")
exec /usr/bin/convert -limit thread 1 -seed "$seed" -size "${width}x${height}" plasma:fractal \
    -blur 0x1.5 -modulate 100,70 -draw "$(python3 "$here/scene.py" "$seed" "$width" "$height")" \
    -blur 0x0.6 -seed "$seed" -attenuate "$grain" +noise Gaussian -strip "$@" "$out"

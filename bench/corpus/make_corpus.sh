#!/bin/sh
# Makes the batch corpus in FOLDER once: the pictures img_1.jpg ... img_48.jpg
# of gen.sh (4000 x 3000, 4:2:0, quality 92) that are missing, 8 at a time.
#   make_corpus.sh FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
corpus=$1
mkdir -p "$corpus"
seq 1 48 | while read -r s; do
    [ -s "$corpus/img_$s.jpg" ] || echo "$s"
done | xargs -r -P 8 -I{} sh "$here/gen.sh" {} 4000 3000 0.35 "$corpus/img_{}.jpg" \
    -quality 92 -sampling-factor 2x2,1x1,1x1

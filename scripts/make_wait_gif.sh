#!/usr/bin/env bash
# Draws res/wait.gif, the wait dialog's animation: twelve dots on a circle, one
# dark and the ones behind it fading, turning once a second. Run after a change
# here and commit the result. Needs ImageMagick 6 (convert).
#   scripts/make_wait_gif.sh [size]
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-96}
frames=12
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for ((f = 0; f < frames; f++)); do
    draw=$(awk -v n=$frames -v f=$f -v s="$size" 'BEGIN {
        c = s / 2; r = s * 0.36; d = s * 0.075; pi = atan2(0, -1)
        for (k = 0; k < n; k++) {
            age = (f - k + n) % n                 # 0: the leading dot
            t = age / (n - 1)
            # from a dark blue to the light grey of a dialog
            red = int(40 + t * 170); green = int(90 + t * 125); blue = int(160 + t * 60)
            a = 2 * pi * k / n - pi / 2
            x = c + r * cos(a); y = c + r * sin(a)
            printf "fill rgb(%d,%d,%d) circle %.2f,%.2f %.2f,%.2f ", red, green, blue, x, y, x + d, y
        }
    }')
    # Drawn on the dialog grey, which then becomes the transparent colour.
    convert -size "${size}x${size}" xc:'rgb(239,239,239)' -draw "$draw" \
        "$work/$(printf '%02d' $f).png"
done
convert -delay 8 -loop 0 -dispose Background "$work"/*.png \
    -transparent 'rgb(239,239,239)' -layers Optimize res/wait.gif
echo "res/wait.gif: $(identify -format '%n frames %wx%h\n' res/wait.gif | head -1)"

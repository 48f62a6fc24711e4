#!/usr/bin/env bash
# Draws every icon of the program at 16, 24 and 32 px, at 1x and 2x, on a light
# and a dark background, into one contact sheet.
# Usage: scripts/render_icons.sh [out.png] [zoom]   (build folder: $BUILD or build)
set -euo pipefail
out=${1:-${BUILD:-build}/icons_sheet.png}
"$(dirname "$0")/render_screens.sh" render_icons "$out" "${2:-1}"
echo "$out"

#!/usr/bin/env bash
# Renders the watermark sheet (both pages) and the canvas dialog offscreen in
# English, German and Russian: watermark-text-<language>.png,
# watermark-logo-<language>.png, canvas-<language>.png (the README's sheet
# screenshot is watermark-text-en.png).
# Usage: scripts/render_watermark_canvas.sh [out folder] [language...]   (build folder: $BUILD or build)
exec "$(dirname "$0")/render_screens.sh" render_watermark_canvas "$@"

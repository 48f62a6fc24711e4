#!/usr/bin/env bash
# Renders the output options, free-angle, rename and About dialogs offscreen in
# English, German and Russian, to <dialog>-<language>.png.
# Usage: scripts/render_option_dialogs.sh [out folder] [language...]
# (build folder: $BUILD or build)
exec "$(dirname "$0")/render_screens.sh" render_option_dialogs "$@"

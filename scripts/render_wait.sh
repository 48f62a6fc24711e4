#!/usr/bin/env bash
# Renders the wait dialog (four frames of its animation) and the folder browser
# offscreen in English, German and Russian, to wait-<language>.png and
# browser-<language>.png. Usage: scripts/render_wait.sh [out folder] [language...]
# (build folder: $BUILD or build)
exec "$(dirname "$0")/render_screens.sh" render_wait "$@"

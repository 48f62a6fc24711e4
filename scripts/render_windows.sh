#!/usr/bin/env bash
# Renders the main window offscreen with a few sample images, in English,
# German and Russian, to main-window-<language>.png (the README's screenshot is
# docs/main-window-en.png). Usage: scripts/render_windows.sh [out folder] [language...]
# (build folder: $BUILD or build)
exec "$(dirname "$0")/render_screens.sh" render_windows "$@"

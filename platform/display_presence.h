#pragma once

#include <QString>

// What tells whether the windowing system that Qt is to use can be reached.
struct DisplayInputs {
    QString platform;       // the "-platform" argument, else QT_QPA_PLATFORM; empty: Qt's choice
    QString x11Display;     // DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString runtimeDir;     // XDG_RUNTIME_DIR, where a Wayland socket lives
};

DisplayInputs ReadDisplayInputs(int argc, char** argv);

// False when every platform asked for is X11 or Wayland (Qt's own choice is one
// of the two) and none of them has a display to connect to: Qt would abort
// while it starts. Platforms that need no display (offscreen, minimal, ...)
// always count as available.
bool DisplayAvailable(const DisplayInputs& inputs);

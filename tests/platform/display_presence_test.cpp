/*
 * Checks DisplayAvailable against a table of platform names, X11 and Wayland display variables,
 * and runtime folders with or without a Wayland socket. It also checks that ReadDisplayInputs
 * prefers a -platform argument to QT_QPA_PLATFORM. Each case builds a DisplayInputs and compares
 * the answer, and a failure message names the case's inputs.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/display_presence.h"
#include "scoped_env.h"

namespace {

TEST(DisplayAvailable, OnlyWhenThePlatformAskedForHasADisplayToReach)
{
    QTemporaryDir runtime;
    // A Wayland compositor's socket under its default name.
    QFile socket(runtime.filePath(QStringLiteral("wayland-0")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    const QString withSocket = runtime.path();
    QTemporaryDir empty;

    // Each row is one environment: socketDir picks the folder holding wayland-0 over the empty
    // one, and available is the expected answer. The rows show that a semicolon list passes when
    // one of its entries can reach a display, and that offscreen or minimal needs no display at
    // all.
    const struct {
        const char* platform;
        const char* display;
        const char* wayland;
        bool socketDir;
        bool available;
    } cases[] = {
        {"xcb", "", "", true, false}, // a Wayland socket does not help X11
        {"xcb", ":0", "", false, true},
        {"XCB", "", "", false, false},
        {"xcb:nograb", "", "", false, false},
        {"wayland", ":0", "", false, false},
        {"wayland", "", "", true, true},
        {"wayland-egl", "", "wayland-1", true, false}, // named another socket
        {"wayland;xcb", ":0", "", false, true},        // the second one of the list
        {"wayland;xcb", "", "", false, false},
        {"", "", "", false, false}, // Qt's own choice is X11 or Wayland
        {"", ":1", "", false, true},
        {"", "", "", true, true},
        {"offscreen", "", "", false, true},
        {"minimal", "", "", false, true},
        {"xcb;offscreen", "", "", false, true},
    };
    for (const auto& c : cases) {
        DisplayInputs in;
        in.platform = QString::fromLatin1(c.platform);
        in.x11Display = QString::fromLatin1(c.display);
        in.waylandDisplay = QString::fromLatin1(c.wayland);
        in.runtimeDir = c.socketDir ? withSocket : empty.path();
        EXPECT_EQ(DisplayAvailable(in), c.available)
            << c.platform << " DISPLAY=" << c.display << " WAYLAND_DISPLAY=" << c.wayland
            << (c.socketDir ? " socket" : "");
    }
}

TEST(DisplayAvailable, APlatformArgumentComesBeforeTheEnvironment)
{
    const ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    char program[] = "Kadrel", option[] = "-platform", name[] = "offscreen";
    char* argv[] = {program, option, name, nullptr};
    // With argc 3 the function sees the option; with argc 1 it reads only the program name, so the
    // environment's xcb is used.
    EXPECT_EQ(ReadDisplayInputs(3, argv).platform, QStringLiteral("offscreen"));
    EXPECT_EQ(ReadDisplayInputs(1, argv).platform, QStringLiteral("xcb"));
}

} // namespace

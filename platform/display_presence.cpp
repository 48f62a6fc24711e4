#include "platform/display_presence.h"

#include <QFileInfo>
#include <QStringList>

namespace {

bool WaylandSocketPresent(const DisplayInputs& in)
{
    // The Wayland client library's own rule: WAYLAND_DISPLAY, else "wayland-0",
    // in the runtime folder unless it is an absolute path.
    const QString name =
        in.waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : in.waylandDisplay;
    if (name.startsWith(u'/'))
        return QFileInfo::exists(name);
    return !in.runtimeDir.isEmpty() && QFileInfo::exists(in.runtimeDir + u'/' + name);
}

} // namespace

DisplayInputs ReadDisplayInputs(int argc, char** argv)
{
    DisplayInputs in;
    in.platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Qt takes "-platform name" (or "--platform name") before the environment.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-platform" || arg == "--platform")
            in.platform = QString::fromLocal8Bit(argv[i + 1]);
    }
    in.x11Display = qEnvironmentVariable("DISPLAY");
    in.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    in.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return in;
}

bool DisplayAvailable(const DisplayInputs& in)
{
    const bool x11 = !in.x11Display.isEmpty();
    if (in.platform.trimmed().isEmpty())
        return x11 || WaylandSocketPresent(in);
    // "name:options", several separated by ";" that Qt tries in turn.
    for (const QString& entry : in.platform.split(u';', Qt::SkipEmptyParts)) {
        const QString name = entry.section(u':', 0, 0).trimmed().toLower();
        if (name == u"xcb") {
            if (x11)
                return true;
        } else if (name.startsWith(u"wayland")) {
            if (WaylandSocketPresent(in))
                return true;
        } else {
            return true;
        }
    }
    return false;
}

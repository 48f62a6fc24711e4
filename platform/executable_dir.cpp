#include "platform/executable_dir.h"

#include <QDir>
#include <QFileInfo>

namespace {

// /proc/self/exe names the running image even when it was started through a symlink or
// under another name; QFileInfo resolves the link without needing a QCoreApplication.
QString ExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace

QString ExecutableDir()
{
    const QString exe = ExecutablePath();
    QString dir = exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString ApplicationNameOf(const QString& executablePath)
{
    return QFileInfo(executablePath).completeBaseName();
}

QString ExecutableName()
{
    const QString exe = ExecutablePath();
    return exe.isEmpty() ? QString() : ApplicationNameOf(exe);
}

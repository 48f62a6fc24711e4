#include "platform/executable_dir.h"

#include <QDir>
#include <QFileInfo>

QString ExecutableDir()
{
    // /proc/self/exe names the running image even when it was started through a symlink or
    // under another name; QFileInfo resolves the link without needing a QCoreApplication.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    QString dir = exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

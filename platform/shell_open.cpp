#include "platform/shell_open.h"

#include <QDesktopServices>

QUrl ShellUrl(const QString& target)
{
    static const char* const kSchemes[] = {"mailto:", "http:", "https:", "file:"};
    for (const char* scheme : kSchemes) {
        if (target.startsWith(QLatin1StringView(scheme), Qt::CaseInsensitive))
            return QUrl(target);
    }
    return QUrl::fromLocalFile(target);
}

bool ShellOpen(const QString& target)
{
    return QDesktopServices::openUrl(ShellUrl(target));
}

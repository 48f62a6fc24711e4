#include "platform/shell_open.h"

#include <QProcess>

#include "platform/file_name.h"

QUrl ShellUrl(const QString& target)
{
    static const char* const kSchemes[] = {"mailto:", "http:", "https:", "file:"};
    for (const char* scheme : kSchemes) {
        if (target.startsWith(QLatin1StringView(scheme), Qt::CaseInsensitive))
            return QUrl(target);
    }
    // Built from the name's bytes: fromLocalFile would turn bytes that are not
    // UTF-8 into U+FFFD and name another folder.
    if (target.startsWith(u'/'))
        return QUrl::fromEncoded("file://" + EncodeFileName(target).toPercentEncoding("/"),
                                 QUrl::StrictMode);
    return QUrl::fromLocalFile(target);
}

// xdg-open is the desktop's own "open" (what Qt's desktop services call too);
// asking it directly keeps Qt's GUI library out of processes without windows.
bool ShellOpen(const QString& target)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {ShellUrl(target).toString(QUrl::FullyEncoded)});
}

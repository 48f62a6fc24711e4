/*
 * Builds the help file's path beside the executable, and opens it through the shell only when that
 * file exists.
 */
#include "core/help_file.h"

#include <QFileInfo>

#include "platform/executable_dir.h"
#include "platform/shell_open.h"

QString HelpFilePath()
{
    QString dir = ExecutableDir();
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + QStringLiteral("Kadrel.chm");
}

void OpenHelpFile()
{
    const QString path = HelpFilePath();
    if (QFileInfo::exists(path))
        ShellOpen(path);
}

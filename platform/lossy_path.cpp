#include "platform/lossy_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QStringList>

#include "platform/file_name.h"

namespace {

constexpr QChar kReplacement(0xFFFD);

bool Exists(const QString& path)
{
    struct stat st {};
    return ::lstat(EncodeFileName(path).constData(), &st) == 0;
}

// The real name of the one entry of `folder` that reads as `lossy` through Qt's
// conversion; empty when none or several do.
QString RealEntryName(const QString& folder, const QString& lossy)
{
    DIR* dir =
        ::opendir(EncodeFileName(folder.isEmpty() ? QStringLiteral("/") : folder).constData());
    if (!dir)
        return {};
    QString found;
    int matches = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArrayView name(e->d_name);
        // Qt 6 reads every file name as UTF-8 on this platform.
        if (QString::fromUtf8(name) == lossy && ++matches == 1)
            found = DecodeFileName(name);
    }
    ::closedir(dir);
    return matches == 1 ? found : QString();
}

} // namespace

QString ResolveLossyPath(const QString& path)
{
    if (!path.startsWith(u'/') || !path.contains(kReplacement) || Exists(path))
        return path;
    const QStringList parts = path.split(u'/');
    QString resolved; // parts[0] is the empty text before the root's "/"
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QString part = parts[i];
        if (part.contains(kReplacement) && !Exists(resolved + u'/' + part)) {
            const QString real = RealEntryName(resolved, part);
            if (real.isEmpty())
                return path;
            part = real;
        }
        resolved += u'/' + part;
    }
    return resolved;
}

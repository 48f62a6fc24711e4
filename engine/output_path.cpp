#include "engine/output_path.h"

#include <cerrno>
#include <sys/stat.h>

#include "core/options_record.h"
#include "engine/conversion_host.h"
#include "engine/image_formats.h"
#include "engine/path_parts.h"
#include "platform/file_name.h"

namespace {

struct RenameOptions {
    int32_t nameCase = 0;
    QString prefix;
    QString suffix;
};

RenameOptions ReadRenameOptions()
{
    std::lock_guard lock(OptionsLock());
    RenameOptions r;
    r.nameCase = theOptions.m_nNameCase;
    if (theOptions.m_bUsePrefix)
        r.prefix = FixedText(theOptions.m_szPrefix);
    if (theOptions.m_bUseSuffix)
        r.suffix = FixedText(theOptions.m_szSuffix);
    return r;
}

bool IsFolder(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

// The name in lower or upper case. A lone surrogate (a byte that is not UTF-8)
// stays as it is: QString's own case change would turn it into U+FFFD.
QString WithLetterCase(const QString& name, bool upper)
{
    QString result;
    result.reserve(name.size());
    qsizetype run = 0; // start of the units not yet appended
    const auto flush = [&](qsizetype end) {
        const QString part = name.sliced(run, end - run);
        result += upper ? part.toUpper() : part.toLower();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!name[i].isSurrogate())
            continue;
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        flush(i);
        result += name[i];
        run = i + 1;
    }
    flush(name.size());
    return result;
}

// The first "_new(n)" variant of the path that `taken` does not reject.
template <class Taken> QString FirstFreeName(const QString& path, Taken taken)
{
    const PathParts parts = SplitPath(path);
    const QString head = parts.drive + parts.folder + parts.name + QStringLiteral("_new(");
    for (qint64 n = 1;; ++n) {
        QString candidate = head + QString::number(n) + u')' + parts.extension;
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace

QString BuildOutputPath(ConversionHost& host, const QString& source)
{
    return BuildOutputPath(host.choices(), source);
}

QString BuildOutputPath(const ConversionChoices& choices, const QString& source)
{
    const PathParts parts = SplitPath(source);
    QString base = choices.destination;
    // An empty destination is no destination: never the root, nor the source's
    // folders (which the structure below the root would name).
    if (base.isEmpty())
        return {};
    if (base == choices.overwriteDir) {
        base = parts.drive + parts.folder;
    } else if (choices.keepFolders) {
        // The source's folder without its root: /out + /photos/2009/ gives /out/photos/2009/.
        QString folder = parts.folder;
        while (folder.startsWith(u'/'))
            folder.remove(0, 1);
        if (!base.endsWith(u'/'))
            base += u'/';
        base += folder;
        // A folder that cannot be made fails the save into it, which tells.
        (void)CreateDirectoryChain(base);
    }
    if (!base.endsWith(u'/'))
        base += u'/';

    const RenameOptions rename = ReadRenameOptions();
    QString name = rename.prefix + parts.name + rename.suffix +
                   OutputExtension(choices.format, parts.extension);
    if (rename.nameCase == 1 || rename.nameCase == 2)
        name = WithLetterCase(name, rename.nameCase == 2);
    return base + name;
}

bool CreateDirectoryChain(const QString& folder)
{
    const QByteArray path = EncodeFileName(folder);
    if (path.isEmpty())
        return false;
    if (MakeFolder(path))
        return true;
    // Make each folder of the chain from the top; one that exists already is fine.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (!MakeFolder(path.left(slash)))
            return false;
    }
    return MakeFolder(path);
}

bool FileExists(const QString& path, const OutputClaims* claims)
{
    if (claims && claims->IsClaimed(path))
        return true;
    struct stat st;
    return ::stat(EncodeFileName(path).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

QString MakeUniqueName(const QString& path, const OutputClaims* claims)
{
    return FirstFreeName(path, [&](const QString& c) { return FileExists(c, claims); });
}

bool OutputClaims::ClaimIfFree(const QString& path)
{
    std::lock_guard lock(m_mutex);
    if (m_paths.count(path) != 0 || FileExists(path))
        return false;
    m_paths.insert(path);
    return true;
}

void OutputClaims::ClaimWhenReleased(const QString& path)
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return m_paths.count(path) == 0; });
    m_paths.insert(path);
}

QString OutputClaims::ClaimUniqueName(const QString& path)
{
    std::lock_guard lock(m_mutex);
    QString name = FirstFreeName(
        path, [&](const QString& c) { return m_paths.count(c) != 0 || FileExists(c); });
    m_paths.insert(name);
    return name;
}

void OutputClaims::Release(const QString& path)
{
    {
        std::lock_guard lock(m_mutex);
        m_paths.erase(path);
    }
    m_released.notify_all();
}

bool OutputClaims::IsClaimed(const QString& path) const
{
    std::lock_guard lock(m_mutex);
    return m_paths.count(path) != 0;
}

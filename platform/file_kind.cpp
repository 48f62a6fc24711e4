/*
 * Classifies a path by calling stat on its encoded bytes, so links are followed.
 */
#include "platform/file_kind.h"

#include <sys/stat.h>

#include "platform/file_name.h"

FileKind FileKindOf(const QString& path)
{
    // An empty path is Missing without a system call.
    if (path.isEmpty())
        return FileKind::Missing;
    struct stat st {};
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return FileKind::Missing;
    if (S_ISREG(st.st_mode))
        return FileKind::Regular;
    if (S_ISDIR(st.st_mode))
        return FileKind::Directory;
    // Anything neither regular nor a directory.
    return FileKind::Special;
}

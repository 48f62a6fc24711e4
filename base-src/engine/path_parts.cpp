/*
 * Splits a path at its last '/', then the file part at its last '.'.
 */
#include "engine/path_parts.h"

PathParts SplitPath(const QString& path)
{
    PathParts parts;
    const qsizetype slash = path.lastIndexOf(u'/');
    // With no slash, lastIndexOf gives -1, so the folder is empty and the whole path is the file.
    parts.folder = path.left(slash + 1);
    const QString file = path.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot < 0) {
        parts.name = file;
    } else {
        parts.name = file.left(dot);
        parts.extension = file.mid(dot);
    }
    return parts;
}

#pragma once

#include <QString>

// Qt's own choosers hand out names with every byte that is not UTF-8 turned into
// U+FFFD, which names no file. When `path` names nothing and holds U+FFFD, each
// such part of it that names nothing is matched against its folder's real
// entries: the one entry that the same lossy conversion turns into that part
// gives its real name. No match, or more than one, leaves the path as it is.
QString ResolveLossyPath(const QString& path);

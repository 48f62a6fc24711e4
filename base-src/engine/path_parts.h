#pragma once

#include <QString>

// A path split as the platform's path splitting does: the drive (always empty
// on POSIX), the folder up to and including its last separator, the name without
// its extension, and the extension from the name's last "." (with the dot; empty
// when the name has none).
struct PathParts {
    QString drive;
    QString folder;
    QString name;
    QString extension;
};

PathParts SplitPath(const QString& path);

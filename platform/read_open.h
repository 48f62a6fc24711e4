#pragma once

#include <QFile>
#include <QString>

// Opens `file` for reading on what `path` names by its real bytes; QFile's own
// open would ask for another name when the name is not UTF-8.
bool OpenForReading(QFile& file, const QString& path);

#pragma once

#include <QString>

// What a path names, links followed, asked of the file system by its real bytes
// (QFileInfo would ask about another name when the name is not UTF-8).
enum class FileKind {
    Missing, // nothing there, a dangling link, or no access to ask
    Regular,
    Directory,
    Special, // a FIFO, socket or device: never a file to convert
};

FileKind FileKindOf(const QString& path);

inline bool IsDirectory(const QString& path)
{
    return FileKindOf(path) == FileKind::Directory;
}

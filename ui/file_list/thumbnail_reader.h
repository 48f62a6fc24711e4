#pragma once

#include <cstdint>

#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>

// The size of a thumbnail cell in the file list.
inline constexpr int kThumbCellWidth = 120;
inline constexpr int kThumbCellHeight = 95;

// A file's size and modification time, to tell a file changed since a read.
struct FileStamp {
    bool exists = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp ReadFileStamp(const QString& path);

// What reading one file of the list gives: its column texts and its thumbnail.
struct ThumbnailResult {
    bool opened = false;    // the file could be opened; sizeText is valid
    QString sizeText;       // "<bytes / 1024> K"
    QString propertiesText; // "W x H  B Bit" for a decoded image; "" when nothing was decoded
    QImage thumbnail;       // kThumbCellWidth x kThumbCellHeight on white; null when none was made
    FileStamp stamp;        // the file as it was when the read began
};
Q_DECLARE_METATYPE(ThumbnailResult)

// Reads a file for the list: its size, then its thumbnail (a JPEG's embedded one,
// else the whole image decoded by the kit, a JPEG at reduced DCT scale, and reduced
// to the cell on white). Safe on any thread.
ThumbnailResult ReadThumbnail(const QString& path);

// The thumbnail a camera embedded in a JPEG file's Exif block, drawn into a cell
// on white (null when there is none), and the size of the whole image from its
// frame header in `imageSize` (0 x 0 when unknown). The photo is not decoded.
QImage DrawThumbnail(const QString& path, QSize* imageSize);

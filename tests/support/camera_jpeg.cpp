/*
 * Builds camera-like JPEG test files with external tools. ImageMagick's convert draws seeded
 * pixels, and StartExif splices a minimal Exif segment in the chosen byte order after any APP0
 * segment. The exiv2 tool then sets camera, GPS, IPTC, XMP, comment and thumbnail data. Maker
 * notes are assembled byte by byte with Writer, Directory and Values, then written last through
 * exiv2 as decimal byte values. MakeCameraJpeg reads the file back to check that the note is
 * intact. Each step works on the file the previous one left, so the order inside MakeCameraJpeg
 * matters.
 */
#include "support/camera_jpeg.h"

#include <cstdint>
#include <initializer_list>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

bool Run(const QString& tool, const QStringList& args)
{
    QProcess process;
    // Tools run from /usr/bin by absolute path. Success needs a normal exit with code 0 within 60
    // seconds, so a crash, timeout or missing tool all give false.
    process.start(QStringLiteral("/usr/bin/") + tool, args);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Bytes in one byte order, for the hand-built structures.
struct Writer {
    // Chooses the least significant byte first; both U16 and U32 follow it.
    bool little = true;
    QByteArray bytes;

    void U16(uint32_t v)
    {
        // For v = 0x1234, little-endian appends 34 12 and big-endian 12 34; bits above the low 16
        // are dropped.
        const char b[2] = {char(little ? v : v >> 8), char(little ? v >> 8 : v)};
        bytes.append(b, 2);
    }
    void U32(uint32_t v)
    {
        // Byte i is shifted down by 8*i (little) or 24-8*i (big), so 0x01020304 becomes 04 03 02
        // 01 or 01 02 03 04.
        for (int i = 0; i < 4; ++i)
            bytes.append(char(v >> (little ? 8 * i : 24 - 8 * i)));
    }
};

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    QByteArray value; // already in the note's byte order
};

// One directory with its values after it; offsets count from `base` bytes
// before the directory's first byte.
QByteArray Directory(bool little, uint32_t base, const std::initializer_list<Entry>& entries)
{
    Writer dir{little, {}};
    QByteArray data;
    // Values start after the 2-byte count, 12 bytes per entry and the 4-byte next-directory
    // offset; e.g. base 8 with one entry gives 8+2+12+4 = 26.
    const uint32_t dataStart = base + 2 + uint32_t(entries.size()) * 12 + 4;
    dir.U16(uint32_t(entries.size()));
    for (const Entry& e : entries) {
        dir.U16(e.tag);
        dir.U16(e.type);
        dir.U32(e.count);
        // A value of four bytes or less sits in the entry itself, padded with zeros; a larger one
        // goes to the data area, and the entry holds its offset.
        if (e.value.size() <= 4) {
            dir.bytes.append(e.value.leftJustified(4, '\0'));
        } else {
            dir.U32(dataStart + uint32_t(data.size()));
            data.append(e.value);
            // Each value placed in the data area is padded to an even length, so every following
            // offset stays even.
            if (data.size() % 2)
                data.append('\0');
        }
    }
    // A zero next-directory offset ends the chain after this single directory.
    dir.U32(0);
    return dir.bytes + data;
}

QByteArray Values(bool little, std::initializer_list<uint32_t> values, int width)
{
    Writer w{little, {}};
    for (uint32_t v : values)
        width == 2 ? w.U16(v) : w.U32(v);
    return w.bytes;
}

QByteArray Text(const char* text, int size)
{
    // With truncation on, the text is padded with zeros or cut to exactly size bytes, so the
    // entry's count always matches its value's length.
    return QByteArray(text).leftJustified(size, '\0', true);
}

// An IFD0 with ResolutionUnit only, in the chosen byte order, placed after the
// JFIF segment: exiv2 keeps the byte order of the block it finds.
bool StartExif(const QString& path, bool bigEndian)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray jpeg = file.readAll();
    file.close();
    // Only a file that starts with the JPEG start-of-image marker is accepted.
    if (jpeg.size() < 4 || uint8_t(jpeg[0]) != 0xFF || uint8_t(jpeg[1]) != 0xD8)
        return false;
    qsizetype at = 2;
    // If the segment after SOI is APP0, the insertion point moves past it. That is 2 bytes of SOI,
    // 2 of marker, then the big-endian length, which counts itself; e.g. length 16 gives at = 20.
    if (uint8_t(jpeg[3]) == 0xE0)
        at = 4 + (uint8_t(jpeg[4]) << 8 | uint8_t(jpeg[5]));
    // TIFF header: byte-order mark, 42, then offset 8 to IFD0, which follows at once. Directory
    // therefore gets base 8, so its offsets count from the header's first byte.
    Writer tiff{!bigEndian, bigEndian ? QByteArray("MM") : QByteArray("II")};
    tiff.U16(42);
    tiff.U32(8);
    tiff.bytes += Directory(!bigEndian, 8, {{0x0128, 3, 1, Values(!bigEndian, {2}, 2)}});
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff.bytes;
    // The segment length counts its two length bytes and the payload, not the marker.
    const qsizetype length = payload.size() + 2;
    const QByteArray segment =
        QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when the old bytes and the new segment were all written.
    return file.write(jpeg.left(at) + segment + jpeg.mid(at)) == jpeg.size() + segment.size();
}

QString Decimal(const QByteArray& bytes)
{
    QStringList numbers;
    for (char c : bytes)
        numbers << QString::number(uint8_t(c));
    return numbers.join(u' ');
}

} // namespace

QByteArray CameraMakerNote(CameraJpegOptions::MakerNote kind)
{
    switch (kind) {
    case CameraJpegOptions::MakerNote::Olympus: {
        const bool le = true;
        // For this kind the directory follows a 12-byte header, and its offsets count from the
        // note's first byte; hence base 12.
        return QByteArray("OLYMPUS\0II\x03\0", 12) +
               Directory(le, 12,
                         {{0x0200, 4, 3, Values(le, {0, 1, 0}, 4)},  // SpecialMode
                          {0x0201, 3, 1, Values(le, {2}, 2)},        // Quality
                          {0x0204, 5, 1, Values(le, {100, 100}, 4)}, // DigitalZoom
                          {0x0207, 2, 12, Text("TESTFW0001", 12)},   // CameraType
                          {0x0209, 7, 32, Text("OLYMPUS DIGITAL CAMERA", 32)}});
    }
    case CameraJpegOptions::MakerNote::Nikon: {
        const bool le = false;
        // For this kind offsets count from the TIFF header embedded in the note, whose directory
        // starts 8 bytes into it; hence base 8.
        return QByteArray("Nikon\0\x02\x10\0\0MM\0\x2a\0\0\0\x08", 18) +
               Directory(le, 8,
                         {{0x0001, 7, 4, QByteArray("0210")},          // Version
                          {0x0002, 3, 2, Values(le, {0, 200}, 2)},     // ISOSpeed
                          {0x0004, 2, 8, Text("FINE   ", 8)},          // Quality
                          {0x0005, 2, 13, Text("AUTO        ", 13)}}); // WhiteBalance
    }
    case CameraJpegOptions::MakerNote::None:
        break;
    }
    // None, and any value not handled above, give an empty note, which MakeCameraJpeg takes as no
    // note to write.
    return {};
}

bool MakeCameraJpeg(const QString& path, const CameraJpegOptions& o)
{
    using MakerNote = CameraJpegOptions::MakerNote;
    const QString size = QStringLiteral("%1x%2").arg(o.width).arg(o.height);
    // The seed makes random pictures such as plasma repeatable between runs. -strip drops any
    // metadata convert would add, leaving only what StartExif and exiv2 write.
    const QStringList pixels = {QStringLiteral("-seed"),
                                QStringLiteral("7"),
                                QStringLiteral("-size"),
                                size,
                                o.picture.isEmpty() ? QStringLiteral("gradient:#304080-#e0b060")
                                                    : o.picture,
                                QStringLiteral("-quality"),
                                QStringLiteral("90"),
                                QStringLiteral("-strip")};
    // Extra convert options go before the output path, which is the last argument.
    if (!Run(QStringLiteral("convert"), pixels + o.convertArgs + QStringList{path}) ||
        !StartExif(path, o.bigEndian))
        return false;

    // Make and model follow the maker-note kind so that the make, the model and the note agree in
    // the file.
    const char* make = o.makerNote == MakerNote::Olympus ? "OLYMPUS IMAGING CORP."
                       : o.makerNote == MakerNote::Nikon ? "NIKON CORPORATION"
                                                         : "Kadrel Test Cameras";
    const char* model = o.makerNote == MakerNote::Olympus ? "E-P3"
                        : o.makerNote == MakerNote::Nikon ? "NIKON D90"
                                                          : "Test One";
    QStringList set = {
        QStringLiteral("set Exif.Image.Make %1").arg(make),
        QStringLiteral("set Exif.Image.Model %1").arg(model),
        "set Exif.Image.Software Firmware 1.0",
        "set Exif.Image.DateTime 2024:05:01 10:20:30",
        "set Exif.Image.Artist A. Photographer",
        "set Exif.Photo.DateTimeOriginal 2024:05:01 10:20:30",
        "set Exif.Photo.ExposureTime 1/125",
        "set Exif.Photo.FNumber 28/10",
        "set Exif.Photo.ISOSpeedRatings 200",
        "set Exif.Photo.FocalLength 250/10",
        "set Exif.GPSInfo.GPSVersionID 2 3 0 0",
        "set Exif.GPSInfo.GPSLatitudeRef N",
        "set Exif.GPSInfo.GPSLatitude 47/1 29/1 3412/100",
        "set Exif.GPSInfo.GPSLongitudeRef E",
        "set Exif.GPSInfo.GPSLongitude 19/1 2/1 5000/100",
        "set Exif.GPSInfo.GPSAltitude 1020/10",
    };
    if (o.resolution)
        set << "set Exif.Image.XResolution 72/1"
            << "set Exif.Image.YResolution 72/1";
    if (o.orientation)
        set << QStringLiteral("set Exif.Image.Orientation %1").arg(o.orientation);
    if (o.iptc)
        set << "set Iptc.Application2.City Budapest"
            << "set Iptc.Application2.Caption A test scene"
            << "add Iptc.Application2.Keywords gradient"
            << "add Iptc.Application2.Keywords test";
    if (o.xmp)
        set << "set Xmp.dc.title lang=x-default A test scene"
            << "set Xmp.dc.creator A. Photographer"
            << "set Xmp.xmp.Rating 4";
    QStringList args;
    for (const QString& command : set)
        args << QStringLiteral("-M") + command;
    if (!Run(QStringLiteral("exiv2"), args << path))
        return false;
    // The comment needs a separate exiv2 run with -c.
    if (!o.comment.isEmpty() && !Run(QStringLiteral("exiv2"), {"-c", o.comment, path}))
        return false;

    if (o.thumbnail) {
        // exiv2 -it takes <name>-thumb.jpg from beside the file.
        const QFileInfo info(path);
        // For example, shot.jpg needs shot-thumb.jpg in the same folder.
        const QString thumb =
            info.dir().filePath(info.completeBaseName() + QStringLiteral("-thumb.jpg"));
        const bool made =
            Run(QStringLiteral("convert"),
                {"-seed", "7", "-size", "160x120", "plasma:", "-quality", "95", "-strip", thumb}) &&
            Run(QStringLiteral("exiv2"), {"-it", path});
        // The thumbnail source is removed whether or not insertion worked, before any failure is
        // reported.
        QFile::remove(thumb);
        if (!made)
            return false;
    }

    // Last: exiv2 rewrites a maker note it has parsed, but keeps the bytes it is given.
    const QByteArray note = CameraMakerNote(o.makerNote);
    // With no maker note to write, the file is finished.
    if (note.isEmpty())
        return true;
    // The note is set as an Undefined value listed as decimal bytes.
    if (!Run(QStringLiteral("exiv2"),
             {QStringLiteral("-Mset Exif.Photo.MakerNote Undefined ") + Decimal(note), path}))
        return false;
    QFile file(path);
    // Checks that the exact note bytes appear somewhere in the written file.
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(note);
}

bool RunExiv2(const QStringList& args, const QString& path)
{
    // The file path goes last, after all the given arguments.
    return Run(QStringLiteral("exiv2"), args + QStringList{path});
}

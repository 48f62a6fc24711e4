#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Camera-like JPEG files made in the test, for code that reads or keeps what
// cameras write: our own pixels (ImageMagick), an Exif block in the chosen byte
// order, filled by the exiv2 tool (camera tags, GPS, an IFD1 thumbnail),
// optionally a maker note built byte by byte, IPTC, XMP and a comment.
struct CameraJpegOptions {
    enum class MakerNote {
        None,
        Olympus, // "OLYMPUS\0II" header, offsets from the note's start (little-endian Exif)
        Nikon,   // "Nikon\0" header and a TIFF header of its own, offsets from that
    };

    int width = 320;
    int height = 240;
    bool bigEndian = false; // the Exif block's byte order
    MakerNote makerNote = MakerNote::None;
    int orientation = 0;    // the Orientation tag; 0 writes none
    bool resolution = true; // X/YResolution 72/1 (RATIONAL); ResolutionUnit inch is always set
    bool thumbnail = true;  // a JPEG thumbnail of about 17 KB in IFD1
    bool iptc = true;       // City, Caption, two Keywords
    bool xmp = true;        // dc:title, dc:creator, xmp:Rating
    QStringList convertArgs = {}; // more ImageMagick output options: -interlace JPEG, ...
    QString comment = {};         // a COM segment with this text; empty writes none
    QString picture = {}; // ImageMagick's picture (seeded), as kBusyPicture; empty: a gradient
};

// A picture as busy as a photograph, for code whose result depends on detail.
inline const QString kBusyPicture = QStringLiteral("plasma:fractal");

// Writes the file; false when a tool fails or the maker note did not land in
// the file byte for byte. The make and model match the maker note.
bool MakeCameraJpeg(const QString& path, const CameraJpegOptions& options = {});

// The maker note MakeCameraJpeg writes for the kind, as it is in the file.
QByteArray CameraMakerNote(CameraJpegOptions::MakerNote kind);

// Runs /usr/bin/exiv2 with the arguments on the file; false when it fails.
bool RunExiv2(const QStringList& args, const QString& path);

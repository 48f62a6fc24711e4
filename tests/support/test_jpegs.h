#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

// Camera-like JPEG files made by a test from pixels of its own: ImageMagick
// writes the picture, exiv2 adds the metadata a camera would (maker, model,
// orientation, an IFD1 thumbnail, IPTC, XMP, a comment).
struct TestJpeg {
    uint32_t width = 640;
    uint32_t height = 480;
    bool progressive = false;
    bool detailed = false; // seeded plasma, busy like a photo, instead of a smooth gradient
    QString make{};        // Exif Make/Model; empty: none
    QString model{};
    int orientation = 0;    // Exif Orientation; 0: no tag
    bool thumbnail = false; // a 160 x 120 IFD1 thumbnail
    bool iptc = false;      // IPTC city and keywords
    bool xmp = false;       // an XMP title
    QString comment{};      // a COM segment; empty: none
    int dpi = 0;            // JFIF density in dots per inch; 0: ImageMagick's default
};

// Writes the file; false when a tool failed.
bool MakeTestJpeg(const QString& path, const TestJpeg& spec);

// Runs /usr/bin/exiv2 with the arguments on the file; false when it failed.
bool RunExiv2(const QStringList& args, const QString& path);

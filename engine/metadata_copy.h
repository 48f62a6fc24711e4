#pragma once

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QString>

// What the metadata step writes beside the source's own metadata.
struct MetadataSettings {
    uint16_t dpiX = 100; // Exif.Image.XResolution, written as one SHORT
    uint16_t dpiY = 100; // Exif.Image.YResolution
    // The pixels were turned upright from the Exif orientation: the copied tag
    // must say so, or viewers would turn the image a second time.
    bool orientationApplied = false;
};

// Copies the source file's Exif (maker notes and thumbnail included), IPTC and
// XMP data, colour profile and comment into the encoded JPEG `jpeg`, with the
// resolution tags set, and returns the whole new file in `out`. The source is
// only read. One whole colour profile goes with it, and only one whose colour
// space is that of the components `jpeg` was encoded with (RGB for three, grey
// for one); the same holds for the profile in the Exif block's tag.
// A JPEG source's parts are copied as they are, each on its own: a part that
// cannot be read costs only itself. For other sources every error of the
// metadata library ends the step: false, `out` untouched.
[[nodiscard]] bool CopyMetadata(const QString& source, const uint8_t* jpeg, size_t size,
                                const MetadataSettings& settings, QByteArray* out);

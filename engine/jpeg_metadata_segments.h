#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <QByteArray>

#include "engine/metadata_copy.h"

enum class SegmentCopyResult {
    Copied,       // `out` holds the encoded JPEG with the source's metadata
    NotJpeg,      // the source is not a JPEG: its metadata is not in segments
    ExifTooLarge, // the Exif block cannot take the added tags within one segment
    BadOutput,    // the encoded data does not start as a JPEG
};

// Copies the metadata segments of a JPEG source (its header: the bytes up to
// the start of scan) into the encoded JPEG `jpeg`, byte for byte: the first
// Exif APP1, patched for the settings and without a colour profile tag whose
// profile does not fit the encoded JPEG's components; the XMP APP1 segments;
// the APP2 segments of the one whole colour profile that fits those components
// (see SplitJpegColourProfile), which the pixels need to show their colours;
// the APP13 Photoshop segments (IPTC); the comments. They go after the
// encoded file's SOI and JFIF segment, in that order. Each part stands on its
// own: a segment that runs past the data ends the scan, keeping what was read
// before it; an Exif block whose structure cannot be read is replaced by one
// holding only the resolution. The source is outside input; every length is
// checked.
[[nodiscard]] SegmentCopyResult CopyJpegMetadataSegments(const uint8_t* source, size_t sourceSize,
                                                         const uint8_t* jpeg, size_t size,
                                                         const MetadataSettings& settings,
                                                         QByteArray* out);

// Whether `data` holds a JPEG's whole header (up to the start of scan, or up
// to where it stops being readable), or is no JPEG at all: reading the source
// can stop there.
bool JpegHeaderComplete(const uint8_t* data, size_t size);

// The number of components the frame header of the JPEG `jpeg` declares; 0
// when there is none to read.
int JpegComponentCount(const uint8_t* jpeg, size_t size);

// A JPEG source's metadata for a metadata library: its header (up to the
// start of scan) without the colour profile segments, closed by an end of
// image, and the one profile of those segments that is there whole (one chunk
// count, each sequence number once) and describes pixels of `components`
// channels (IccProfileFits), put together; empty when there is none. Of
// several, the first that fits. A library would join every chunk it finds,
// and refuse the whole header for a set it cannot join. nullopt when the
// source is no JPEG.
struct JpegSourceMetadata {
    QByteArray header;
    QByteArray profile;
};
std::optional<JpegSourceMetadata> SplitJpegColourProfile(const uint8_t* source, size_t sourceSize,
                                                         int components);

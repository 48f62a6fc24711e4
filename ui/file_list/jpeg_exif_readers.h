#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <QImage>
#include <QSize>

// Readers that let the file list show a JPEG file without decoding it: the
// size of the whole image from its frame header, and the thumbnail a camera
// embeds in the APP1 Exif segment. They read bytes in memory (a whole file, or
// its head up to the first scan), check every offset against the data they
// were given, and answer "none" for anything they do not accept. Safe on any
// thread: nothing is kept between calls.

// Marker lists: a count byte followed by the second bytes of the markers.
inline constexpr uint8_t kExifMarkerList[] = {1, 0xE1};
inline constexpr uint8_t kFrameMarkerList[] = {13,   0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6,
                                               0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF};

// An embedded thumbnail larger than this on a side is not decoded.
inline constexpr int kMaxExifThumbnailSide = 1024;

struct ExifThumbInfo {
    QImage hBitmap;       // the embedded thumbnail decoded; null when none
    uint16_t nWidth = 0;  // from the thumbnail's own frame header; 0 when not found
    uint16_t nHeight = 0; // likewise
};

enum class ExifByteOrder { Intel, Motorola };

using JpegBytes = std::span<const uint8_t>;

// --- a JPEG file in memory, walked segment by segment from its SOI ---

// The payload of the first segment with the marker; none when the walk meets
// SOS or EOI first, or a segment does not end at least 2 bytes before the end.
std::optional<JpegBytes> ReadJpegSegment(JpegBytes file, uint8_t marker);
// The first segment whose marker is in the list, from its 0xFF byte (4 header
// bytes, then the payload); none as for ReadJpegSegment.
std::optional<JpegBytes> ReadJpegFrameHeader(JpegBytes file, const uint8_t* markerList);
// Width (payload bytes 3 and 4) and height (bytes 1 and 2) of a frame header's
// payload of at least 5 bytes.
QSize ParseFrameSize(const uint8_t* payload);
// Size of the whole image from its first frame header; 0 x 0 when none.
QSize GetJpegSize(JpegBytes file);
// The thumbnail embedded in the first APP1 segment, decoded; false when none.
bool LoadExifThumbnail(JpegBytes file, ExifThumbInfo& info);

// --- bytes in memory ---

// Moves `data` to the payload of the first segment whose marker is in the list
// and sets `length` to the payload's length; unchanged and false when none.
bool SeekJpegMarker(const uint8_t*& data, size_t& length, const uint8_t* markerList);
bool IsJpegMarkerInList(const uint8_t* markerList, uint8_t marker);
// An APP1 payload that holds an Exif block: answers its byte order and moves
// `data` to the TIFF header, 6 bytes on.
bool CheckExifHeader(const uint8_t*& data, size_t& length, ExifByteOrder& order);
uint16_t ExifRead16(const uint8_t* p, ExifByteOrder order);
uint32_t ExifRead32(const uint8_t* p, ExifByteOrder order);
// p[1] to p[4], most significant first.
uint32_t ReadBigEndian32(const uint8_t* p);
// `data` is an Exif block (an APP1 payload) or a whole JPEG file: moves it to
// the embedded thumbnail (IFD1's JPEGInterchangeFormat) and sets `length` to
// the thumbnail's length.
bool FindExifThumbnail(const uint8_t*& data, size_t& length);
// Decodes a thumbnail (a JPEG file) whose frame header names a size of 1 to
// kMaxExifThumbnailSide pixels a side; its size goes to nWidth and nHeight.
bool LoadPictureFromMemory(const uint8_t* data, size_t length, ExifThumbInfo& info);

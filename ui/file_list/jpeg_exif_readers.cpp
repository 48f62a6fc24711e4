#include "ui/file_list/jpeg_exif_readers.h"

#include <cstring>

#include "engine/kit/ximage.h"

// Offsets come from the file: every sum is taken in 64 bits, so that an offset
// near 2^32 cannot wrap around and pass a bounds check.

namespace {

constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kEoi = 0xD9;
constexpr uint16_t kTagThumbnailOffset = 513; // JPEGInterchangeFormat
constexpr uint16_t kTagThumbnailLength = 514; // JPEGInterchangeFormatLength
// Markers that the decoder takes without a length field (or as fill bytes):
// past one of these it walks other segments than we do, and may meet another
// frame header than the one whose size was checked.
constexpr uint8_t kBareMarkerList[] = {12,   0x00, 0x01, 0xD0, 0xD1, 0xD2, 0xD3,
                                       0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xFF};

// Walks the segments of a file from its SOI: the position of the first
// segment header whose marker `wanted` accepts, and the payload's length.
template <class Wanted>
std::optional<std::pair<size_t, size_t>> FindSegment(JpegBytes file, Wanted wanted)
{
    const uint8_t* f = file.data();
    const size_t size = file.size();
    if (size < 2 || f[0] != 0xFF || f[1] != 0xD8)
        return std::nullopt;
    size_t pos = 2;
    for (;;) {
        if (size - pos < 4 || f[pos] != 0xFF) // fill bytes are not skipped
            return std::nullopt;
        const uint8_t marker = f[pos + 1];
        const size_t segmentLength = size_t(f[pos + 2]) << 8 | f[pos + 3];
        if (segmentLength < 2)
            return std::nullopt;
        // The payload must end at least 2 bytes before the end of the file.
        const size_t payload = segmentLength - 2;
        if (size - pos < 6 || payload > size - pos - 6)
            return std::nullopt;
        if (wanted(marker))
            return std::pair{pos, payload};
        if (marker == kSos || marker == kEoi)
            return std::nullopt;
        pos += 4 + payload;
    }
}

} // namespace

std::optional<JpegBytes> ReadJpegSegment(JpegBytes file, uint8_t marker)
{
    const auto found = FindSegment(file, [marker](uint8_t m) { return m == marker; });
    if (!found)
        return std::nullopt;
    return file.subspan(found->first + 4, found->second);
}

std::optional<JpegBytes> ReadJpegFrameHeader(JpegBytes file, const uint8_t* markerList)
{
    const auto found =
        FindSegment(file, [markerList](uint8_t m) { return IsJpegMarkerInList(markerList, m); });
    if (!found)
        return std::nullopt;
    return file.subspan(found->first, 4 + found->second);
}

QSize ParseFrameSize(const uint8_t* payload)
{
    return QSize(payload[3] << 8 | payload[4], payload[1] << 8 | payload[2]);
}

QSize GetJpegSize(JpegBytes file)
{
    const auto header = ReadJpegFrameHeader(file, kFrameMarkerList);
    if (!header || header->size() < 4 + 5)
        return QSize(0, 0);
    return ParseFrameSize(header->data() + 4);
}

bool LoadExifThumbnail(JpegBytes file, ExifThumbInfo& info)
{
    info = ExifThumbInfo();
    const auto app1 = ReadJpegSegment(file, 0xE1);
    if (!app1)
        return false;
    const uint8_t* thumbnail = app1->data();
    size_t length = app1->size();
    if (!FindExifThumbnail(thumbnail, length))
        return false;
    return LoadPictureFromMemory(thumbnail, length, info);
}

bool SeekJpegMarker(const uint8_t*& data, size_t& length, const uint8_t* markerList)
{
    const uint8_t* d = data;
    const size_t n = length;
    if (!d || n < 8 || d[0] != 0xFF || d[1] != 0xD8)
        return false;
    size_t p = 2; // at least 6 bytes remain from p on
    for (;;) {
        if (d[p] != 0xFF)
            return false;
        const uint8_t marker = d[p + 1];
        if (marker == kSos || marker == kEoi)
            return false;
        const size_t segmentLength = size_t(d[p + 2]) << 8 | d[p + 3];
        if (segmentLength < 2)
            return false;
        if (IsJpegMarkerInList(markerList, marker)) {
            if (segmentLength - 2 > n - p - 4)
                return false;
            data = d + p + 4;
            length = segmentLength - 2;
            return true;
        }
        if (segmentLength > n - p - 2 || n - p - 2 - segmentLength < 6)
            return false;
        p += 2 + segmentLength;
    }
}

bool IsJpegMarkerInList(const uint8_t* markerList, uint8_t marker)
{
    for (int i = 1; i <= markerList[0]; ++i)
        if (markerList[i] == marker)
            return true;
    return false;
}

bool CheckExifHeader(const uint8_t*& data, size_t& length, ExifByteOrder& order)
{
    if (!data || length < 31 || std::memcmp(data, "Exif\0", 5) != 0)
        return false;
    if (data[6] == 'I')
        order = ExifByteOrder::Intel;
    else if (data[6] == 'M')
        order = ExifByteOrder::Motorola;
    else
        return false;
    data += 6;
    length -= 6;
    return true;
}

uint16_t ExifRead16(const uint8_t* p, ExifByteOrder order)
{
    if (order == ExifByteOrder::Intel)
        return uint16_t(p[0] | p[1] << 8);
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t ExifRead32(const uint8_t* p, ExifByteOrder order)
{
    if (order == ExifByteOrder::Intel)
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t ReadBigEndian32(const uint8_t* p)
{
    return uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | uint32_t(p[4]);
}

bool FindExifThumbnail(const uint8_t*& data, size_t& length)
{
    const uint8_t* d = data;
    size_t n = length;
    if (d && n > 0 && d[0] == 0xFF)
        SeekJpegMarker(d, n, kExifMarkerList); // a whole file: its APP1 payload
    ExifByteOrder order;
    if (!CheckExifHeader(d, n, order))
        return false;
    const uint8_t* const t = d; // the TIFF header: offsets count from here
    const uint64_t size = n;

    const uint64_t ifd0 = ExifRead32(t + 4, order);
    if (ifd0 + 2 >= size)
        return false;
    const uint64_t next = ifd0 + 2 + 12 * uint64_t(ExifRead16(t + ifd0, order));
    if (next + 4 >= size)
        return false;
    const uint64_t ifd1 = ExifRead32(t + next, order);
    if (ifd1 == 0 || ifd1 + 2 >= size)
        return false;
    const unsigned count = ExifRead16(t + ifd1, order);
    if (count == 0)
        return false;

    uint64_t offset = 0, thumbLength = 0;
    uint64_t entry = ifd1 + 2;
    for (unsigned i = 0; i < count; ++i, entry += 12) {
        if (entry + 12 >= size)
            return false;
        const uint8_t* e = t + entry;
        if (ExifRead32(e + 4, order) != 1)
            continue;
        const uint16_t tag = ExifRead16(e, order);
        if (tag != kTagThumbnailOffset && tag != kTagThumbnailLength)
            continue;
        uint64_t value;
        switch (ExifRead16(e + 2, order)) {
        case 3: // SHORT
        case 8: // SSHORT
            value = ExifRead16(e + 8, order);
            break;
        case 4: // LONG
        case 9: // SLONG
            value = ExifRead32(e + 8, order);
            break;
        default:
            continue;
        }
        (tag == kTagThumbnailOffset ? offset : thumbLength) = value;
        if (offset != 0 && thumbLength != 0) {
            if (offset > size || thumbLength > size - offset)
                return false;
            data = t + offset;
            length = size_t(thumbLength);
            return true;
        }
    }
    return false;
}

bool LoadPictureFromMemory(const uint8_t* data, size_t length, ExifThumbInfo& info)
{
    const uint8_t* header = data;
    size_t headerLength = length;
    if (SeekJpegMarker(header, headerLength, kFrameMarkerList) && headerLength >= 5) {
        const uint32_t size = ReadBigEndian32(header);
        info.nHeight = uint16_t(size >> 16);
        info.nWidth = uint16_t(size & 0xFFFF);
    }
    // The size is checked before anything is decoded: a thumbnail of unknown
    // size or a big picture posing as one is not decoded at all.
    if (info.nWidth == 0 || info.nHeight == 0 || info.nWidth > kMaxExifThumbnailSide ||
        info.nHeight > kMaxExifThumbnailSide)
        return false;
    const uint8_t* bare = data;
    size_t bareLength = length;
    if (SeekJpegMarker(bare, bareLength, kBareMarkerList) && bare < header)
        return false;
    CxImage picture;
    if (!picture.Decode(data, length, CXIMAGE_FORMAT_JPG))
        return false;
    info.hBitmap = picture.MakeQImage();
    return !info.hBitmap.isNull();
}

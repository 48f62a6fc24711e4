#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class CxImage;

// Device-independent bitmaps: the info header, colour table and pixels that a
// BMP file holds after its file header and that every bitmap entry of an icon
// or cursor holds (there with a doubled height and a 1-bit AND mask after the
// pixels).

// What a DIB header announces; filled by ReadDibHeader.
struct DibHeader {
    uint32_t headerSize = 0;
    int64_t width = 0;
    int64_t height = 0; // as stored: negative means rows top-down
    uint32_t bpp = 0;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t masks[4] = {};    // red, green, blue, alpha; 16/32-bit pixels only
    size_t tableOffset = 0;    // colour table, after the header and any separate masks
    size_t tableEntrySize = 4; // 3 in the OS/2 1.x header
    size_t tableEntries = 0;   // entries the header announces
};

// Parses the header at the start of data. False when it is not a DIB header
// we can decode (unknown size, depth or compression, bad masks).
[[nodiscard]] bool ReadDibHeader(const uint8_t* data, size_t size, DibHeader* out);

struct DibDecodeParams {
    // Where the pixels start, counted from data; 0 means right after the colour table.
    size_t pixelOffset = 0;
    // Icon entry: the height counts the pixels and the AND mask that follows
    // them; mask bits that are set become transparent in an alpha plane.
    bool icon = false;
};

// Decodes a DIB into image (1/4/8-bit palette or 24-bit, alpha plane where the
// pixels carry a real one) and sets its resolution. False on any fault,
// including pixels that the data cannot hold.
[[nodiscard]] bool DecodeDib(const uint8_t* data, size_t size, const DibDecodeParams& params,
                             CxImage& image);

// The DIB of an image. Bitmap: a palette image as palette DIB, a 24-bit one
// as 24-bit; with an alpha plane, 32-bit BI_BITFIELDS with an alpha mask in a
// V4 header. Icon: doubled height, BI_RGB, 32-bit when a 24-bit image has an
// alpha plane, followed by the AND mask taken from the alpha plane (below 128
// is transparent) or from the transparent colour.
enum class DibKind { Bitmap, Icon };

// How the DIB of an image is laid out.
struct DibLayout {
    bool icon = false;
    bool bitfields = false;
    bool anyTransparent = false; // an icon pixel the mask hides
    int black = -1;              // the palette index hidden icon pixels take
    uint32_t bpp = 0;            // as written
    uint32_t headerSize = 0;     // the info header with its masks
    uint32_t colours = 0;        // colour table entries
    uint64_t rowBytes = 0, maskRow = 0;
    uint64_t pixelBytes = 0; // the pixels and an icon's mask
    uint64_t PixelOffset() const { return headerSize + uint64_t(colours) * 4; }
    uint64_t Bytes() const { return PixelOffset() + pixelBytes; }
};

// Nothing when a DIB cannot hold the image.
std::optional<DibLayout> PlanDib(const CxImage& image, DibKind kind);

// Takes the bytes of a file in order; false once they could not all be written.
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

// Hands the DIB laid out by PlanDib to `sink` a row at a time, so that the
// whole file is never held.
[[nodiscard]] bool WriteDib(const CxImage& image, const DibLayout& layout, const ByteSink& sink);

// Appends the DIB of the image to out.
[[nodiscard]] bool EncodeDib(const CxImage& image, DibKind kind, std::vector<uint8_t>& out);

// Resolution conversions between dots per inch and the pixels per metre of the header.
int32_t DpiFromPelsPerMeter(int32_t ppm);
int32_t PelsPerMeterFromDpi(int32_t dpi);

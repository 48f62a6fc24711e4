/*
 * Reads and writes device-independent bitmaps: the info header, colour table and pixels of a BMP
 * or of an icon entry. ReadDibHeader checks the header and derives its masks, table position and
 * entry count. DecodeDib checks that the data can hold the announced pixels before Create
 * allocates the image, then fills the palette, the pixels (RLE, packed indices or mask-decoded
 * true colour) and, for icons, an alpha plane from the AND mask. Writing is split in two: PlanDib
 * chooses depth, header and sizes, and WriteDib streams header, rows and icon mask to a sink in
 * file order. EncodeDib joins the two into a vector.
 */
#include "engine/kit/codecs/dib.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/kit/codecs/alpha_plane.h"
#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/ximage.h"

namespace {

// Compression values 4 and 5 are not listed, so ReadDibHeader's default case refuses them.
enum : uint32_t {
    BI_RGB = 0,
    BI_RLE8 = 1,
    BI_RLE4 = 2,
    BI_BITFIELDS = 3,
    BI_ALPHABITFIELDS = 6,
};

// These are the Windows header sizes accepted. ReadDibHeader reads any other size from 16 to 64 as
// an OS/2 2.x header.
bool IsWindowsHeaderSize(uint32_t size)
{
    return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// One colour channel of a 16/32-bit pixel, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint8_t lut[256] = {};

    explicit Channel(uint32_t m) : mask(m)
    {
        // A zero mask leaves bits at 0, so every pixel reads lut[0], which is 0.
        if (!m)
            return;
        // The mask's position and width: 0x7C00 gives shift 10 and bits 5.
        shift = std::countr_zero(m);
        bits = std::bit_width(m >> shift);
        // Values of up to 8 bits are scaled to 0..255 with rounding through a table. With 5 bits,
        // max is 31, and v = 16 maps to (16*255+15)/31 = 132.
        if (bits <= 8) {
            const uint32_t max = (1u << bits) - 1;
            for (uint32_t v = 0; v <= max; ++v)
                lut[v] = uint8_t((v * 255 + max / 2) / max);
        }
    }
    uint8_t operator()(uint32_t pixel) const
    {
        const uint32_t v = (pixel & mask) >> shift;
        // Channels wider than 8 bits keep their top 8 bits, so a 10-bit 1023 becomes 255.
        return bits <= 8 ? lut[v] : uint8_t(v >> (bits - 8));
    }
};

// Rows of the file from the bottom (or the top) to image rows.
struct RowMap {
    uint32_t height;
    bool topDown;
    // For a bottom-up file of height 10, file row 0 is image row 9.
    uint32_t operator()(uint32_t fileRow) const { return topDown ? fileRow : height - 1 - fileRow; }
};

// BI_RLE8 and BI_RLE4. True when the stream reached its end marker or the
// last row; a stream that runs out before that is a truncated file.
bool DecodeRle(const uint8_t* p, const uint8_t* end, bool four, uint32_t width, RowMap rows,
               CxImage& image)
{
    // x and y count file positions: pixels and file rows from the start of the stream.
    uint32_t x = 0, y = 0;
    // put discards pixels outside the image but still advances x, so deltas and overlong runs
    // never write out of bounds.
    auto put = [&](uint8_t index) {
        if (x < width && y < rows.height)
            image.SetPixelIndexTop(x, rows(y), index);
        ++x;
    };
    while (end - p >= 2) {
        const uint8_t count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            // An encoded run is count copies of value. In RLE4 the two nibbles alternate, high
            // first, so count 3 with 0x12 gives 1, 2, 1. A run stops at the row's end.
            for (uint32_t i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            return true;
        case 2: // delta
            // A delta needs two more bytes; without them the stream is truncated.
            if (end - p < 2)
                return false;
            x += p[0];
            y += p[1];
            p += 2;
            break;
        default: { // literal run, padded to a 16-bit boundary
            // A literal run holds `value` indices, packed two per byte in RLE4. 5 indices take 3
            // bytes and are padded to 4.
            const size_t bytes = four ? (value + 1u) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t(1);
            if (size_t(end - p) < bytes)
                return false;
            for (uint32_t i = 0; i < value && x < width; ++i)
                put(four ? ((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i]);
            // The padding byte may be missing at the very end of the data, so the step is clamped
            // to what remains.
            p += std::min(padded, size_t(end - p));
            break;
        }
        }
        // Passing the last row ends decoding, even without an end-of-bitmap marker.
        if (y >= rows.height)
            return true;
    }
    // When the data runs out, the stream is still accepted if every row was passed, or if the last
    // row is full and only its end-of-line is missing.
    return y >= rows.height || (y + 1 == rows.height && x >= width);
}

// The AND mask of an icon: set bits are transparent.
void ApplyAndMask(const uint8_t* mask, size_t rowBytes, RowMap rows, CxImage& image)
{
    // The mask is scanned first, so an all-clear mask creates no alpha plane. If AlphaCreate
    // fails, the image simply stays opaque.
    const uint32_t width = image.GetWidth();
    bool any = false;
    for (uint32_t r = 0; r < rows.height && !any; ++r)
        for (uint32_t x = 0; x < width && !any; ++x)
            any = (mask[r * rowBytes + x / 8] >> (7 - x % 8)) & 1;
    if (!any || !image.AlphaCreate())
        return;
    for (uint32_t r = 0; r < rows.height; ++r) {
        // Mask rows are in file order, like the pixels, so they go through the same RowMap.
        uint8_t* alpha = image.AlphaLine(rows(r));
        const uint8_t* bits = mask + r * rowBytes;
        for (uint32_t x = 0; x < width; ++x)
            alpha[x] = ((bits[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    }
}

void DecodeTrueColourRow(const uint8_t* src, uint32_t width, uint32_t bpp, const Channel* ch,
                         uint8_t* dst, uint8_t* alpha)
{
    // 24-bit file rows are already B, G, R, which is the image's layout, so they are copied whole.
    if (bpp == 24) {
        std::memcpy(dst, src, size_t(width) * 3);
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        // 16- and 32-bit pixels are little-endian. The channels are ordered red, green, blue,
        // alpha and written to the row as B, G, R.
        const uint32_t v = bpp == 16 ? Le16(src + x * 2) : Le32(src + x * 4);
        dst[x * 3] = ch[2](v);
        dst[x * 3 + 1] = ch[1](v);
        dst[x * 3 + 2] = ch[0](v);
        if (alpha)
            alpha[x] = ch[3](v);
    }
}

} // namespace

int32_t DpiFromPelsPerMeter(int32_t ppm)
{
    // A value of 0 or below means unknown and gives 96. 3780 ppm gives round(96.012) = 96. Any
    // positive input yields at least 1.
    return ppm > 0 ? std::max<int32_t>(1, int32_t(std::lround(ppm * 0.0254))) : 96;
}

int32_t PelsPerMeterFromDpi(int32_t dpi)
{
    // A dpi below 1 is treated as 96, which gives round(3779.5) = 3780.
    return int32_t(std::lround((dpi < 1 ? 96 : dpi) / 0.0254));
}

bool ReadDibHeader(const uint8_t* d, size_t size, DibHeader* out)
{
    if (size < 12)
        return false;
    DibHeader h;
    h.headerSize = Le32(d);
    // The header may be at most 124 bytes, and all of it must lie within the data.
    if (h.headerSize < 12 || h.headerSize > 124 || size < h.headerSize)
        return false;
    // The OS/2 2.x header shares its leading fields with the 40-byte layout. Fields that lie
    // beyond a short header keep their defaults.
    const bool os2v2 =
        !IsWindowsHeaderSize(h.headerSize) && h.headerSize >= 16 && h.headerSize <= 64;
    // The 12-byte core header has 16-bit width and height and 3-byte colour table entries.
    if (h.headerSize == 12) {
        h.width = Le16(d + 4);
        h.height = Le16(d + 6);
        h.bpp = Le16(d + 10);
        h.tableEntrySize = 3;
    } else if (IsWindowsHeaderSize(h.headerSize) || os2v2) {
        h.width = int32_t(Le32(d + 4));
        h.height = int32_t(Le32(d + 8));
        h.bpp = Le16(d + 14);
        if (h.headerSize >= 20)
            h.compression = Le32(d + 16);
        if (h.headerSize >= 32) {
            h.xPelsPerMeter = int32_t(Le32(d + 24));
            h.yPelsPerMeter = int32_t(Le32(d + 28));
        }
        if (h.headerSize >= 36)
            h.colorsUsed = Le32(d + 32);
    } else {
        return false;
    }
    h.tableOffset = h.headerSize;

    switch (h.bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return false;
    }
    switch (h.compression) {
    case BI_RGB:
        // Without bitfields, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8, with the top
        // byte as possible alpha.
        if (h.bpp == 16) {
            h.masks[0] = 0x7C00;
            h.masks[1] = 0x03E0;
            h.masks[2] = 0x001F;
        } else if (h.bpp == 32) {
            h.masks[0] = 0x00FF0000;
            h.masks[1] = 0x0000FF00;
            h.masks[2] = 0x000000FF;
            h.masks[3] = 0xFF000000; // kept only when it holds more than zeros
        }
        break;
    case BI_RLE8:
        if (h.bpp != 8)
            return false;
        break;
    case BI_RLE4:
        if (h.bpp != 4)
            return false;
        break;
    case BI_BITFIELDS:
    case BI_ALPHABITFIELDS: {
        // OS/2 2.x uses 3 and 4 for Huffman and RLE24, which we do not read.
        if (os2v2 || (h.bpp != 16 && h.bpp != 32))
            return false;
        // The 40-byte header is followed by the masks; later headers hold them.
        size_t count = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
        // After a 40-byte header the masks come next and push the colour table back: to 52 with
        // three masks, 56 with four.
        if (h.headerSize == 40) {
            h.tableOffset = 40 + count * 4;
            if (size < h.tableOffset)
                return false;
        } else {
            // Larger headers hold the masks at offset 40 themselves. Whether there is an alpha
            // mask then depends on the header reaching 56 bytes, not on the compression value.
            count = h.headerSize >= 56 ? 4 : 3;
        }
        for (size_t i = 0; i < count; ++i)
            h.masks[i] = Le32(d + 40 + i * 4);
        // The red, green and blue masks must all be non-zero; only alpha may be absent.
        if (!h.masks[0] || !h.masks[1] || !h.masks[2])
            return false;
        // A 16-bit pixel holds only 16 bits, so the upper mask bits are dropped.
        if (h.bpp == 16)
            for (uint32_t& m : h.masks)
                m &= 0xFFFF;
        break;
    }
    default:
        return false;
    }
    // Palette depths default to 2^bpp entries when colorsUsed is 0. True colour has a table only
    // when one is announced.
    if (h.bpp <= 8)
        h.tableEntries = h.colorsUsed ? h.colorsUsed : (1u << h.bpp);
    else
        h.tableEntries = h.colorsUsed;
    *out = h;
    return true;
}

bool DecodeDib(const uint8_t* data, size_t size, const DibDecodeParams& params, CxImage& image)
{
    DibHeader h;
    if (!ReadDibHeader(data, size, &h))
        return false;
    int64_t height = h.height;
    bool topDown = false;
    // An icon's height counts both the pixel rows and the AND mask, so a stored 64 means 32 rows.
    // Icons are read bottom-up here.
    if (params.icon) {
        if (height <= 0)
            return false;
        height /= 2;
    } else if (height < 0) {
        topDown = true;
        height = -height;
    }
    // Size limits are checked before anything is allocated.
    if (h.width <= 0 || height <= 0 || h.width > CxImage::kMaxSide || height > CxImage::kMaxSide ||
        uint64_t(h.width) * uint64_t(height) > CxImage::kMaxPixels)
        return false;
    const uint32_t width = uint32_t(h.width);
    const RowMap rows{uint32_t(height), topDown};

    const uint64_t tableBytes = uint64_t(h.tableEntries) * h.tableEntrySize;
    // An offset from the caller, such as a BMP file header's, takes precedence; otherwise the
    // pixels follow the colour table.
    const uint64_t pixelOffset =
        params.pixelOffset ? params.pixelOffset : h.tableOffset + tableBytes;
    if (pixelOffset > size || h.tableOffset > size)
        return false;
    const uint64_t available = size - pixelOffset;
    const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits take 9 bytes and are stored in 12.
    const uint64_t rowBytes = (uint64_t(width) * h.bpp + 31) / 32 * 4;
    // Check the data before allocating: uncompressed pixels must all be there;
    // an RLE stream needs at least its end marker.
    if (rle ? available < 2 : available / rowBytes < uint64_t(height))
        return false;

    // 2-bit pixels become 4-bit indices, and 16- and 32-bit pixels become 24-bit with an optional
    // alpha plane.
    const uint32_t outBpp = h.bpp == 2 ? 4 : (h.bpp <= 8 ? h.bpp : 24);
    if (!image.Create(width, uint32_t(height), outBpp))
        return false;
    if (h.bpp <= 8) {
        RGBQUAD palette[256] = {};
        // Only the table entries the data actually holds are read, at most 2^bpp of them; the rest
        // stay black. All 256 entries are set.
        const size_t fit = (size - h.tableOffset) / h.tableEntrySize;
        const size_t n = std::min({size_t(h.tableEntries), size_t(1) << h.bpp, fit});
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = data + h.tableOffset + i * h.tableEntrySize;
            palette[i] = {e[0], e[1], e[2], 0};
        }
        image.SetPalette(palette, 256);
    }

    const uint8_t* pixels = data + pixelOffset;
    if (rle) {
        if (!DecodeRle(pixels, data + size, h.compression == BI_RLE4, width, rows, image))
            return false;
    } else if (h.bpp <= 8) {
        // used is the number of bytes in a row that carry pixels. tailMask clears the bits after
        // the last pixel: width 3 at 1 bpp leaves 5 spare bits and gives the mask 0xE0.
        const size_t used = (size_t(width) * outBpp + 7) / 8;
        const uint8_t tailMask = uint8_t(0xFF << ((8 - (uint64_t(width) * outBpp) % 8) % 8));
        for (uint32_t r = 0; r < rows.height; ++r) {
            const uint8_t* src = pixels + r * rowBytes;
            uint8_t* dst = image.ScanLine(rows(r));
            // 2-bit indices are unpacked MSB first into the 4-bit image.
            if (h.bpp == 2) {
                for (uint32_t x = 0; x < width; ++x)
                    image.SetPixelIndexTop(x, rows(r), (src[x / 4] >> (6 - 2 * (x % 4))) & 3);
            } else {
                std::memcpy(dst, src, used);
            }
            dst[used - 1] &= tailMask;
        }
    } else {
        const Channel ch[4] = {Channel(h.masks[0]), Channel(h.masks[1]), Channel(h.masks[2]),
                               Channel(h.masks[3])};
        // An alpha plane is made only for 16- and 32-bit pixels that have an alpha mask.
        const bool alpha = h.bpp != 24 && h.masks[3] && image.AlphaCreate();
        for (uint32_t r = 0; r < rows.height; ++r)
            DecodeTrueColourRow(pixels + r * rowBytes, width, h.bpp, ch, image.ScanLine(rows(r)),
                                alpha ? image.AlphaLine(rows(r)) : nullptr);
        DropUselessAlpha(image);
    }

    // The AND mask follows the pixels as 1-bit rows padded to 4 bytes. It is applied only when the
    // data holds all of it and the pixels gave no alpha.
    if (params.icon && !rle && !image.AlphaIsValid()) {
        // Some icons leave the mask out; they are opaque.
        const uint64_t maskOffset = pixelOffset + rowBytes * uint64_t(height);
        const uint64_t maskRow = (uint64_t(width) + 31) / 32 * 4;
        if (maskOffset <= size && (size - maskOffset) / maskRow >= uint64_t(height))
            ApplyAndMask(data + maskOffset, maskRow, rows, image);
    }
    // Resolution is set only for positive values, so an unknown value leaves the image's own.
    if (h.xPelsPerMeter > 0)
        image.SetXDPI(DpiFromPelsPerMeter(h.xPelsPerMeter));
    if (h.yPelsPerMeter > 0)
        image.SetYDPI(DpiFromPelsPerMeter(h.yPelsPerMeter));
    return true;
}

namespace {

// The alpha plane takes precedence when present; otherwise the transparent index is checked for
// palette images and the transparent colour for 24-bit ones.
bool IsTransparent(const CxImage& image, uint32_t x, uint32_t y)
{
    if (image.AlphaIsValid())
        return image.AlphaLine(y)[x] < 128;
    const int32_t trans = image.GetTransIndex();
    if (trans < 0)
        return false;
    if (image.GetBpp() <= 8)
        return image.PixelIndexTop(x, y) == uint32_t(trans);
    const RGBQUAD t = image.GetTransColor();
    const uint8_t* p = image.ScanLine(y) + size_t(x) * 3;
    return p[0] == t.rgbBlue && p[1] == t.rgbGreen && p[2] == t.rgbRed;
}

// Returns the first palette entry that is pure black, or -1 when there is none.
int BlackIndex(const CxImage& image)
{
    for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
        const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
        if (!c.rgbBlue && !c.rgbGreen && !c.rgbRed)
            return int(i);
    }
    return -1;
}

// The file row r of the pixels (rows go bottom-up), transparent pixels of an
// icon made black.
void FillPixelRow(const CxImage& image, const DibLayout& dib, uint32_t r, uint8_t* dst)
{
    const uint32_t width = image.GetWidth();
    const uint32_t y = image.GetHeight() - 1 - r;
    const uint32_t bpp = dib.bpp;
    // At the same depth up to 24 bits the scan line is copied. Other depths go pixel by pixel
    // through PixelColorTop, writing rgbReserved as the fourth byte at 32 bits.
    if (bpp == image.GetBpp() && bpp <= 24) {
        std::memcpy(dst, image.ScanLine(y), image.GetEffWidth());
    } else {
        for (uint32_t x = 0; x < width; ++x) {
            const RGBQUAD c = image.PixelColorTop(x, y);
            uint8_t* p = dst + size_t(x) * (bpp / 8);
            p[0] = c.rgbBlue;
            p[1] = c.rgbGreen;
            p[2] = c.rgbRed;
            if (bpp == 32)
                p[3] = c.rgbReserved;
        }
    }
    // Hidden icon pixels are made black so that drawing AND-then-XOR leaves the background
    // untouched. At 32 bits no branch applies and the pixel is kept.
    for (uint32_t x = 0; dib.anyTransparent && x < width; ++x) {
        if (!IsTransparent(image, x, y))
            continue;
        const uint8_t black = uint8_t(dib.black);
        if (bpp == 24)
            std::memset(dst + size_t(x) * 3, 0, 3);
        else if (bpp == 8)
            dst[x] = black;
        else if (bpp == 4)
            dst[x / 2] = (x & 1) ? uint8_t((dst[x / 2] & 0xF0) | black)
                                 : uint8_t((dst[x / 2] & 0x0F) | (black << 4));
        else if (bpp == 1)
            dst[x / 8] = black ? uint8_t(dst[x / 8] | (0x80 >> (x % 8)))
                               : uint8_t(dst[x / 8] & ~(0x80 >> (x % 8)));
    }
}

// The file row r of an icon's AND mask: a set bit is transparent.
void FillMaskRow(const CxImage& image, const DibLayout& dib, uint32_t r, uint8_t* mask)
{
    const uint32_t y = image.GetHeight() - 1 - r;
    // Only set bits are ORed in, so the caller must pass a zeroed row.
    for (uint32_t x = 0; dib.anyTransparent && x < image.GetWidth(); ++x)
        if (IsTransparent(image, x, y))
            mask[x / 8] |= uint8_t(0x80 >> (x % 8));
}

} // namespace

std::optional<DibLayout> PlanDib(const CxImage& image, DibKind kind)
{
    if (!image.IsValid())
        return std::nullopt;
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    const bool icon = kind == DibKind::Icon;
    const bool alpha = image.AlphaIsValid();

    DibLayout dib;
    dib.icon = icon;
    // Icons draw AND-then-XOR, so transparent pixels must be black in the
    // XOR image; a palette without black is written as 24-bit instead.
    if (icon && (alpha || image.GetTransIndex() >= 0))
        for (uint32_t y = 0; y < height && !dib.anyTransparent; ++y)
            for (uint32_t x = 0; x < width && !dib.anyTransparent; ++x)
                dib.anyTransparent = IsTransparent(image, x, y);
    // Alpha raises a bitmap to 32 bits, but an icon only when it is 24-bit. A palette icon keeps
    // its depth, and its alpha reaches the file only through the mask.
    dib.bpp = image.GetBpp();
    if (alpha && (!icon || dib.bpp == 24))
        dib.bpp = 32;
    else if (icon && dib.anyTransparent && dib.bpp <= 8 && (dib.black = BlackIndex(image)) < 0)
        dib.bpp = 24;
    // Only 32-bit bitmaps use BI_BITFIELDS and the 108-byte V4 header.
    dib.bitfields = !icon && dib.bpp == 32;

    dib.rowBytes = (uint64_t(width) * dib.bpp + 31) / 32 * 4;
    dib.maskRow = icon ? (uint64_t(width) + 31) / 32 * 4 : 0;
    dib.pixelBytes = (dib.rowBytes + dib.maskRow) * height;
    // The total must fit the header's 32-bit size field with room left for the header and table.
    if (dib.pixelBytes > 0xFFFFFFFFu - 1024)
        return std::nullopt;
    dib.headerSize = dib.bitfields ? 108 : 40;
    // Palette depths always write a full table: 8 bits gives 256 entries, or 1024 bytes.
    dib.colours = dib.bpp <= 8 ? (1u << dib.bpp) : 0;
    return dib;
}

bool WriteDib(const CxImage& image, const DibLayout& dib, const ByteSink& sink)
{
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    std::vector<uint8_t> head;
    head.reserve(size_t(dib.PixelOffset()));
    AppendLe32(head, dib.headerSize);
    AppendLe32(head, width);
    // An icon's stored height counts the pixels and the mask, as DecodeDib expects.
    AppendLe32(head, dib.icon ? height * 2 : height);
    AppendLe16(head, 1);
    AppendLe16(head, dib.bpp);
    AppendLe32(head, dib.bitfields ? BI_BITFIELDS : BI_RGB);
    AppendLe32(head, uint32_t(dib.pixelBytes));
    // Icons write 0 for their resolution.
    AppendLe32(head, dib.icon ? 0 : uint32_t(PelsPerMeterFromDpi(image.GetXDPI())));
    AppendLe32(head, dib.icon ? 0 : uint32_t(PelsPerMeterFromDpi(image.GetYDPI())));
    AppendLe32(head, 0); // colours used: the full table
    AppendLe32(head, 0);
    if (dib.bitfields) {
        AppendLe32(head, 0x00FF0000);
        AppendLe32(head, 0x0000FF00);
        AppendLe32(head, 0x000000FF);
        AppendLe32(head, 0xFF000000);
        AppendLe32(head, 0x73524742);        // LCS_sRGB
        // The V4 header adds up as 40 + 16 mask bytes + 4 colour space + 36 endpoint bytes + 12
        // gamma bytes = 108.
        head.insert(head.end(), 36 + 12, 0); // end points, gamma
    }
    for (uint32_t i = 0; i < dib.colours; ++i) {
        const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
        head.insert(head.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed, 0});
    }
    if (!sink(head.data(), head.size()))
        return false;

    // A row at a time: the pixels, then an icon's mask.
    std::vector<uint8_t> row(size_t(std::max(dib.rowBytes, dib.maskRow)));
    for (uint32_t r = 0; r < height; ++r) {
        std::fill(row.begin(), row.end(), 0);
        FillPixelRow(image, dib, r, row.data());
        if (!sink(row.data(), size_t(dib.rowBytes)))
            return false;
    }
    // The mask rows come only after all the pixel rows, as the icon layout requires.
    for (uint32_t r = 0; r < height && dib.icon; ++r) {
        std::fill(row.begin(), row.end(), 0);
        FillMaskRow(image, dib, r, row.data());
        if (!sink(row.data(), size_t(dib.maskRow)))
            return false;
    }
    return true;
}

bool EncodeDib(const CxImage& image, DibKind kind, std::vector<uint8_t>& out)
{
    const std::optional<DibLayout> dib = PlanDib(image, kind);
    if (!dib)
        return false;
    // Reserving Bytes() up front lets the sink's appends avoid reallocating.
    out.reserve(out.size() + size_t(dib->Bytes()));
    return WriteDib(image, *dib, [&out](const uint8_t* data, size_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    });
}

// Sun raster: a 32-byte big-endian header, an optional colour map (all reds,
// then all greens, then all blues), then rows padded to 16 bits, either raw or
// run-length encoded with the escape byte 0x80.
#include <cstring>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/image_bytes.h"

namespace {

// Reads and writes Sun raster images, whose header fields sit at fixed 4-byte offsets. probe
// matches the first four bytes against kMagic. decode checks the header, builds a palette from an
// equal-RGB colour map, expands run-length bodies into a buffer, and then copies or reorders rows
// into a new image. peekDecodeBytes estimates this memory ahead of time. encode writes only
// uncompressed standard rows, at 1, 8 or 24 bits per pixel.
constexpr uint32_t kMagic = 0x59a66a95;
constexpr uint32_t kHeaderSize = 32;

enum : uint32_t { RT_OLD = 0, RT_STANDARD = 1, RT_BYTE_ENCODED = 2, RT_FORMAT_RGB = 3 };
enum : uint32_t { RMT_NONE = 0, RMT_EQUAL_RGB = 1, RMT_RAW = 2 };

// Expands run-length data into out; false when the input ends first.
bool Unpack(const uint8_t* p, const uint8_t* end, uint8_t* out, size_t want)
{
    // Each byte other than 0x80 is a literal, 0x80 0 is a literal 0x80, and 0x80 n v is n + 1
    // copies of v, so 0x80 4 7 gives five 7s.
    size_t n = 0;
    while (n < want) {
        if (p >= end)
            return false;
        const uint8_t b = *p++;
        if (b != 0x80) {
            out[n++] = b;
            continue;
        }
        if (p >= end)
            return false;
        const uint32_t count = *p++;
        if (count == 0) {
            out[n++] = 0x80;
            continue;
        }
        if (p >= end)
            return false;
        const uint8_t value = *p++;
        // The run is clipped to the room left, so output never passes want.
        const size_t run = count + 1 < want - n ? count + 1 : want - n;
        std::memset(out + n, value, run);
        n += run;
    }
    return true;
}

class RasFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_RAS; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        return size >= kHeaderSize && Be32(data) == kMagic;
    }

    // A run-length file is unpacked whole before the image is made.
    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        if (!probe(d, size))
            return false;
        const uint32_t width = Be32(d + 4), height = Be32(d + 8), depth = Be32(d + 12);
        // Sizes beyond the kit's limits report 0 bytes but still count as this format.
        if (!KitCanHold(width, height) || depth > 32) {
            *bytes = 0;
            return true;
        }
        // Adds the buffer that decode allocates for unpacking: width 100 at depth 8 gives (800 +
        // 15) / 16 * 2 = 100 bytes per row.
        const uint64_t unpacked =
            Be32(d + 20) == RT_BYTE_ENCODED ? (uint64_t(width) * depth + 15) / 16 * 2 * height : 0;
        *bytes = unpacked + ImageBytes(width, height, depth <= 8 ? depth : 24);
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        if (!probe(data, size))
            return false;
        const uint32_t width = Be32(data + 4), height = Be32(data + 8), depth = Be32(data + 12);
        const uint32_t type = Be32(data + 20), mapType = Be32(data + 24);
        const uint32_t mapLength = Be32(data + 28);
        if (width == 0 || height == 0 || width > CxImage::kMaxSide || height > CxImage::kMaxSide ||
            uint64_t(width) * height > CxImage::kMaxPixels)
            return false;
        if (depth != 1 && depth != 8 && depth != 24 && depth != 32)
            return false;
        // probe guarantees size is at least 32, so the subtraction cannot wrap and the colour map
        // lies inside the buffer.
        if (type > RT_FORMAT_RGB || mapType > RMT_RAW || mapLength > size - kHeaderSize)
            return false;

        const uint8_t* map = data + kHeaderSize;
        RGBQUAD palette[256]{};
        uint32_t colours = 0;
        if (mapType == RMT_EQUAL_RGB && mapLength > 0) {
            // The map is three planes of colours bytes each, so 768 bytes give 256 entries. Each
            // entry's blue comes from the third plane and its red from the first.
            colours = mapLength / 3;
            // A depth-8 image allows up to 256 entries and depth 1 up to 2.
            if (colours > 256 || (depth <= 8 && colours > (1u << depth)))
                return false;
            for (uint32_t i = 0; i < colours; ++i)
                palette[i] = {map[2 * colours + i], map[colours + i], map[i], 0};
        }
        const uint8_t* body = map + mapLength;
        const uint8_t* end = data + size;

        // Rows are padded to an even number of bytes.
        const uint64_t rowBytes = (uint64_t(width) * depth + 15) / 16 * 2;
        const uint64_t total = rowBytes * height;
        std::vector<uint8_t> unpacked;
        const uint8_t* pixels = body;
        // 86 is 256 / 3 rounded up, the most output that one input byte can yield.
        if (type == RT_BYTE_ENCODED) {
            // A run of three bytes makes at most 256: anything more could
            // not come out of what is left of the file.
            if (total > uint64_t(end - body) * 86)
                return false;
            unpacked.resize(size_t(total));
            if (!Unpack(body, end, unpacked.data(), unpacked.size()))
                return false;
            pixels = unpacked.data();
        } else if (total > uint64_t(end - body)) {
            return false;
        }

        CxImage out;
        if (!out.Create(width, height, depth <= 8 ? depth : 24, CXIMAGE_FORMAT_RAS))
            return false;
        if (depth == 1) {
            // Without a colour map a set bit is black.
            static const RGBQUAD kWhiteBlack[2] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
            // A map with two entries supplies the two bitmap colours.
            out.SetPalette(colours >= 2 ? palette : kWhiteBlack, 2);
        } else if (depth == 8 && colours > 0) {
            out.SetPalette(palette, colours);
        }
        const bool rgbOrder = type == RT_FORMAT_RGB;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* src = pixels + rowBytes * y;
            uint8_t* dst = out.ScanLine(y);
            if (depth <= 8) {
                std::memcpy(dst, src, out.GetEffWidth());
                continue;
            }
            const uint32_t step = depth / 8;
            // 32-bit pixels lead with a pad byte.
            const uint32_t skip = depth == 32 ? 1 : 0;
            for (uint32_t x = 0; x < width; ++x, src += step) {
                const uint8_t* px = src + skip;
                // Standard rows hold blue, green, red like the image's scan lines; RT_FORMAT_RGB
                // rows hold red first and are swapped.
                dst[x * 3] = rgbOrder ? px[2] : px[0];
                dst[x * 3 + 1] = px[1];
                dst[x * 3 + 2] = rgbOrder ? px[0] : px[2];
            }
        }
        image.Transfer(out);
        image.SetNumFrames(1);
        return true;
    }

    bool canWrite() const override { return true; }

    // Black-and-white 1-bit images are written as 1-bit without a colour map
    // (a set bit black); other palette images as 8-bit with their colour map,
    // since readers disagree on how a 1-bit colour map is indexed; 24-bit as
    // 24-bit BGR. Alpha has no place in the format.
    bool encode(const CxImage& image, FILE* file) const override
    {
        const uint32_t w = image.GetWidth(), h = image.GetHeight();
        // Holds which palette entry is pure black when a 1-bit palette is exactly black and white,
        // and -1 otherwise.
        int blackIndex = -1;
        if (image.GetBpp() == 1) {
            const RGBQUAD c0 = image.GetPaletteColor(0), c1 = image.GetPaletteColor(1);
            const auto is = [](const RGBQUAD& c, uint8_t v) {
                return c.rgbRed == v && c.rgbGreen == v && c.rgbBlue == v;
            };
            if (is(c0, 0) && is(c1, 255))
                blackIndex = 0;
            else if (is(c0, 255) && is(c1, 0))
                blackIndex = 1;
        }
        const uint32_t depth = blackIndex >= 0 ? 1 : image.GetBpp() == 24 ? 24 : 8;
        const uint32_t colours = depth == 8 ? 256 : 0;
        // For example, w 10 at depth 1 gives (10 + 15) / 16 * 2 = 2 bytes.
        const uint32_t rowBytes = (w * depth + 15) / 16 * 2;
        uint8_t header[kHeaderSize];
        StoreBe32(header, kMagic);
        StoreBe32(header + 4, w);
        StoreBe32(header + 8, h);
        StoreBe32(header + 12, depth);
        // The length field is the size of the body in bytes.
        StoreBe32(header + 16, rowBytes * h);
        StoreBe32(header + 20, RT_STANDARD);
        StoreBe32(header + 24, colours ? RMT_EQUAL_RGB : RMT_NONE);
        StoreBe32(header + 28, colours * 3);
        if (!WriteBytes(file, header, kHeaderSize))
            return false;
        if (colours) {
            // Entries stay zero where the image has fewer than 256 colours.
            std::vector<uint8_t> map(colours * 3, 0);
            const uint32_t have = image.GetNumColors();
            for (uint32_t i = 0; i < colours && i < have; ++i) {
                const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
                map[i] = c.rgbRed;
                map[colours + i] = c.rgbGreen;
                map[2 * colours + i] = c.rgbBlue;
            }
            if (!WriteBytes(file, map))
                return false;
        }
        std::vector<uint8_t> row(rowBytes, 0);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* src = image.ScanLine(y);
            // Palette images of other depths are widened to one index byte per pixel.
            if (depth == 8 && image.GetBpp() != 8) {
                for (uint32_t x = 0; x < w; ++x)
                    row[x] = image.PixelIndexTop(x, y);
            } else if (blackIndex == 0) {
                // With black at index 0 the bits are inverted, so a set bit means black, as decode
                // assumes when there is no map.
                for (uint32_t i = 0; i < image.GetEffWidth(); ++i)
                    row[i] = uint8_t(~src[i]);
            } else {
                std::memcpy(row.data(), src, image.GetEffWidth());
            }
            if (!WriteBytes(file, row.data(), rowBytes))
                return false;
        }
        return true;
    }
};

} // namespace

// Returns one shared stateless instance, built on first use.
const ImageCodec& RasCodec()
{
    static const RasFormat codec;
    return codec;
}

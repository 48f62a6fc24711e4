// PBM, PGM and PPM (Netpbm): P1-P3 as text, P4-P6 binary.
#include <cstring>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/image_bytes.h"
#include "engine/kit/luma.h"

namespace {

// Reads and writes Netpbm images through the ImageCodec interface, with a Cursor walking the raw
// bytes of a header that may hold white space and comments. probe checks the two-character magic,
// peekDecodeBytes reads only width and height to estimate memory, and decode parses width, height
// and (except for bitmaps) maxval, checks that the body is long enough, creates the image and
// hands it to one of four readers chosen by kind. Samples are rescaled from 0..maxval to 0..255,
// and bitmap bits are flipped to fit the image's palette. encode writes 1-bit images as P4, grey
// palette images as P5 and the rest as P6 with maxval 255.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;

    // Counts bytes still unread, assuming p has not moved past end.
    size_t left() const { return size_t(end - p); }
};

// Matches the six ASCII white-space characters, used between header fields and, in probe, right
// after the magic.
bool IsSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and "#" comments, which run to the end of the line.
void SkipFiller(Cursor& c)
{
    while (c.p < c.end) {
        if (IsSpace(*c.p)) {
            ++c.p;
        } else if (*c.p == '#') {
            // A comment stops before its line ending, which the outer loop then consumes as white
            // space.
            while (c.p < c.end && *c.p != '\n' && *c.p != '\r')
                ++c.p;
        } else {
            break;
        }
    }
}

// Parses one unsigned decimal after skipping filler, failing when there are no digits or the value
// passes limit. The check runs after each digit in 64 bits, so a long digit string stops as soon
// as it exceeds limit instead of overflowing. The cursor is left on the first non-digit, so the
// separator after the number is not consumed.
bool ReadNumber(Cursor& c, uint32_t limit, uint32_t* value)
{
    SkipFiller(c);
    if (c.p >= c.end || *c.p < '0' || *c.p > '9')
        return false;
    uint64_t v = 0;
    while (c.p < c.end && *c.p >= '0' && *c.p <= '9') {
        v = v * 10 + uint32_t(*c.p - '0');
        if (v > limit)
            return false;
        ++c.p;
    }
    *value = uint32_t(v);
    return true;
}

// Brings a sample of 0..maxval to 0..255; values above maxval count as maxval.
uint8_t Scale(uint32_t v, uint32_t maxval)
{
    if (v >= maxval)
        return 255;
    // Rounds to nearest: with maxval 15, v 7 gives (1785 + 7) / 15 = 119. Since v is below maxval,
    // which is at most 65535, v * 255 fits in 32 bits.
    return uint8_t((v * 255 + maxval / 2) / maxval);
}

class PnmFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_PNM; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        // Needs 'P', a digit from 1 to 6, then a separator, so 'P7' or a magic glued to a number
        // is rejected.
        return size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
               (IsSpace(data[2]) || data[2] == '#');
    }

    // Estimates memory from width and height alone, reporting 0 bytes when KitCanHold rejects the
    // size; a zero side still returns true, leaving decode to reject it.
    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        if (!probe(d, size))
            return false;
        const int kind = d[1] - '0';
        Cursor c{d + 2, d + size};
        uint32_t width = 0, height = 0;
        if (!ReadNumber(c, CxImage::kMaxSide, &width) || !ReadNumber(c, CxImage::kMaxSide, &height))
            return false;
        const bool bitmap = kind == 1 || kind == 4;
        // P1 and P4 map to 1 bit, P3 and P6 to 24, P2 and P5 to 8, matching the depth decode
        // creates.
        const uint32_t bpp = bitmap ? 1 : (kind == 3 || kind == 6) ? 24 : 8;
        *bytes = KitCanHold(width, height) ? ImageBytes(width, height, bpp) : 0;
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        if (!probe(data, size))
            return false;
        const int kind = data[1] - '0';
        Cursor c{data + 2, data + size};
        // maxval starts at 1 so that bitmaps, which carry no maxval, still hold a valid value.
        uint32_t width = 0, height = 0, maxval = 1;
        if (!ReadNumber(c, CxImage::kMaxSide, &width) ||
            !ReadNumber(c, CxImage::kMaxSide, &height) || width == 0 || height == 0)
            return false;
        const bool bitmap = kind == 1 || kind == 4;
        // Only grey and colour maps carry a maxval; 0 is refused because Scale divides by it.
        if (!bitmap && (!ReadNumber(c, 65535, &maxval) || maxval == 0))
            return false;
        // The product is taken in 64 bits so it cannot wrap before the comparison.
        if (uint64_t(width) * height > CxImage::kMaxPixels)
            return false;
        const bool binary = kind >= 4;
        const uint32_t channels = (kind == 3 || kind == 6) ? 3 : 1;
        const uint64_t samples = uint64_t(width) * height * channels;
        if (binary) {
            // Exactly one white-space character ends the header.
            if (c.p >= c.end || !IsSpace(*c.p))
                return false;
            // Consumes the separator so the cursor sits on the first sample byte.
            ++c.p;
            // P4 rows are whole bytes, so a width of 10 takes 2 bytes per row; with maxval above
            // 255 each sample takes two bytes.
            const uint64_t bytes =
                bitmap ? uint64_t((width + 7) / 8) * height : samples * (maxval > 255 ? 2 : 1);
            // Because the length is checked here, the raw readers index c.p without bounds tests.
            if (bytes > c.left())
                return false;
        } else if (samples > c.left()) {
            // Every text sample takes at least one character.
            return false;
        }

        CxImage out;
        if (!out.Create(width, height, bitmap ? 1 : (channels == 1 ? 8 : 24), CXIMAGE_FORMAT_PNM))
            return false;
        bool ok = false;
        if (kind == 4)
            ok = ReadRawBitmap(c, out);
        else if (kind == 1)
            ok = ReadTextBitmap(c, out);
        else if (binary)
            ok = ReadRawSamples(c, maxval, channels, out);
        else
            ok = ReadTextSamples(c, maxval, channels, out);
        if (!ok)
            return false;
        // The caller's image changes only after a complete read, so a failed decode leaves it
        // untouched.
        image.Transfer(out);
        image.SetNumFrames(1);
        return true;
    }

    bool canWrite() const override { return true; }

    bool encode(const CxImage& image, FILE* file) const override
    {
        const uint32_t w = image.GetWidth(), h = image.GetHeight();
        const uint32_t bpp = image.GetBpp();
        if (bpp == 1)
            return WriteBitmap(image, file);
        // Images of 8 bits or fewer count as grey only when every palette entry has equal red,
        // green and blue; one coloured entry forces P6.
        bool grey = bpp <= 8;
        for (uint32_t i = 0; grey && i < image.GetNumColors(); ++i) {
            const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
            grey = c.rgbRed == c.rgbGreen && c.rgbGreen == c.rgbBlue;
        }
        const uint32_t channels = grey ? 1 : 3;
        // maxval is written as 255, so each sample is one byte.
        if (std::fprintf(file, "P%c\n%u %u\n255\n", grey ? '5' : '6', w, h) < 0)
            return false;
        std::vector<uint8_t> row(size_t(w) * channels);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* src = image.ScanLine(y);
            if (grey) {
                for (uint32_t x = 0; x < w; ++x)
                    row[x] = image.GetPaletteColor(image.PixelIndexTop(x, y)).rgbRed;
            } else if (bpp == 24) {
                for (uint32_t x = 0; x < w; ++x) {
                    // Scan lines hold blue, green, red, while PPM wants red first.
                    row[x * 3] = src[x * 3 + 2];
                    row[x * 3 + 1] = src[x * 3 + 1];
                    row[x * 3 + 2] = src[x * 3];
                }
            } else {
                for (uint32_t x = 0; x < w; ++x) {
                    // Palette images with coloured entries are expanded through the palette.
                    const RGBQUAD c = image.GetPaletteColor(image.PixelIndexTop(x, y));
                    row[x * 3] = c.rgbRed;
                    row[x * 3 + 1] = c.rgbGreen;
                    row[x * 3 + 2] = c.rgbBlue;
                }
            }
            if (!WriteBytes(file, row))
                return false;
        }
        return true;
    }

private:
    // PBM: 1 is black; the image keeps the grey palette (index 0 black), so bits flip.
    static bool ReadRawBitmap(Cursor& c, CxImage& out)
    {
        const uint32_t stride = out.GetEffWidth();
        for (uint32_t y = 0; y < out.GetHeight(); ++y) {
            uint8_t* row = out.ScanLine(y);
            for (uint32_t i = 0; i < stride; ++i)
                row[i] = uint8_t(~c.p[i]);
            c.p += stride;
        }
        return true;
    }

    // Reads one '0' or '1' per pixel in row order, with the same flip as the raw reader.
    static bool ReadTextBitmap(Cursor& c, CxImage& out)
    {
        for (uint32_t y = 0; y < out.GetHeight(); ++y)
            for (uint32_t x = 0; x < out.GetWidth(); ++x) {
                // Digits may be packed with no separators, because each bit is one character.
                SkipFiller(c);
                if (c.p >= c.end || (*c.p != '0' && *c.p != '1'))
                    return false;
                out.SetPixelIndexTop(x, y, *c.p == '0' ? 1 : 0);
                ++c.p;
            }
        return true;
    }

    // Writes one pixel into a scan line, reversing RGB to BGR for colour.
    static void Store(CxImage& out, uint32_t channels, uint32_t x, uint32_t y, const uint8_t* v)
    {
        uint8_t* row = out.ScanLine(y);
        if (channels == 1) {
            row[x] = v[0];
        } else {
            row[x * 3] = v[2];
            row[x * 3 + 1] = v[1];
            row[x * 3 + 2] = v[0];
        }
    }

    static bool ReadRawSamples(Cursor& c, uint32_t maxval, uint32_t channels, CxImage& out)
    {
        const uint32_t w = out.GetWidth();
        // Fast path: 8-bit grey with maxval 255 needs no scaling, so rows are copied as they are.
        if (maxval == 255 && channels == 1) {
            for (uint32_t y = 0; y < out.GetHeight(); ++y, c.p += w)
                std::memcpy(out.ScanLine(y), c.p, w);
            return true;
        }
        const bool wide = maxval > 255;
        uint8_t lut[256];
        // For one-byte samples, a 256-entry table of Scale results replaces a division per sample.
        if (!wide)
            for (uint32_t v = 0; v < 256; ++v)
                lut[v] = Scale(v, maxval);
        for (uint32_t y = 0; y < out.GetHeight(); ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t v[3];
                for (uint32_t k = 0; k < channels; ++k) {
                    if (wide) {
                        // Two-byte samples are big-endian, most significant byte first.
                        v[k] = Scale(uint32_t(c.p[0]) << 8 | c.p[1], maxval);
                        c.p += 2;
                    } else {
                        v[k] = lut[*c.p++];
                    }
                }
                Store(out, channels, x, y, v);
            }
        return true;
    }

    static bool ReadTextSamples(Cursor& c, uint32_t maxval, uint32_t channels, CxImage& out)
    {
        for (uint32_t y = 0; y < out.GetHeight(); ++y)
            for (uint32_t x = 0; x < out.GetWidth(); ++x) {
                uint8_t v[3];
                for (uint32_t k = 0; k < channels; ++k) {
                    uint32_t n = 0;
                    // Text samples accept any value up to 65535, and Scale clamps those above
                    // maxval to 255.
                    if (!ReadNumber(c, 65535, &n))
                        return false;
                    v[k] = Scale(n, maxval);
                }
                Store(out, channels, x, y, v);
            }
        return true;
    }

    // P4: a set bit is a dark pixel, whatever the two palette colours are.
    static bool WriteBitmap(const CxImage& image, FILE* file)
    {
        const uint32_t w = image.GetWidth(), h = image.GetHeight();
        if (std::fprintf(file, "P4\n%u %u\n", w, h) < 0)
            return false;
        // A palette colour counts as dark when its luma is below 128.
        const bool dark0 = Luma(image.GetPaletteColor(0)) < 128;
        const bool dark1 = Luma(image.GetPaletteColor(1)) < 128;
        const uint32_t stride = image.GetEffWidth();
        // Masks the padding bits of the last byte: with w 10, (8 - 2) % 8 = 6 and uint8_t(0xFF <<
        // 6) = 0xC0, so only the two real pixels remain. With w a multiple of 8 the shift is 0 and
        // nothing is masked.
        const uint8_t tail = uint8_t(0xFF << ((8 - w % 8) % 8));
        std::vector<uint8_t> row(stride);
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* src = image.ScanLine(y);
            // An output bit is set when the index it holds names a dark colour. Index-1 bits pass
            // through if colour 1 is dark, and index-0 bits are inverted in if colour 0 is dark;
            // if both colours are dark every bit is set, and if both are light none are.
            for (uint32_t i = 0; i < stride; ++i) {
                const uint8_t ones = dark1 ? src[i] : 0;
                const uint8_t zeros = dark0 ? uint8_t(~src[i]) : 0;
                row[i] = ones | zeros;
            }
            row[stride - 1] &= tail;
            if (!WriteBytes(file, row.data(), stride))
                return false;
        }
        return true;
    }
};

} // namespace

// Returns one shared stateless instance, built on first use.
const ImageCodec& PnmCodec()
{
    static const PnmFormat codec;
    return codec;
}

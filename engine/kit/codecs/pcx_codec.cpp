/*
 * Reads and writes PCX images for the image model. ParseHeader checks and unpacks the 128-byte
 * header for probe, peekDecodeBytes and decode. decode sizes the model, takes the palette from the
 * header or from the VGA block at the file's end, then pulls each scan line (all planes together)
 * through one LineReader, whose RLE state carries over between lines, and spreads the planes into
 * BGR, alpha or indices. encode picks a plane layout from the bit depth, writes the header, then
 * each line made planar and packed by AppendRle, then the VGA palette for 8-bit images.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/kit/codecs/alpha_plane.h"
#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/image_bytes.h"

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kVgaPaletteSize = 769; // 0x0C and 256 RGB triples
constexpr uint8_t kVgaPaletteMark = 0x0C;

// width and height are inclusive extents plus one, so xmin 0 and xmax 639 give 640; 32 bits hold
// the largest, 65536.
struct Header {
    uint8_t version, encoding, bitsPerPixel, planes;
    uint32_t width, height;
    uint16_t bytesPerLine, hdpi, vdpi;
};

// The only bits/planes pairs accepted. 1-bit with 2 to 4 planes is read as planar indices, and
// 8-bit with 3 or 4 planes is read as colour, the fourth plane as alpha.
bool ValidLayout(uint8_t bits, uint8_t planes)
{
    switch (bits) {
    case 1:
        return planes >= 1 && planes <= 4;
    case 2:
    case 4:
        return planes == 1;
    case 8:
        return planes == 1 || planes == 3 || planes == 4;
    default:
        return false;
    }
}

// size must exceed 128, so at least one body byte follows the header. Fields read: 1 version, 2
// encoding (0 or 1), 3 bits, 4 to 11 window, 12 to 15 dpi, 65 planes, 66 bytes per line.
bool ParseHeader(const uint8_t* d, size_t size, Header* h)
{
    if (size <= kHeaderSize || d[0] != 0x0A)
        return false;
    const uint8_t version = d[1];
    if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5)
        return false;
    const uint16_t xmin = Le16(d + 4), ymin = Le16(d + 6), xmax = Le16(d + 8), ymax = Le16(d + 10);
    if (xmax < xmin || ymax < ymin || d[2] > 1 || !ValidLayout(d[3], d[65]))
        return false;
    *h = Header{version,
                d[2],
                d[3],
                d[65],
                uint32_t(xmax - xmin) + 1,
                uint32_t(ymax - ymin) + 1,
                Le16(d + 66),
                Le16(d + 12),
                Le16(d + 14)};
    // Each plane of a line holds at least its pixels; some writers give odd counts.
    return h->bytesPerLine >= (uint64_t(h->width) * h->bitsPerPixel + 7) / 8;
}

// Fills one line (all planes) from the RLE stream. Runs may go on into the
// next line, as some writers let them.
class LineReader {
public:
    LineReader(const uint8_t* p, const uint8_t* end, bool rle) : m_p(p), m_end(end), m_rle(rle) {}

    // Writes exactly length bytes, or returns false when the input ends first. A run left from the
    // previous call is spent before new bytes are read. With RLE on, 0xC5 0x7F yields five 0x7F
    // bytes, and 0xC0 sets a zero run that writes nothing; with RLE off every byte is copied
    // literally.
    bool read(uint8_t* line, size_t length)
    {
        size_t i = 0;
        while (i < length) {
            if (m_run > 0) {
                // A run longer than what is left of this line is cut here, and the rest stays in
                // m_run for the next call.
                const size_t n = std::min(m_run, length - i);
                std::memset(line + i, m_value, n);
                m_run -= n;
                i += n;
                continue;
            }
            if (m_p >= m_end)
                return false;
            const uint8_t b = *m_p++;
            if (m_rle && b >= 0xC0) {
                // A run marker as the very last byte has no value byte and counts as truncation.
                if (m_p >= m_end)
                    return false;
                m_run = b & 0x3F;
                m_value = *m_p++;
            } else {
                line[i++] = b;
            }
        }
        return true;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_rle;
    // Bytes of the current run not yet written; kept between read calls.
    size_t m_run = 0;
    uint8_t m_value = 0;
};

// Packs up to 63 equal bytes, the most six count bits hold, as a count byte and a value. A single
// byte is written bare unless it is 0xC0 or above, which would read as a marker: three 0x10 give
// C3 10, and a lone 0xC5 gives C1 C5.
void AppendRle(const uint8_t* line, size_t length, std::vector<uint8_t>& out)
{
    size_t i = 0;
    while (i < length) {
        const uint8_t v = line[i];
        size_t n = 1;
        while (i + n < length && n < 63 && line[i + n] == v)
            ++n;
        if (n > 1 || v >= 0xC0)
            out.push_back(uint8_t(0xC0 | n));
        out.push_back(v);
        i += n;
    }
}

// True only when entry 0 is exactly black and entry 1 exactly white.
bool IsBlackAndWhite(const CxImage& image)
{
    const RGBQUAD black = image.GetPaletteColor(0), white = image.GetPaletteColor(1);
    return !black.rgbRed && !black.rgbGreen && !black.rgbBlue && white.rgbRed == 255 &&
           white.rgbGreen == 255 && white.rgbBlue == 255;
}

class PcxFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_PCX; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        Header h;
        return ParseHeader(data, size, &h);
    }

    // Colour layouts count 24 bits, plus alpha for four planes; all others count 8 bits, at least
    // the 1, 4 or 8 that decode uses.
    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        Header h;
        if (!ParseHeader(d, size, &h))
            return false;
        const bool truecolour = h.bitsPerPixel == 8 && h.planes >= 3;
        *bytes = ImageBytes(h.width, h.height, truecolour ? 24 : 8, h.planes == 4 && truecolour);
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        Header h;
        if (!ParseHeader(data, size, &h))
            return false;
        const uint32_t width = h.width, height = h.height;
        // All planes of one line: 320 bytes per line and 3 planes give 960.
        const size_t lineBytes = size_t(h.bytesPerLine) * h.planes;
        // An RLE byte pair yields at most 63 bytes: refuse a file far too short
        // for its header before allocating.
        const uint64_t body = size - kHeaderSize;
        const uint64_t need = uint64_t(lineBytes) * height;
        // For RLE a body of 2000 bytes covers at most 63000 decoded bytes; without RLE the body
        // must hold every byte.
        if (h.encoding ? body < need / 63 * 2 : body < need)
            return false;
        const bool truecolour = h.bitsPerPixel == 8 && h.planes >= 3;
        // 8 bits in one plane stay 8, 1 bit in one plane stays 1, while 2-bit and 1-bit in 2 to 4
        // planes become 4-bit indices.
        const uint32_t bpp =
            truecolour ? 24
                       : (h.bitsPerPixel == 8 ? 8 : (h.bitsPerPixel == 1 && h.planes == 1 ? 1 : 4));
        if (!image.Create(width, height, bpp))
            return false;
        if (h.planes == 4 && truecolour && !image.AlphaCreate())
            return false;

        RGBQUAD palette[256] = {};
        const uint8_t* end = data + size;
        if (bpp == 8) {
            // The VGA palette is the file's last 769 bytes; it is used only when the file is long
            // enough and the mark is there, and end then stops the reader before it.
            const uint8_t* vga = data + size - kVgaPaletteSize;
            if (size >= kHeaderSize + kVgaPaletteSize && vga[0] == kVgaPaletteMark) {
                for (size_t i = 0; i < 256; ++i)
                    palette[i] = {vga[1 + i * 3 + 2], vga[1 + i * 3 + 1], vga[1 + i * 3], 0};
                image.SetPalette(palette, 256);
                end = vga;
            } // else the grey ramp of Create
        } else if (bpp <= 4) {
            // The header palette is 16 RGB triples starting at byte 16.
            for (size_t i = 0; i < 16; ++i)
                palette[i] = {data[16 + i * 3 + 2], data[16 + i * 3 + 1], data[16 + i * 3], 0};
            // Monochrome is black and white whatever the header palette
            // holds; writers often leave it empty.
            if (bpp == 1) {
                palette[0] = {0, 0, 0, 0};
                palette[1] = {255, 255, 255, 0};
            }
            image.SetPalette(palette, 16);
        }

        std::vector<uint8_t> line(lineBytes);
        LineReader reader(data + kHeaderSize, end, h.encoding == 1);
        const size_t bpl = h.bytesPerLine;
        for (uint32_t y = 0; y < height; ++y) {
            if (!reader.read(line.data(), lineBytes))
                return false; // truncated
            uint8_t* row = image.ScanLine(y);
            // Planes are red, green, blue and alpha, each bpl bytes long; the model row is BGR.
            // With bpl 320 and x 5, blue comes from line[645] and red from line[5].
            if (truecolour) {
                uint8_t* alpha = h.planes == 4 ? image.AlphaLine(y) : nullptr;
                for (uint32_t x = 0; x < width; ++x) {
                    row[x * 3] = line[2 * bpl + x];
                    row[x * 3 + 1] = line[bpl + x];
                    row[x * 3 + 2] = line[x];
                    if (alpha)
                        alpha[x] = line[3 * bpl + x];
                }
            } else if (h.planes == 1 && h.bitsPerPixel != 2) {
                // 1, 4 and 8 bits in one plane are laid out as in the image.
                std::memcpy(row, line.data(), image.GetEffWidth());
            } else {
                // Reached by 2-bit single-plane files and 1-bit files with 2 to 4 planes.
                for (uint32_t x = 0; x < width; ++x) {
                    uint8_t index = 0;
                    if (h.bitsPerPixel == 2) {
                        // Four pixels per byte, highest bits first: x 5 reads byte 1 shifted right
                        // by 4.
                        index = (line[x / 4] >> (6 - 2 * (x % 4))) & 3;
                    } else {
                        for (uint32_t p = 0; p < h.planes; ++p)
                            index |= uint8_t(((line[p * bpl + x / 8] >> (7 - x % 8)) & 1) << p);
                    }
                    image.SetPixelIndexTop(x, y, index);
                }
            }
        }
        DropUselessAlpha(image);
        // A zero dpi leaves the model's value as it is.
        if (h.hdpi > 0)
            image.SetXDPI(h.hdpi);
        if (h.vdpi > 0)
            image.SetYDPI(h.vdpi);
        image.SetNumFrames(1);
        return true;
    }

    bool canWrite() const override { return true; }

    // 1-bit in one plane, 4-bit as four 1-bit planes (EGA), 8-bit with the VGA
    // palette at the end, 24-bit as three 8-bit planes; always RLE. PCX has no
    // alpha here: the plane is dropped.
    bool encode(const CxImage& image, FILE* file) const override
    {
        // The header stores width minus one in 16 bits, so 65536 is the largest side that fits.
        if (!image.IsValid() || image.GetWidth() > 0x10000 || image.GetHeight() > 0x10000)
            return false;
        const uint32_t width = image.GetWidth(), height = image.GetHeight();
        // Readers show a 1-bit, 1-plane file black and white: other two-colour
        // palettes go into the 16-colour layout.
        const uint32_t bpp = image.GetBpp() == 1 && !IsBlackAndWhite(image) ? 4 : image.GetBpp();
        // 1 bit in one plane, 4 as 1 bit in four planes, 8 as 8 bits in one plane, 24 as 8 bits in
        // three planes.
        const uint8_t bits = bpp == 8 || bpp == 24 ? 8 : 1;
        const uint8_t planes = bpp == 24 ? 3 : (bpp == 4 ? 4 : 1);
        // Rounded up to even: 13 pixels at 1 bit need 2 bytes, and 3 pixels at 8 bits need 4.
        const size_t bpl =
            ((size_t(width) * bits + 7) / 8 + 1) & ~size_t(1); // even, as readers expect

        // Zero-filled, so the window's xmin and ymin, the reserved bytes and unused palette
        // entries are 0.
        std::vector<uint8_t> out(kHeaderSize, 0);
        uint8_t* h = out.data();
        h[0] = 0x0A;
        h[1] = 5;
        h[2] = 1;
        h[3] = bits;
        auto put16 = [&](size_t at, uint32_t v) {
            out[at] = uint8_t(v);
            out[at + 1] = uint8_t(v >> 8);
        };
        put16(8, width - 1);
        put16(10, height - 1);
        // dpi is clamped to the 16 bits the field holds.
        put16(12, uint32_t(std::min(image.GetXDPI(), 0xFFFF)));
        put16(14, uint32_t(std::min(image.GetYDPI(), 0xFFFF)));
        if (bpp <= 4) {
            for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
                const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
                h[16 + i * 3] = c.rgbRed;
                h[16 + i * 3 + 1] = c.rgbGreen;
                h[16 + i * 3 + 2] = c.rgbBlue;
            }
        }
        h[65] = planes;
        put16(66, uint32_t(bpl));
        // Byte 68 is 2 for a grey 8-bit image and 1 otherwise.
        put16(68, bpp == 8 && image.IsGrayScale() ? 2 : 1);
        // Written as it is made, a line at a time: the file is never held whole.
        if (!WriteBytes(file, out))
            return false;

        std::vector<uint8_t> line(bpl * planes);
        for (uint32_t y = 0; y < height; ++y) {
            // Planar bits are ORed in and padding bytes must stay zero, so each line starts
            // cleared.
            std::fill(line.begin(), line.end(), 0);
            const uint8_t* row = image.ScanLine(y);
            if (bpp == 24) {
                for (uint32_t x = 0; x < width; ++x) {
                    line[x] = row[x * 3 + 2];
                    line[bpl + x] = row[x * 3 + 1];
                    line[2 * bpl + x] = row[x * 3];
                }
            } else if (bpp == 4) {
                for (uint32_t x = 0; x < width; ++x) {
                    // Bit p of the index sets the pixel's bit in plane p: x 9 sets mask 0x40 in
                    // byte 1.
                    const uint8_t index = image.PixelIndexTop(x, y);
                    for (uint32_t p = 0; p < 4; ++p)
                        if ((index >> p) & 1)
                            line[p * bpl + x / 8] |= uint8_t(0x80 >> (x % 8));
                }
            } else {
                std::memcpy(line.data(), row, image.GetEffWidth());
            }
            out.clear();
            // The whole line, all planes together, is packed in one call, so a run may span a
            // plane boundary; LineReader reads it back the same way.
            AppendRle(line.data(), line.size(), out);
            if (!WriteBytes(file, out))
                return false;
        }
        if (bpp == 8) {
            // 256 RGB triples follow the mark after the last line, whatever the image's colour
            // count.
            out.assign(1, kVgaPaletteMark);
            for (uint32_t i = 0; i < 256; ++i) {
                const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
                out.insert(out.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
            }
            return WriteBytes(file, out);
        }
        return true;
    }
};

} // namespace

// One stateless instance, built on first call and shared by every caller.
const ImageCodec& PcxCodec()
{
    static const PcxFormat codec;
    return codec;
}

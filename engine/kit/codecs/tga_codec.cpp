/*
 * Reads and writes TGA images for the codec registry. ParseHeader checks the 18-byte header, and
 * the footer when the whole file is at hand, before anything is claimed, because TGA has no
 * signature. probeHead and peekDecodeBytes build on it. decode fills a palette from the colour
 * map, pulls pixels through PixelStream, raw or RLE, and places them by the origin bits. encode
 * writes the header and palette, then each row, packed by AppendRle unless the codec option asks
 * for none, then a footer.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/kit/codecs/alpha_plane.h"
#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/image_bytes.h"

namespace {

constexpr size_t kHeaderSize = 18;
// Two 32-bit offsets (extension area, then developer area) followed by the 18-byte signature, read
// at size-26, size-22 and size-18.
constexpr size_t kFooterSize = 26;
constexpr char kFooterSignature[18] = "TRUEVISION-XFILE."; // with its terminating zero
// ParseHeader needs this many bytes before the footer and the area's own 16-bit size field at
// least this large; byte 494 holds the attributes type.
constexpr size_t kExtensionAreaSize = 495;

// Codec option values of format 7.
constexpr uint32_t kOptionUncompressed = 1;

// kRle is a bit ORed onto a kind: type 9 is RLE colour-mapped, 10 RLE true colour, 11 RLE grey.
enum : uint8_t {
    kColourMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kRle = 8,
};

// Widens a 5-bit level with rounding: 31 gives (7905+15)/31 = 255, 16 gives 4095/31 = 132, 0 stays
// 0.
uint8_t Scale5(uint32_t v)
{
    return uint8_t((v * 255 + 15) / 31);
}

struct Header {
    uint8_t idLength, mapType, type;
    uint16_t mapFirst, mapLength;
    uint8_t mapBits;
    uint16_t width, height;
    uint8_t depth, descriptor;
    size_t mapOffset, pixelOffset;
    int attributesType; // from the TGA 2.0 extension area; -1 without one
};

// TGA has no signature, so the header must make sense as a whole before we
// claim a file: detection tries us after the formats that have one. `d` holds
// the first `size` bytes of a file of `fileBytes`; its footer is checked when
// they are the whole file.
bool ParseHeader(const uint8_t* d, size_t size, Header* h, uint64_t fileBytes)
{
    if (size < kHeaderSize)
        return false;
    *h = Header{d[0],         d[1],  d[2],  Le16(d + 3), Le16(d + 5), d[7], Le16(d + 12),
                Le16(d + 14), d[16], d[17], 0,           0,           -1};
    // Kind is the type with the RLE bit cleared, so type 10 gives 2.
    const uint8_t kind = h->type & ~kRle;
    const bool validMapBits =
        h->mapBits == 15 || h->mapBits == 16 || h->mapBits == 24 || h->mapBits == 32;
    if (h->type != kind && h->type != (kind | kRle))
        return false;
    // Type 0 (no image data) and any kind beyond 3 are refused here.
    if (kind != kColourMapped && kind != kTrueColour && kind != kGrey)
        return false;
    // Descriptor bits 6 and 7 (interleaving) must be clear, and no more than 8 attribute bits are
    // taken.
    if (h->mapType > 1 || h->width == 0 || h->height == 0 || (h->descriptor & 0xC0) ||
        (h->descriptor & 0x0F) > 8)
        return false;
    // A colour map needs an entry size the reader knows and at least one entry; without a map,
    // both map fields must be zero.
    if (h->mapType == 1 ? (!validMapBits || h->mapLength == 0)
                        : (h->mapFirst != 0 || h->mapLength != 0))
        return false;
    switch (kind) {
    case kColourMapped:
        if (h->mapType != 1 || h->depth != 8)
            return false;
        break;
    case kTrueColour:
        if (h->depth != 15 && h->depth != 16 && h->depth != 24 && h->depth != 32)
            return false;
        break;
    default:
        if (h->depth != 8)
            return false;
        break;
    }
    // The image id follows the header, then the map. Example: no id and 256 entries of 24 bits put
    // the pixels at 18 + 768 = 786.
    h->mapOffset = kHeaderSize + h->idLength;
    h->pixelOffset =
        h->mapOffset + (h->mapType ? size_t(h->mapLength) * ((h->mapBits + 7) / 8) : 0);
    // Pixel data must start inside the file; peekDecodeBytes passes UINT64_MAX so this always
    // holds there.
    if (h->pixelOffset >= fileBytes)
        return false;

    // The signature is compared with its terminating zero, all 18 bytes of it.
    if (size == fileBytes && size >= kHeaderSize + kFooterSize &&
        std::memcmp(d + size - 18, kFooterSignature, sizeof kFooterSignature) == 0) {
        const uint32_t extension = Le32(d + size - kFooterSize);
        const uint32_t developer = Le32(d + size - kFooterSize + 4);
        const size_t footer = size - kFooterSize;
        // A developer area, when named, must lie between the start of the pixels and the footer.
        if (developer != 0 && (developer < h->pixelOffset || developer >= footer))
            return false;
        if (extension != 0) {
            // The extension area must fit wholly before the footer and must announce at least its
            // 495 bytes.
            if (extension < h->pixelOffset || extension > footer ||
                footer - extension < kExtensionAreaSize || Le16(d + extension) < kExtensionAreaSize)
                return false;
            h->attributesType = d[extension + 494];
        }
    }
    return true;
}

// Yields the file's pixels one after the other, through RLE packets if need be.
class PixelStream {
public:
    PixelStream(const uint8_t* p, const uint8_t* end, size_t bytes, bool rle)
        : m_p(p), m_end(end), m_bytes(bytes), m_rle(rle)
    {}

    // Returns the next pixel's bytes, or nullptr once the data runs out. A head byte carries a
    // count of (low 7 bits)+1, so 1 to 128. With bit 7 set, one stored pixel is returned that many
    // times: head 0x83 yields the following pixel 4 times. Packets are followed across row ends,
    // as the stream knows no rows.
    const uint8_t* next()
    {
        if (m_rle && m_left == 0) {
            if (m_p >= m_end)
                return nullptr;
            const uint8_t head = *m_p++;
            m_left = (head & 0x7F) + 1u;
            m_repeat = head & 0x80;
            if (m_repeat && !(m_value = take()))
                return nullptr;
        }
        if (m_rle) {
            --m_left;
            if (m_repeat)
                return m_value;
        }
        return take();
    }

private:
    const uint8_t* take()
    {
        // Refuses a pixel whose bytes would pass the end.
        if (size_t(m_end - m_p) < m_bytes)
            return nullptr;
        const uint8_t* p = m_p;
        m_p += m_bytes;
        return p;
    }

    const uint8_t* m_p;
    const uint8_t* m_end;
    size_t m_bytes;
    bool m_rle;
    // Pixels still owed by the current packet; zero makes the next call read a new head.
    size_t m_left = 0;
    bool m_repeat = false;
    const uint8_t* m_value = nullptr;
};

// A colour of 15/16/24/32 bits as blue, green, red, alpha.
RGBQUAD ReadColour(const uint8_t* p, uint32_t bits)
{
    // 15- and 16-bit colours are little-endian with blue in the low 5 bits and alpha in bit 15.
    // Example: 0x7C00 gives red 255, green 0, blue 0, alpha 0.
    if (bits <= 16) {
        const uint16_t v = Le16(p);
        return {Scale5(v & 31), Scale5((v >> 5) & 31), Scale5((v >> 10) & 31),
                uint8_t((v & 0x8000) ? 255 : 0)};
    }
    return {p[0], p[1], p[2], uint8_t(bits == 32 ? p[3] : 255)};
}

// RLE packets of one row; packets never cross rows.
void AppendRle(const uint8_t* row, size_t count, size_t bytes, std::vector<uint8_t>& out)
{
    // Runs of two or more equal pixels become repeat packets; others become raw packets. Example:
    // A A A B C C gives 0x82 A, 0x00 B, 0x81 C.
    auto same = [&](size_t a, size_t b) {
        return std::memcmp(row + a * bytes, row + b * bytes, bytes) == 0;
    };
    size_t i = 0;
    while (i < count) {
        size_t j = i + 1;
        while (j < count && j - i < 128 && same(i, j))
            ++j;
        if (j - i >= 2) {
            out.push_back(uint8_t(0x80 | (j - i - 1)));
            out.insert(out.end(), row + i * bytes, row + (i + 1) * bytes);
            i = j;
            continue;
        }
        size_t k = i + 1;
        // A raw packet stops where two equal pixels begin, so that pair can open a repeat packet.
        while (k < count && k - i < 128 && !(k + 1 < count && same(k, k + 1)))
            ++k;
        out.push_back(uint8_t(k - i - 1));
        out.insert(out.end(), row + i * bytes, row + k * bytes);
        i = k;
    }
}

class TgaFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_TGA; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        // The buffer is the whole file, so no reader is needed and the footer is checked.
        return probeHead(data, size, {}, size);
    }

    bool probeHead(const uint8_t* head, size_t headSize, const ReadFileAt& /*read*/,
                   uint64_t fileBytes) const override
    {
        Header h;
        if (!ParseHeader(head, headSize, &h, fileBytes))
            return false;
        // Uncompressed pixels must all be there.
        const uint64_t pixels = uint64_t(h.width) * h.height * ((h.depth + 7) / 8);
        // RLE data has no fixed size and passes. pixelOffset < fileBytes was checked, so the
        // subtraction cannot wrap. Example: 100 by 100 at 24 bits needs 30000 bytes after the
        // pixel offset.
        return (h.type & kRle) || fileBytes - h.pixelOffset >= pixels;
    }

    // The head of a large uncompressed file lacks its pixels: the header only.
    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        Header h;
        if (!ParseHeader(d, size, &h, UINT64_MAX))
            return false;
        // True colour of any depth becomes a 24-bit model, the others 8-bit, and the alpha flag
        // follows the attribute bits.
        const bool trueColour = (h.type & ~kRle) == kTrueColour;
        *bytes = ImageBytes(h.width, h.height, trueColour ? 24 : 8, (h.descriptor & 0x0F) > 0);
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        Header h;
        if (!probe(data, size) || !ParseHeader(data, size, &h, size))
            return false;
        const uint32_t width = h.width, height = h.height;
        const size_t bytes = (h.depth + 7) / 8;
        const uint8_t kind = h.type & ~kRle;
        const bool rle = h.type & kRle;
        // Every RLE packet takes a head byte and a pixel for at most 128 pixels:
        // a file too short for the announced size is refused before allocating.
        const uint64_t minimum = (uint64_t(width) * height + 127) / 128 * (1 + bytes);
        if (rle && size - h.pixelOffset < minimum)
            return false;

        // Entries the map does not fill stay black and opaque. Map entries whose index (mapFirst
        // plus position) reaches 256 are dropped.
        RGBQUAD palette[256] = {};
        uint8_t paletteAlpha[256];
        std::fill(std::begin(paletteAlpha), std::end(paletteAlpha), uint8_t(255));
        if (kind == kColourMapped) {
            const size_t entry = (h.mapBits + 7) / 8;
            for (size_t k = 0; k < h.mapLength; ++k) {
                const size_t index = h.mapFirst + k;
                if (index >= 256)
                    break;
                const RGBQUAD c = ReadColour(data + h.mapOffset + k * entry, h.mapBits);
                palette[index] = {c.rgbBlue, c.rgbGreen, c.rgbRed, 0};
                paletteAlpha[index] = c.rgbReserved;
            }
        }

        const uint32_t attributeBits = h.descriptor & 0x0F;
        const uint32_t alphaDepth = kind == kColourMapped ? h.mapBits : h.depth;
        // Alpha needs attribute bits and a 16- or 32-bit depth: that of the map entries for
        // colour-mapped files, of the pixels otherwise. Grey never gets it.
        bool alpha = attributeBits > 0 && (alphaDepth == 16 || alphaDepth == 32) && kind != kGrey;
        // Only attributes types 3 and 4 leave alpha on when an extension area is present.
        if (h.attributesType >= 0 && h.attributesType != 3 && h.attributesType != 4)
            alpha = false; // the extension area says the bits hold no alpha

        if (!image.Create(width, height, kind == kTrueColour ? 24 : 8))
            return false;
        if (kind == kColourMapped)
            image.SetPalette(palette, 256);
        if (alpha && !image.AlphaCreate())
            return false;

        // Descriptor bit 4 reverses columns and bit 5 puts the first stored row at the top; by
        // default the first stored row is the bottom one.
        const bool rightToLeft = h.descriptor & 0x10;
        const bool topDown = h.descriptor & 0x20;
        PixelStream stream(data + h.pixelOffset, data + size, bytes, rle);
        for (uint32_t fy = 0; fy < height; ++fy) {
            const uint32_t y = topDown ? fy : height - 1 - fy;
            uint8_t* row = image.ScanLine(y);
            uint8_t* alphaRow = alpha ? image.AlphaLine(y) : nullptr;
            for (uint32_t fx = 0; fx < width; ++fx) {
                const uint8_t* p = stream.next();
                if (!p)
                    return false; // truncated
                const uint32_t x = rightToLeft ? width - 1 - fx : fx;
                if (kind != kTrueColour) {
                    // Colour-mapped and grey pixels are one index byte; alpha is only set for
                    // colour-mapped files, from the map.
                    row[x] = p[0];
                    if (alphaRow)
                        alphaRow[x] = paletteAlpha[p[0]];
                    continue;
                }
                const RGBQUAD c = ReadColour(p, h.depth);
                row[x * 3] = c.rgbBlue;
                row[x * 3 + 1] = c.rgbGreen;
                row[x * 3 + 2] = c.rgbRed;
                if (alphaRow)
                    alphaRow[x] = c.rgbReserved;
            }
        }
        DropUselessAlpha(image);
        image.SetNumFrames(1);
        return true;
    }

    bool canWrite() const override { return true; }

    // 24-bit, 32-bit with an alpha plane, 8-bit grey for a grey ramp, else
    // 8-bit colour-mapped; RLE unless the codec option asks for none.
    bool encode(const CxImage& image, FILE* file) const override
    {
        // The width and height fields of the header are 16-bit.
        if (!image.IsValid() || image.GetWidth() > 0xFFFF || image.GetHeight() > 0xFFFF)
            return false;
        const uint32_t width = image.GetWidth(), height = image.GetHeight();
        const bool alpha = image.AlphaIsValid();
        // Alpha forces 32 bits even for palette images. Images of 8 bits or fewer without alpha
        // are written as 8-bit indices, read one by one with PixelIndexTop.
        const bool palette = !alpha && image.GetBpp() <= 8;
        const bool grey = palette && image.GetBpp() == 8 && image.IsGrayScale();
        // Any option value but 1, zero included, gives RLE.
        const bool rle = image.GetCodecOption(CXIMAGE_FORMAT_TGA) != kOptionUncompressed;
        const size_t bytes = alpha ? 4 : (palette ? 1 : 3);
        const uint32_t colours = palette && !grey ? image.GetNumColors() : 0;

        // Written as it is made, a row at a time: the file is never held whole.
        std::vector<uint8_t> out;
        out.reserve(kHeaderSize + colours * 3);
        out.push_back(0); // no image id
        out.push_back(colours ? 1 : 0);
        out.push_back(uint8_t((grey      ? kGrey
                               : colours ? kColourMapped
                                         : kTrueColour) |
                              (rle ? kRle : 0)));
        AppendLe16(out, 0);
        AppendLe16(out, colours);
        // Map entries are written as 24 bits, three bytes each.
        out.push_back(colours ? 24 : 0);
        AppendLe16(out, 0);
        AppendLe16(out, 0);
        AppendLe16(out, width);
        AppendLe16(out, height);
        out.push_back(uint8_t(bytes * 8));
        // The value 8 announces 8 attribute bits, which decode reads as alpha at 32 bits.
        out.push_back(alpha ? 8 : 0); // bottom-left origin
        for (uint32_t i = 0; i < colours; ++i) {
            const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
            // Entries are stored blue, green, red.
            out.insert(out.end(), {c.rgbBlue, c.rgbGreen, c.rgbRed});
        }
        if (!WriteBytes(file, out))
            return false;

        std::vector<uint8_t> row(size_t(width) * bytes);
        for (uint32_t r = 0; r < height; ++r) {
            const uint32_t y = height - 1 - r;
            if (palette) {
                for (uint32_t x = 0; x < width; ++x)
                    row[x] = image.PixelIndexTop(x, y);
            } else if (!alpha && image.GetBpp() == 24) {
                // 24-bit rows are already blue, green, red, the order TGA stores.
                std::memcpy(row.data(), image.ScanLine(y), row.size());
            } else {
                for (uint32_t x = 0; x < width; ++x) {
                    const RGBQUAD c = image.PixelColorTop(x, y);
                    uint8_t* p = &row[x * bytes];
                    p[0] = c.rgbBlue;
                    p[1] = c.rgbGreen;
                    p[2] = c.rgbRed;
                    if (alpha)
                        p[3] = c.rgbReserved;
                }
            }
            if (!rle) {
                if (!WriteBytes(file, row))
                    return false;
                continue;
            }
            out.clear();
            AppendRle(row.data(), width, bytes, out);
            if (!WriteBytes(file, out))
                return false;
        }
        // With both area offsets zero and the 18-byte signature after them, the footer takes 26
        // bytes, and ParseHeader reading it back skips both areas.
        out.assign(8, 0); // no extension area, no developer area
        out.insert(out.end(), kFooterSignature, kFooterSignature + sizeof kFooterSignature);
        return WriteBytes(file, out);
    }
};

} // namespace

const ImageCodec& TgaCodec()
{
    // One instance serves every caller.
    static const TgaFormat codec;
    return codec;
}

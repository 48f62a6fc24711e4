// PGX, the one-component format of the JPEG 2000 conformance suite:
// "PG ML|LM [+|-]depth width height" and one line end, then the raw samples
// (1, 2 or 4 bytes each by depth, byte order by ML = big, LM = little endian).
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/image_bytes.h"
#include "engine/kit/luma.h"

namespace {

// Only space and tab; a line end is not blank, so the header stays on one line.
bool IsBlank(uint8_t c)
{
    return c == ' ' || c == '\t';
}

struct Header {
    bool bigEndian = true;
    bool isSigned = false;
    uint32_t depth = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t dataOffset = 0;
};

// Needs at least one digit and fails once the value passes limit, checked per digit in 64 bits so
// it cannot overflow; with limit 32, "33" fails at its second digit. pos moves only on success.
bool ReadNumber(const uint8_t* data, size_t size, size_t* pos, uint32_t limit, uint32_t* value)
{
    size_t i = *pos;
    if (i >= size || data[i] < '0' || data[i] > '9')
        return false;
    uint64_t v = 0;
    while (i < size && data[i] >= '0' && data[i] <= '9') {
        v = v * 10 + uint32_t(data[i] - '0');
        if (v > limit)
            return false;
        ++i;
    }
    *pos = i;
    *value = uint32_t(v);
    return true;
}

void SkipBlanks(const uint8_t* data, size_t size, size_t* pos)
{
    while (*pos < size && IsBlank(data[*pos]))
        ++*pos;
}

bool ParseHeader(const uint8_t* data, size_t size, Header* h)
{
    if (size < 6 || data[0] != 'P' || data[1] != 'G' || !IsBlank(data[2]))
        return false;
    // Starts at the blank already checked at 2.
    size_t i = 2;
    SkipBlanks(data, size, &i);
    if (i + 2 > size)
        return false;
    if (data[i] == 'M' && data[i + 1] == 'L')
        h->bigEndian = true;
    else if (data[i] == 'L' && data[i + 1] == 'M')
        h->bigEndian = false;
    else
        return false;
    i += 2;
    // The sign may stand apart from the depth or be glued to it, or be absent.
    while (i < size && (IsBlank(data[i]) || data[i] == '+' || data[i] == '-')) {
        if (data[i] == '-')
            h->isSigned = true;
        ++i;
    }
    // Depth must be 1 to 32.
    if (!ReadNumber(data, size, &i, 32, &h->depth) || h->depth == 0)
        return false;
    SkipBlanks(data, size, &i);
    if (!ReadNumber(data, size, &i, CxImage::kMaxSide, &h->width))
        return false;
    SkipBlanks(data, size, &i);
    if (!ReadNumber(data, size, &i, CxImage::kMaxSide, &h->height))
        return false;
    SkipBlanks(data, size, &i);
    // A CR is allowed before the LF; the samples start right after the LF.
    if (i < size && data[i] == '\r')
        ++i;
    if (i >= size || data[i] != '\n')
        return false;
    h->dataOffset = i + 1;
    return h->width > 0 && h->height > 0;
}

// Depth 1 to 8 takes 1 byte, 9 to 16 takes 2, 17 to 32 takes 4; depth 12 takes 2.
uint32_t BytesPerSample(uint32_t depth)
{
    return depth <= 8 ? 1 : depth <= 16 ? 2 : 4;
}

class PgxFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_PGX; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        Header h;
        return ParseHeader(data, size, &h);
    }

    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        Header h;
        if (!ParseHeader(d, size, &h))
            return false;
        *bytes = KitCanHold(h.width, h.height) ? ImageBytes(h.width, h.height, 8) : 0;
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        Header h;
        if (!ParseHeader(data, size, &h))
            return false;
        const uint32_t bytes = BytesPerSample(h.depth);
        const uint64_t pixels = uint64_t(h.width) * h.height;
        // dataOffset is at most size, as the LF lies inside the data, so the subtraction cannot
        // wrap.
        if (pixels > CxImage::kMaxPixels || pixels * bytes > size - h.dataOffset)
            return false;
        CxImage out;
        if (!out.Create(h.width, h.height, 8, CXIMAGE_FORMAT_PGX))
            return false;
        const uint8_t* p = data + h.dataOffset;
        // A 64-bit shift keeps depth 32 valid: mask is then 2^32 - 1.
        const uint64_t mask = (uint64_t(1) << h.depth) - 1;
        const uint64_t offset = h.isSigned ? uint64_t(1) << (h.depth - 1) : 0;
        for (uint32_t y = 0; y < h.height; ++y) {
            uint8_t* row = out.ScanLine(y);
            for (uint32_t x = 0; x < h.width; ++x, p += bytes) {
                uint64_t v = 0;
                for (uint32_t k = 0; k < bytes; ++k)
                    v |= uint64_t(p[h.bigEndian ? k : bytes - 1 - k]) << (8 * (bytes - 1 - k));
                // Signed samples are moved up by half the range so that the
                // most negative value is black.
                v = ((v & mask) + offset) & mask;
                // Depths from 8 up keep the top 8 bits, so 12-bit 0xABC gives 0xAB; smaller depths
                // scale with rounding, so 4-bit 7 gives (1785 + 7) / 15 = 119.
                row[x] = h.depth >= 8 ? uint8_t(v >> (h.depth - 8))
                                      : uint8_t((v * 255 + mask / 2) / mask);
            }
        }
        // The finished image is handed over only after every row is filled.
        image.Transfer(out);
        image.SetNumFrames(1);
        return true;
    }

    bool canWrite() const override { return true; }

    // An 8-bit unsigned grey image; colours are written as their luma.
    bool encode(const CxImage& image, FILE* file) const override
    {
        const uint32_t w = image.GetWidth(), h = image.GetHeight();
        // Written as big-endian unsigned 8-bit, one byte per sample, so byte order does not
        // matter.
        if (std::fprintf(file, "PG ML + 8 %u %u\n", w, h) < 0)
            return false;
        std::vector<uint8_t> row(w);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                row[x] = Luma(image.PixelColorTop(x, y));
            }
            if (!WriteBytes(file, row.data(), w))
                return false;
        }
        return true;
    }
};

} // namespace

// One stateless instance, built on first call and shared by every caller.
const ImageCodec& PgxCodec()
{
    static const PgxFormat codec;
    return codec;
}

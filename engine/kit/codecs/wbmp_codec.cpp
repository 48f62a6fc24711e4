// WBMP type 0: type 0, a fixed header byte 0, width and height as multi-byte
// integers (7 bits a byte, high bit = more follows), then rows of bits padded
// to whole bytes, a set bit white.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/image_bytes.h"

namespace {

bool ReadMultiByte(const uint8_t* data, size_t size, size_t* pos, uint32_t* value)
{
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i) {
        if (*pos >= size)
            return false;
        const uint8_t b = data[(*pos)++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            if (v > CxImage::kMaxSide)
                return false;
            *value = uint32_t(v);
            return true;
        }
    }
    return false;
}

void PutMultiByte(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n-- > 0)
        out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t dataOffset = 0;
};

// The format has no signature, so the header must be exact and the file must
// hold every row: `data` is its head, `fileBytes` its whole size.
bool ParseHeader(const uint8_t* data, size_t size, Header* h, uint64_t fileBytes)
{
    if (size < 4 || data[0] != 0 || data[1] != 0)
        return false;
    size_t pos = 2;
    if (!ReadMultiByte(data, size, &pos, &h->width) ||
        !ReadMultiByte(data, size, &pos, &h->height) || h->width == 0 || h->height == 0)
        return false;
    h->dataOffset = pos;
    return fileBytes >= size && uint64_t((h->width + 7) / 8) * h->height <= fileBytes - pos;
}

class WbmpFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_WBMP; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        return probeHead(data, size, {}, size);
    }

    bool probeHead(const uint8_t* head, size_t headSize, const ReadFileAt& /*read*/,
                   uint64_t fileBytes) const override
    {
        Header h;
        return ParseHeader(head, headSize, &h, fileBytes);
    }

    // The head of a large file lacks its rows, so only the sizes are read.
    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        Header h;
        size_t pos = 2;
        if (size < 4 || d[0] != 0 || d[1] != 0 || !ReadMultiByte(d, size, &pos, &h.width) ||
            !ReadMultiByte(d, size, &pos, &h.height))
            return false;
        *bytes = KitCanHold(h.width, h.height) ? ImageBytes(h.width, h.height, 1) : 0;
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        Header h;
        if (!ParseHeader(data, size, &h, size) ||
            uint64_t(h.width) * h.height > CxImage::kMaxPixels)
            return false;
        CxImage out;
        // The grey palette of a new 1-bit image is black, white: bits copy as they are.
        if (!out.Create(h.width, h.height, 1, CXIMAGE_FORMAT_WBMP))
            return false;
        const uint32_t stride = out.GetEffWidth();
        for (uint32_t y = 0; y < h.height; ++y)
            std::memcpy(out.ScanLine(y), data + h.dataOffset + size_t(y) * stride, stride);
        image.Transfer(out);
        image.SetNumFrames(1);
        return true;
    }

    bool canWrite() const override { return true; }

    // A pixel is white when its luma is at least 128 (for 1-bit images this
    // judges the two palette colours); alpha is ignored.
    bool encode(const CxImage& image, FILE* file) const override
    {
        const uint32_t w = image.GetWidth(), h = image.GetHeight();
        std::vector<uint8_t> header{0, 0};
        PutMultiByte(header, w);
        PutMultiByte(header, h);
        if (!WriteBytes(file, header))
            return false;
        const uint32_t stride = (w + 7) / 8;
        std::vector<uint8_t> row(stride);
        for (uint32_t y = 0; y < h; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < w; ++x) {
                const RGBQUAD c = image.PixelColorTop(x, y);
                if (c.rgbRed * 299 + c.rgbGreen * 587 + c.rgbBlue * 114 >= 128 * 1000)
                    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
            if (!WriteBytes(file, row.data(), stride))
                return false;
        }
        return true;
    }
};

} // namespace

const ImageCodec& WbmpCodec()
{
    static const WbmpFormat codec;
    return codec;
}

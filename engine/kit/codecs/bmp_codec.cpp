#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/dib.h"

namespace {

constexpr size_t kFileHeaderSize = 14;

// Windows bitmap: a 14-byte file header ("BM", file size, pixel offset) and a DIB.
class BmpFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_BMP; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        DibHeader header;
        return size >= kFileHeaderSize + 12 && data[0] == 'B' && data[1] == 'M' &&
               ReadDibHeader(data + kFileHeaderSize, size - kFileHeaderSize, &header);
    }

    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        DibHeader h;
        if (!probe(d, size) || !ReadDibHeader(d + kFileHeaderSize, size - kFileHeaderSize, &h))
            return false;
        const uint64_t w = uint64_t(h.width < 0 ? -h.width : h.width);
        const uint64_t rows = uint64_t(h.height < 0 ? -h.height : h.height);
        *bytes = w * rows * 4; // colour and alpha at most
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        if (!probe(data, size))
            return false;
        const uint32_t offBits = Le32(data + 10);
        const uint32_t headerSize = Le32(data + kFileHeaderSize);
        // Writers that leave the pixel offset 0 (or point it into the header)
        // mean "right after the colour table"; one past the end is a broken file.
        if (offBits >= size)
            return false;
        DibDecodeParams params;
        if (offBits >= kFileHeaderSize + headerSize)
            params.pixelOffset = offBits - kFileHeaderSize;
        if (!DecodeDib(data + kFileHeaderSize, size - kFileHeaderSize, params, image))
            return false;
        image.SetNumFrames(1);
        return true;
    }

    bool canWrite() const override { return true; }

    // The file header, then the DIB as it is made: the file is never held whole.
    bool encode(const CxImage& image, FILE* file) const override
    {
        const std::optional<DibLayout> dib = PlanDib(image, DibKind::Bitmap);
        if (!dib || kFileHeaderSize + dib->Bytes() > 0xFFFFFFFFu)
            return false;
        const uint32_t fileSize = uint32_t(kFileHeaderSize + dib->Bytes());
        const uint32_t offBits = uint32_t(kFileHeaderSize + dib->PixelOffset());
        uint8_t head[kFileHeaderSize] = {'B', 'M'};
        for (int i = 0; i < 4; ++i) {
            head[2 + i] = uint8_t(fileSize >> (8 * i));
            head[10 + i] = uint8_t(offBits >> (8 * i));
        }
        return WriteBytes(file, head, sizeof head) &&
               WriteDib(image, *dib, [file](const uint8_t* data, size_t size) {
                   return WriteBytes(file, data, size);
               });
    }
};

} // namespace

const ImageCodec& BmpCodec()
{
    static const BmpFormat codec;
    return codec;
}

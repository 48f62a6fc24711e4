/*
 * Recognises JPEG 2000 files by their opening signature box and passes decoding and encoding to
 * the shared JPEG 2000 routines, each called with true as its third argument; Jp2Codec hands out a
 * single instance, built on first use.
 */
#include <cstring>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/openjpeg_common.h"

namespace {

// The JPEG 2000 signature box that opens every JP2 file.
constexpr uint8_t kSignature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

class Jp2Format final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_JP2; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        return size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        // The signature is checked first, so data without it is refused before the JPEG 2000
        // decoder sees it.
        return probe(data, size) && DecodeJpeg2000(data, size, true, image);
    }

    bool canWrite() const override { return true; }

    bool encode(const CxImage& image, FILE* file) const override
    {
        return EncodeJpeg2000(image, file, true);
    }
};

} // namespace

const ImageCodec& Jp2Codec()
{
    static const Jp2Format codec;
    return codec;
}

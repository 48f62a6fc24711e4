/*
 * Provides the module's real JP2 codec. Probing uses the shared JP2 signature check, and decoding
 * and encoding go to the shared JPEG 2000 routines with the flag set to true.
 */
#include "engine/kit/codecs/module/module_formats.h"
#include "engine/kit/codecs/module/openjpeg_common.h"
#include "engine/kit/codecs/module_codecs.h"

namespace {

class Jp2Format final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_JP2; }

    bool probe(const uint8_t* data, size_t size) const override { return ProbeJp2(data, size); }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        // The signature is checked again before decoding, so data without the JP2 box fails here.
        return probe(data, size) && DecodeJpeg2000(data, size, true, image);
    }

    bool canWrite() const override { return true; }

    bool encode(const CxImage& image, FILE* file) const override
    {
        return EncodeJpeg2000(image, file, true);
    }
};

} // namespace

const ImageCodec& ModuleJp2Codec()
{
    static const Jp2Format codec;
    return codec;
}

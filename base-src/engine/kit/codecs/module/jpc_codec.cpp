/*
 * Provides the module's real JPC codec for bare code streams. It probes for the SOC and SIZ
 * markers and hands decoding and encoding to the shared JPEG 2000 routines with the flag set to
 * false.
 */
#include "engine/kit/codecs/module/module_formats.h"
#include "engine/kit/codecs/module/openjpeg_common.h"
#include "engine/kit/codecs/module_codecs.h"

namespace {

class JpcFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_JPC; }

    // These are the same four bytes that ProbeJpc tests in the kit.
    bool probe(const uint8_t* data, size_t size) const override
    {
        return size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF &&
               data[3] == 0x51;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        return probe(data, size) && DecodeJpeg2000(data, size, false, image);
    }

    bool canWrite() const override { return true; }

    bool encode(const CxImage& image, FILE* file) const override
    {
        // The false flag is the one difference from the JP2 codec's encode call.
        return EncodeJpeg2000(image, file, false);
    }
};

} // namespace

const ImageCodec& ModuleJpcCodec()
{
    static const JpcFormat codec;
    return codec;
}

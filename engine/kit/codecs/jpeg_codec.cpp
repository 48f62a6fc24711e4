#include "engine/kit/codecs/codec.h"

namespace {

// Placeholder until this format's codec is written: reads and writes nothing.
class JpegFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_JPG; }
    bool probe(const uint8_t*, size_t) const override { return false; }
    bool decode(const uint8_t*, size_t, CxImage&) const override { return false; }
};

} // namespace

const ImageCodec& JpegCodec()
{
    static const JpegFormat codec;
    return codec;
}

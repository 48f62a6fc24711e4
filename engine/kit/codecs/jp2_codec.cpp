#include "engine/kit/codecs/codec.h"

namespace {

// Placeholder until this format's codec is written: reads and writes nothing.
class Jp2Format final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_JP2; }
    bool probe(const uint8_t*, size_t) const override { return false; }
    bool decode(const uint8_t*, size_t, CxImage&) const override { return false; }
};

} // namespace

const ImageCodec& Jp2Codec()
{
    static const Jp2Format codec;
    return codec;
}

#include "engine/kit/codecs/codec.h"

namespace {

// Placeholder until this format's codec is written: reads and writes nothing.
class GifFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_GIF; }
    bool probe(const uint8_t*, size_t) const override { return false; }
    bool decode(const uint8_t*, size_t, CxImage&) const override { return false; }
};

} // namespace

const ImageCodec& GifCodec()
{
    static const GifFormat codec;
    return codec;
}

#include "engine/kit/codecs/codec.h"

namespace {

// No public description of the SKA layout exists to build a reader from, so the
// id stays known but no file is ever taken for SKA: loads fail, saves are refused.
class SkaFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_SKA; }
    bool probe(const uint8_t*, size_t) const override { return false; }
    bool decode(const uint8_t*, size_t, CxImage&) const override { return false; }
};

} // namespace

const ImageCodec& SkaCodec()
{
    static const SkaFormat codec;
    return codec;
}

// libFuzzer target for one decoder, chosen at build time by FUZZ_FORMAT.
#include <cstddef>
#include <cstdint>

#include "engine/kit/codecs/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ImageCodec* codec = CodecForFormat(FUZZ_FORMAT);
    if (!codec)
        return 0;
    CxImage image;
    codec->probe(data, size);
    codec->decode(data, size, image);
    // Pages other than the first take other paths in multipage formats.
    CxImage second;
    second.SetFrame(1);
    codec->decode(data, size, second);
    return 0;
}

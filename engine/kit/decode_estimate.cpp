#include <algorithm>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"

uint64_t CxImage::EstimateDecodeBytes(const uint8_t* head, size_t size, uint64_t fileBytes)
{
    const ImageCodec* codec = DetectCodec(head, size);
    uint64_t bytes = 0;
    // The file is read whole before it is decoded.
    if (codec && codec->peekDecodeBytes(head, size, &bytes))
        return fileBytes + bytes;
    // A header that does not tell (or one not read): the formats without a
    // figure seldom expand their files more than this.
    constexpr uint64_t kExpansion = 8;
    constexpr uint64_t kLeast = 16 << 20;
    return std::max(fileBytes * kExpansion, kLeast);
}

#include <algorithm>
#include <vector>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"

std::optional<uint64_t> CxImage::EstimateDecodeBytes(const ReadFileAt& read, uint64_t fileBytes,
                                                     uint32_t imagetype, bool everyPage)
{
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(fileBytes, kProbeHeadBytes)));
    if (head.empty() || !read(0, head.data(), head.size()))
        return std::nullopt;
    // The codecs the load will try, chosen as it chooses them; one tried
    // after another has failed and freed what it took, so the larger counts.
    const CodecChoice choice = ChooseCodecs(head.data(), head.size(), fileBytes, imagetype);
    if (!choice.named && !choice.detected)
        return std::nullopt;
    uint64_t most = 0;
    for (const ImageCodec* codec : {choice.named, choice.detected}) {
        if (!codec)
            continue;
        const std::optional<uint64_t> bytes =
            codec->estimateDecodeBytes(head.data(), head.size(), read, fileBytes, everyPage);
        if (!bytes)
            return std::nullopt;
        most = std::max(most, *bytes);
    }
    return fileBytes + most;
}

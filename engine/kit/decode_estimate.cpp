#include <algorithm>
#include <vector>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/tiff_codec.h"
#include "engine/kit/ximage.h"

std::optional<uint64_t> CxImage::EstimateDecodeBytes(const ReadFileAt& read, uint64_t fileBytes,
                                                     uint32_t imagetype, bool everyPage)
{
    constexpr uint64_t kHeadBytes = 64 * 1024;
    std::vector<uint8_t> head(size_t(std::min(fileBytes, kHeadBytes)));
    if (head.empty() || !read(0, head.data(), head.size()))
        return std::nullopt;
    const auto figure = [&](const ImageCodec& codec) -> std::optional<uint64_t> {
        uint64_t bytes = 0;
        if (codec.formatId() == CXIMAGE_FORMAT_TIF) // its directories usually follow the pages
            return PeekTiffPagesBytes(read, fileBytes, everyPage);
        if (codec.peekDecodeBytes(head.data(), head.size(), &bytes))
            return bytes;
        return std::nullopt;
    };
    // As Load goes: the named format where it takes the bytes, else the one
    // they show. The named codec is asked even when its probe fails: some
    // probes want the whole file, which the head of a large one is not.
    const ImageCodec* named = CodecForFormat(imagetype);
    if (named) {
        if (const std::optional<uint64_t> bytes = figure(*named))
            return fileBytes + *bytes;
        if (named->probe(head.data(), head.size()))
            return std::nullopt;
    }
    const ImageCodec* detected = DetectCodec(head.data(), head.size());
    if (detected && detected != named)
        if (const std::optional<uint64_t> bytes = figure(*detected))
            return fileBytes + *bytes;
    return std::nullopt;
}

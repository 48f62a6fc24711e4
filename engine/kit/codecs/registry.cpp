#include <algorithm>

#include "engine/kit/codecs/codec.h"

namespace {

using Accessor = const ImageCodec& (*)();

// Detection tries the formats in this order: those with strong signatures
// first, the guessers (TGA, WBMP, camera raw) last. SKA has no codec: no
// public description of the format exists to build one from.
constexpr Accessor kCodecs[] = {
    &JpegCodec, &PngCodec, &GifCodec, &TiffCodec, &BmpCodec, &Jp2Codec,
    &JpcCodec,  &MngCodec, &PcxCodec, &RasCodec,  &PnmCodec, &PgxCodec,
    &IcoCodec,  &WmfCodec, &TgaCodec, &WbmpCodec, &RawCodec,
};

} // namespace

const ImageCodec* CodecForFormat(uint32_t formatId)
{
    for (Accessor codec : kCodecs)
        if (codec().formatId() == formatId)
            return &codec();
    return nullptr;
}

CodecChoice ChooseCodecs(const uint8_t* head, size_t headSize, const ReadFileAt& read,
                         uint64_t fileBytes, uint32_t formatId)
{
    CodecChoice choice;
    if (head == nullptr || headSize == 0)
        return choice;
    const ImageCodec* named = CodecForFormat(formatId);
    if (named && named->probeHead(head, headSize, read, fileBytes))
        choice.named = named;
    for (Accessor codec : kCodecs) {
        if (codec().probeHead(head, headSize, read, fileBytes)) {
            if (&codec() != choice.named)
                choice.detected = &codec();
            break;
        }
    }
    return choice;
}

std::vector<uint8_t> ReadProbeHead(const ReadFileAt& read, uint64_t fileBytes)
{
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(fileBytes, kProbeHeadBytes)));
    if (!head.empty() && !read(0, head.data(), head.size()))
        head.clear();
    return head;
}

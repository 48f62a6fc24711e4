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

const ImageCodec* DetectCodec(const uint8_t* data, size_t size)
{
    for (Accessor codec : kCodecs)
        if (codec().probe(data, size))
            return &codec();
    return nullptr;
}

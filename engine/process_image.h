#pragma once

#include <cstdint>
#include <optional>

#include "engine/conversion_host.h"
#include "engine/target_size.h"

class CxImage;
struct OptionsRecord;

// The size a source image was decoded from, when the decoder reduced it.
struct SourceSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Turns one loaded image into the image a conversion saves: the operations
// pipeline at scale 1, the target size and resample, the smart crop or the
// canvas, then the codec options and the resolution. `decodedFrom` names the
// full size when the image was decoded reduced (see ReducedDecodeSize): the
// sizing is then computed from that size, so the result has the full decode's
// size, and the resample maps the picture by the exact decode scale (the
// decoder's partly padded last column and row left out), so its pixels stay
// within the noise of a full decode's, in the same place.
// False when an operation, the target size or the canvas could not be made
// (beyond the kit's limits, or no memory): the image is not the one asked for
// and the file fails.
[[nodiscard]] bool ProcessImage(CxImage& image, const SizingSwitches& switches,
                                const OptionsRecord& options,
                                std::optional<SourceSize> decodedFrom = std::nullopt);

// Where the whole picture of a file of size `full` ends in `image`, its
// reduced decode: the file's size at the decode scale, a fraction, since the
// decoder rounds each side up (ceil(W * scale)). Nothing when the image is no
// such decode; it is then taken as it is.
std::optional<PictureExtent> ReducedPicture(const CxImage& image, const SourceSize& full);

// The same with the dialog's five switches read once through the host and one
// snapshot of `theOptions` taken under its lock.
[[nodiscard]] bool ProcessImage(CxImage& image, ConversionHost& host);

// Whether a source of full size W x H may be decoded reduced without a change
// anyone could see, and the smallest size the decoder must keep (the target
// size): only when the pipeline does nothing that depends on the pixels at
// full size (no turn, flip, free angle, colour effect or watermark), the image
// is resampled down in both directions, and by a method that filters (not
// nearest or box, which take whole source pixels: the DCT scaling's averages
// would show). The result then stays at 40 dB or more from a full decode's.
std::optional<SourceSize> ReducedDecodeSize(uint32_t W, uint32_t H, const SizingSwitches& switches,
                                            const OptionsRecord& options);

// The size a reduced decode aimed at `target` must keep: twice the target,
// capped at the full size. The JPEG decoder takes 1/8 or 1/2 when one keeps
// it, else decodes whole, so the filter still reduces by two or more: the DCT
// scaling's coarse averages and aliasing stay below what it removes. Less (one
// and a half times) shows as moire on fine periodic detail and softer photos.
// Conversion, preview and thumbnails all take their reduced size from here.
SourceSize DecodeHintFor(const SourceSize& full, const SourceSize& target);

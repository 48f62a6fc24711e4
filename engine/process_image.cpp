/*
 * Runs the sizing part of a conversion on a loaded image and decides when a source may be decoded
 * reduced. The full ProcessImage applies the operations at scale 1, plans the target from the full
 * source size when `decodedFrom` is given, resamples only the picture extent ReducedPicture finds,
 * then sets the codec options. ReducedDecodeSize gives the target a reduced decode must still
 * reach, and DecodeHintFor turns that target into the size asked of the decoder.
 */
#include "engine/process_image.h"

#include <algorithm>

#include "core/options_record.h"
#include "engine/image_operations.h"
#include "engine/kit/ximage.h"
#include "engine/target_size.h"

std::optional<PictureExtent> ReducedPicture(const CxImage& image, const SourceSize& full)
{
    // The decode scale as a fraction, e.g. 1/8 gives 0.125.
    const double scale = double(image.GetDecodeScaleNum()) / image.GetDecodeScaleDenom();
    const double w = full.width * scale, h = full.height * scale;
    // The decoder rounds each side up, so a matching decoded side lies in (side - 1, side].
    // Example: width 1001 at 1/8 gives 125.125; a decoded width of 126 passes, 125 does not.
    const auto within = [](double side, uint32_t decoded) {
        return side > double(decoded) - 1 && side <= double(decoded);
    };
    // A side that does not fit means the image is no decode of this size at this scale; the
    // resample then takes the whole image.
    if (!within(w, image.GetWidth()) || !within(h, image.GetHeight()))
        return std::nullopt;
    return PictureExtent{w, h};
}

bool ProcessImage(CxImage& image, const SizingSwitches& switches, const OptionsRecord& options,
                  std::optional<SourceSize> decodedFrom)
{
    // The operations run before any sizing; a failure here stops before the plan is made.
    if (!ApplyImageOperations(image, 1.0, 1.0, options))
        return false;
    // With `decodedFrom`, the plan uses the full size, so the target equals what a full decode
    // would get.
    const uint32_t W = decodedFrom ? decodedFrom->width : image.GetWidth();
    const uint32_t H = decodedFrom ? decodedFrom->height : image.GetHeight();
    const TargetPlan plan = PlanTargetSize(W, H, switches, TargetBoxOf(options));
    const std::optional<PictureExtent> picture =
        decodedFrom ? ReducedPicture(image, *decodedFrom) : std::nullopt;
    const bool made = ApplyTargetPlan(image, plan, switches, options, picture);
    // The codec options are set even when the plan failed; only `made` reports the failure.
    ApplyCodecOptions(image, options);
    return made;
}

bool ProcessImage(CxImage& image, ConversionHost& host)
{
    const SizingSwitches switches = host.sizingSwitches();
    const OptionsRecord snapshot = SnapshotOptions();
    // No `decodedFrom` is passed, so the image counts as its own full size.
    return ProcessImage(image, switches, snapshot);
}

std::optional<SourceSize> ReducedDecodeSize(uint32_t W, uint32_t H, const SizingSwitches& switches,
                                            const OptionsRecord& options)
{
    // Any turn, flip, free angle, colour effect or watermark (non-empty text or path) rules out a
    // reduced decode.
    const bool pipelineIsIdentity =
        !options.m_bAutoRotate && options.m_nRotation == 0 && !options.m_bFlip &&
        !options.m_bMirror && options.m_nFreeAngle == 0 && !options.m_bGrayscale &&
        !options.m_bNormalize && options.m_TextWatermark.m_szText[0] == 0 &&
        options.m_ImageWatermark.m_szImagePath[0] == 0;
    if (!pipelineIsIdentity)
        return std::nullopt;
    // Nearest and box pick or average whole source pixels: pixels the DCT
    // scaling has already averaged give a visibly different result.
    if (options.m_nInterpolation == IM_NEAREST_NEIGHBOUR || options.m_nInterpolation == IM_BOX)
        return std::nullopt;
    const TargetPlan plan = PlanTargetSize(W, H, switches, TargetBoxOf(options));
    // A reduced decode is taken only when the plan shrinks both sides to at least 1 pixel.
    // Example: 4000 x 3000 to 800 x 600 gives {800, 600}; a target of 4000 wide gives nothing.
    if (!plan.resample || plan.width < 1 || plan.height < 1 || plan.width >= W || plan.height >= H)
        return std::nullopt;
    return SourceSize{uint32_t(plan.width), uint32_t(plan.height)};
}

SourceSize DecodeHintFor(const SourceSize& full, const SourceSize& target)
{
    const auto keep = [](uint32_t fullSide, uint32_t targetSide) {
        // Doubling in 64 bits cannot overflow. Example: full 4000, target 800 keeps 1600; target
        // 2500 would ask 5000 and keeps 4000.
        return uint32_t(std::min<uint64_t>(fullSide, 2 * uint64_t(targetSide)));
    };
    return {keep(full.width, target.width), keep(full.height, target.height)};
}

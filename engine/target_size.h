#pragma once

#include <cstdint>
#include <optional>

#include "engine/conversion_host.h"

class CxImage;
struct OptionsRecord;

// The target width and height with their units (percent of the image's side,
// or pixels), as the options record holds them.
struct TargetBox {
    int32_t width = 0;
    int32_t height = 0;
    bool widthPercent = false;
    bool heightPercent = false;
};

// What the sizing rules make of one image: the target size W' x H', the box
// after switching sides, and whether the image is to be resampled.
struct TargetPlan {
    int64_t width = 0;    // W'
    int64_t height = 0;   // H'
    int32_t boxWidth = 0; // NW, after switching sides
    int32_t boxHeight = 0;
    bool resample = false;
};

// The part of the image, in its own pixels, that stands for the source's
// whole picture: a reduced JPEG decode rounds its sides up, so its last
// column or row may be partly padding, and the picture ends within it.
struct PictureExtent {
    double width = 0;
    double height = 0;
};

// The whole image as its own picture: every decode but a reduced one.
PictureExtent WholeExtent(const CxImage& image);

TargetBox TargetBoxOf(const OptionsRecord& options);

// The target size of a W x H image: switch sides, the given and the derived
// side with their units, or the covering size of the smart crop; then the
// resample condition (never enlarge, or already at size).
TargetPlan PlanTargetSize(uint32_t W, uint32_t H, const SizingSwitches& switches,
                          const TargetBox& box);

// Carries the plan out on the image: the resample (of `picture` only, when
// given), then either the centre cut
// of the smart crop or the canvas (fit, then margins). A resample to a side of
// 0 or less asks for nothing: the image keeps its size and the rest still runs.
// False when a step asked for a size beyond the kit's limits
// (CxImage::kMaxPixels, kMaxSide) or could not be made (no memory): the result
// is then not the one the options ask for, and nothing may be saved from it.
[[nodiscard]] bool ApplyTargetPlan(CxImage& image, const TargetPlan& plan,
                                   const SizingSwitches& switches, const OptionsRecord& options,
                                   const std::optional<PictureExtent>& picture = std::nullopt);

// The codec options and the resolution of the options, in the order the save expects.
void ApplyCodecOptions(CxImage& image, const OptionsRecord& options);

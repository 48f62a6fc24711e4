#pragma once

#include <cstdint>
#include <optional>

#include "engine/kit/ximage.h"

struct OptionsRecord;

// Whether a save in `outputFormat` lays the image on white first. A JPEG keeps
// no transparency: saved as they are, transparent pixels would show whatever
// colour they hold, black mostly. So before a JPEG save an image with an alpha
// plane or a transparent colour (or index), and every image from a GIF, goes
// on white.
bool NeedsWhiteBackground(const CxImage& image, uint32_t outputFormat, uint32_t sourceFormat);

// The image to save in `image`'s place: a 24-bit white image of its size with
// it mixed on (transparent pixels stay white, partly transparent ones are laid
// over the white), carrying the codec options and resolution of `options`.
// Nothing when the image is saved as it is; an empty image when the white
// image could not be made (no memory): the result cannot be made, as when
// its resample runs out.
std::optional<CxImage> OnWhiteForSave(CxImage& image, uint32_t outputFormat, uint32_t sourceFormat,
                                      const OptionsRecord& options);

/*
 * Decides whether a JPEG save needs the image laid on white, and builds that white copy.
 */
#include "engine/white_background.h"

#include "core/options_record.h"
#include "engine/target_size.h"

bool NeedsWhiteBackground(const CxImage& image, uint32_t outputFormat, uint32_t sourceFormat)
{
    if (outputFormat != CXIMAGE_FORMAT_JPG)
        return false;
    // A GIF source counts even with no valid alpha and no transparent index.
    return sourceFormat == CXIMAGE_FORMAT_GIF || image.AlphaIsValid() || image.GetTransIndex() >= 0;
}

std::optional<CxImage> OnWhiteForSave(CxImage& image, uint32_t outputFormat, uint32_t sourceFormat,
                                      const OptionsRecord& options)
{
    if (!NeedsWhiteBackground(image, outputFormat, sourceFormat))
        return std::nullopt;
    CxImage white(0);
    // A failure in creating, filling or mixing gives an empty image, not nothing, so the caller
    // can tell a failure from saving as is.
    if (!white.Create(image.GetWidth(), image.GetHeight(), 24, 0) ||
        !white.FloodFill(0, 0, RGBQUAD{255, 255, 255, 0}, 0, 255, false, 255) ||
        !white.Mix(image, OpDstCopy, 0, 0, false))
        return CxImage(0);
    // The new image is saved in the source's place, so it carries the options itself.
    ApplyCodecOptions(white, options);
    return white;
}

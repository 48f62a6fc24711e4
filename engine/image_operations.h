#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "engine/kit/ximage.h"
#include "platform/win_types.h"

struct OptionsRecord;

// Width and height of a watermark text block in pixels.
struct TextExtent {
    int32_t cx = 0;
    int32_t cy = 0;
};

// Runs the operations chosen in the options on the image, in their fixed order:
// orientation (EXIF or quarter turns, flip, mirror, free angle), grayscale,
// normalisation, the depth increase for coloured text, the text watermark and
// the logo. zx and zy are the image's size relative to the full-size image
// (1.0 for conversions): they shrink the watermark font and scale the logo and
// both watermarks' offsets, nothing else; below 1.0 the text is measured in the
// shrunk font, so the preview places it as the output does. False when an
// operation could not be made (no memory): the image is then not the one the
// options ask for. A logo file that cannot be read is left out, unless its
// memory was refused to let older decodes go first (false then).
[[nodiscard]] bool ApplyImageOperations(CxImage& image, double zx, double zy,
                                        const OptionsRecord& options);

// A logo read once for many runs of the operations (the preview's, at each
// change of a setting): `image` is none when `path` names no logo or one that
// cannot be read.
struct WatermarkLogo {
    QString path;
    std::optional<CxImage> image;
};
// Reads the logo `path` names into `logo`; false when its load was refused
// memory (then nothing is kept).
[[nodiscard]] bool ReadWatermarkLogo(const QString& path, WatermarkLogo& logo);
// The same operations, laying on `logo` when it was read from the path the
// options name (read from the file otherwise).
[[nodiscard]] bool ApplyImageOperations(CxImage& image, double zx, double zy,
                                        const OptionsRecord& options, const WatermarkLogo* logo);

// The same on a snapshot of `theOptions` taken under its lock.
[[nodiscard]] bool ApplyImageOperations(CxImage& image, double zx, double zy);

// Size of the text block in `font`: the width of the measured line and
// (lines + 2) line heights. A null or empty text gives 0 x 0 without touching
// a font.
TextExtent MeasureWatermarkText(const char16_t* text, const LOGFONTW& font);

// The same in the text watermark's font of `theOptions`.
TextExtent MeasureWatermarkText(const char16_t* text);

// True when the colour's red, green and blue bytes are equal.
bool IsGrayColor(COLORREF color);

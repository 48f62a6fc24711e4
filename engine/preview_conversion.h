#pragma once

#include <optional>

#include <QString>

#include "engine/kit/ximage.h"

class ConversionHost;
class DecodeBudget;

// The engine half of a click on the preview: `path` converted with the current
// settings into a temporary file in the chosen output format and read back, so
// the codec's losses show. The width is always the given side (height priority
// is not looked at) and no canvas is added; a GIF or an image with
// transparency written as JPEG is laid on white. Nothing when the temporary
// file cannot be made or the file cannot be loaded; an empty image when the
// image cannot be made at the size asked for (or an operation fails), or the
// save or the read-back fails. It runs under a grant of the process's decode
// budget (and may wait for one). The temporary file is gone when the call
// returns.
[[nodiscard]] std::optional<CxImage> ConvertForPreview(ConversionHost& host, const QString& path);
// The same under a grant of `budget` in place of the process's.
[[nodiscard]] std::optional<CxImage>
ConvertForPreviewWithin(DecodeBudget& budget, ConversionHost& host, const QString& path);

#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "engine/kit/ximage.h"

// The bytes the pages of a TIFF take decoded, read from its directories
// through `read`: the first page's, or with `everyPage` those of every page
// held at once. Nothing when its directories cannot be read.
[[nodiscard]] std::optional<uint64_t> PeekTiffPagesBytes(const ReadFileAt& read, bool everyPage);

// Writes the pages as one TIFF file, one directory per page, each with the
// Compression tag value given (0 lets the codec choose per page; a value a
// page cannot take falls back to a lossless one). False on any failure.
[[nodiscard]] bool EncodeTiffPages(FILE* file, CxImage* const* pages, int count,
                                   uint32_t compression);

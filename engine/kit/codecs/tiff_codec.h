#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "engine/kit/ximage.h"

// The bytes decoding a TIFF of `fileBytes` takes besides the file, read
// from its directories through `read` as the decode reads them: the first
// page's, or with `everyPage` every page held at once; each with what its
// decode holds beside it (libtiff's strip buffers, the RGBA reader's rows).
// Nothing when its directories cannot be read.
[[nodiscard]] std::optional<uint64_t> PeekTiffPagesBytes(const ReadFileAt& read, uint64_t fileBytes,
                                                         bool everyPage);

// The reads the TIFF codec has made of the files it decoded or estimated, all
// threads together: what a page costs, for tests and benchmarks.
uint64_t TiffFileReads();

// Writes the pages as one TIFF file, one directory per page, each with the
// Compression tag value given (0 lets the codec choose per page; a value a
// page cannot take falls back to a lossless one). False on any failure, and
// when `stop` is set between two pages.
[[nodiscard]] bool EncodeTiffPages(FILE* file, CxImage* const* pages, int count,
                                   uint32_t compression, const std::atomic<bool>* stop = nullptr);

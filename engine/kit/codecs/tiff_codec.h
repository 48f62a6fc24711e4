#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "engine/kit/ximage.h"

// The bytes decoding a TIFF of `fileBytes` takes besides the file, read
// from its directories through `read` as the decode reads them: the first
// page's, or with `everyPage` the largest of every page read one after
// another; each with what its decode holds beside it (libtiff's strip
// buffers, the RGBA reader's rows). Nothing when its directories cannot be
// read.
[[nodiscard]] std::optional<uint64_t> PeekTiffPagesBytes(const ReadFileAt& read, uint64_t fileBytes,
                                                         bool everyPage);

// The reads the TIFF codec has made of the files it decoded or estimated, all
// threads together: what a page costs, for tests and benchmarks.
uint64_t TiffFileReads();

// Writes the pages as one TIFF file, one directory per page, each with the
// Compression tag value given (0 lets the codec choose per page; a value a
// page cannot take falls back to a lossless one). False on any failure.
[[nodiscard]] bool EncodeTiffPages(FILE* file, CxImage* const* pages, int count,
                                   uint32_t compression);

// Writes pages to one TIFF file as they are made, one directory each, so that
// only the page at hand need be held. Each page's number tells `expected`
// pages; when fewer were added, Finish mends every number to the count made,
// and a single page made is left as a file of one page is written: without
// SubfileType and PageNumber.
class TiffPageWriter {
public:
    TiffPageWriter(FILE* file, uint32_t compression, int expected);
    ~TiffPageWriter();
    TiffPageWriter(const TiffPageWriter&) = delete;
    TiffPageWriter& operator=(const TiffPageWriter&) = delete;

    // False when the page cannot be written, after any failure, and past
    // the pages expected.
    [[nodiscard]] bool Add(const CxImage& page);
    // Ends the file; false when anything failed or no page was added.
    [[nodiscard]] bool Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

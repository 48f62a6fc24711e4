#pragma once

#include <cstdint>
#include <cstdio>

class CxImage;

// Writes the pages as one TIFF file, one directory per page, each with the
// Compression tag value given (0 lets the codec choose per page; a value a
// page cannot take falls back to a lossless one). False on any failure.
bool EncodeTiffPages(FILE* file, CxImage* const* pages, int count, uint32_t compression);

#pragma once

#include <cstdint>
#include <vector>

#include "engine/kit/ximage.h"

// An image of at most 256 colours: one index a pixel, rows top-down.
struct IndexedImage {
    std::vector<uint8_t> pixels;
    RGBQUAD palette[256]{};
    uint32_t colours = 0;
    int transparent = -1;
};

// Whether a pixel is written transparent: alpha below 128, or a 24-bit
// image's transparent colour.
bool IsTransparentPixel(const CxImage& img, uint32_t x, uint32_t y);

// Reduces an image to at most 256 colours with libimagequant, dithered
// (Floyd-Steinberg); transparent pixels share one index. All of it runs on
// the calling thread.
bool QuantizeColours(const CxImage& img, IndexedImage& out);

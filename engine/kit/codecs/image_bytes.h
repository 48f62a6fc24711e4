#pragma once

#include <cstdint>

#include "engine/kit/ximage.h"

// The bytes of a kit image of that size and depth: rows padded to four bytes,
// and an alpha plane of a byte a pixel when it has one.
inline uint64_t ImageBytes(uint64_t width, uint64_t height, uint32_t bpp, bool alpha = false)
{
    return (width * bpp + 31) / 32 * 4 * height + (alpha ? width * height : 0);
}

// True when the kit can make an image of that size; a codec refuses a larger
// one before it allocates anything.
inline bool KitCanHold(uint64_t width, uint64_t height)
{
    return width <= CxImage::kMaxSide && height <= CxImage::kMaxSide &&
           width * height <= CxImage::kMaxPixels;
}

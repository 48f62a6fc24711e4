#pragma once

// ITU-R BT.601 luma of a colour, rounded: the grey level of the kit's
// grey conversions and of the grey-only writers.

#include <cstdint>

#include "engine/kit/ximage.h"

inline uint8_t Luma(uint32_t r, uint32_t g, uint32_t b)
{
    return uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000);
}

inline uint8_t Luma(const RGBQUAD& c)
{
    return Luma(c.rgbRed, c.rgbGreen, c.rgbBlue);
}

#pragma once

#include <cstdint>

#include "engine/kit/ximage.h"

// Small images with a different colour in every pixel, for tests that follow
// pixels through an operation.
namespace fixtures {

// Palette images get a palette of distinct colours; pixel (x, y) (top-down)
// takes index (x + y * w) mod the palette size. 24-bit pixels encode x and y.
inline CxImage Patterned(uint32_t w, uint32_t h, uint32_t bpp, bool alpha = false)
{
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, bpp, CXIMAGE_FORMAT_PNG));
    if (bpp <= 8) {
        for (uint32_t i = 0; i < img.GetNumColors(); ++i)
            img.SetPaletteColor(uint8_t(i),
                                {uint8_t(i * 3 + 1), uint8_t(255 - i), uint8_t(i * 7), 0});
    }
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            if (bpp == 24) {
                uint8_t* p = img.ScanLine(y) + x * 3;
                p[0] = uint8_t(x * 10 + 1);
                p[1] = uint8_t(y * 10 + 2);
                p[2] = uint8_t(x * 3 + y * 5 + 3);
            } else {
                img.SetPixelIndexTop(x, y, uint8_t((x + y * w) % img.GetNumColors()));
            }
        }
    }
    if (alpha) {
        EXPECT_TRUE(img.AlphaCreate());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                img.AlphaLine(y)[x] = uint8_t(x * 20 + y * 3);
    }
    return img;
}

inline bool SameColor(RGBQUAD a, RGBQUAD b)
{
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue &&
           a.rgbReserved == b.rgbReserved;
}

inline CxImage Filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.ScanLine(y) + x * 3;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
    }
    return img;
}

} // namespace fixtures

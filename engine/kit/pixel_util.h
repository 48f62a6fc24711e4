#pragma once

#include <cstdint>
#include <unordered_map>

#include "engine/kit/ximage.h"

// Helpers the kit's pixel operations share: writing colours into palette
// images and reading a plane of 8-bit indices out of packed rows.
namespace kit {

// The palette entry nearest to a colour (squared RGB distance). The image's
// transparent index is never chosen, so a drawn colour never turns transparent.
class PaletteMatcher {
public:
    explicit PaletteMatcher(const CxImage& img);
    uint8_t Match(uint8_t r, uint8_t g, uint8_t b);

private:
    const RGBQUAD* m_palette;
    uint32_t m_count;
    int32_t m_skip;
    std::unordered_map<uint32_t, uint8_t> m_cache;
};

// Index of a palette entry equal to the colour (alpha ignored), or -1.
int32_t FindPaletteColor(const CxImage& img, RGBQUAD c);

// Writes a colour into the top-down pixel (x, y): bytes for 24-bit images,
// the nearest palette entry otherwise.
inline void PutColorTop(CxImage& img, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b,
                        PaletteMatcher* matcher)
{
    if (img.GetBpp() == 24) {
        uint8_t* p = img.ScanLine(y) + size_t(x) * 3;
        p[0] = b;
        p[1] = g;
        p[2] = r;
    } else {
        img.SetPixelIndexTop(x, y, matcher->Match(r, g, b));
    }
}

// Rounded blend of two bytes: a * w + b * (255 - w), w in 0..255.
inline uint8_t Blend255(uint32_t a, uint32_t b, uint32_t w)
{
    return uint8_t((a * w + b * (255 - w) + 127) / 255);
}

// Moves a transparent colour (an index, or a 24-bit colour key) into the
// alpha plane and clears it, so that later operations that compute colours
// cannot turn an opaque pixel transparent by landing on the key. False when
// the plane cannot be made.
[[nodiscard]] bool KeyToAlpha(CxImage& img);

// Palette images as one byte per pixel (top-down, width x height) and back.
void UnpackIndices(const CxImage& img, uint8_t* out);
void PackIndices(CxImage& img, const uint8_t* in);

// A blank image of the given size with this image's depth, palette and
// transparent colour, ready to be handed over with CxImage::Transfer.
[[nodiscard]] bool CreateLike(const CxImage& img, uint32_t width, uint32_t height, CxImage* out);

} // namespace kit

// Laying one image over another: the logo blend and the copy onto a background.
#include <algorithm>
#include <optional>

#include "engine/kit/pixel_util.h"
#include "engine/kit/ximage.h"

namespace {

// The source's transparent colour, tested per pixel: an index for palette
// images, a colour for 24-bit ones.
bool IsTransparentPixel(const CxImage& src, uint32_t x, uint32_t y)
{
    if (src.GetTransIndex() < 0)
        return false;
    if (src.GetBpp() <= 8)
        return src.PixelIndexTop(x, y) == uint32_t(src.GetTransIndex());
    const uint8_t* p = src.ScanLine(y) + size_t(x) * 3;
    const RGBQUAD t = src.GetTransColor();
    return p[0] == t.rgbBlue && p[1] == t.rgbGreen && p[2] == t.rgbRed;
}

} // namespace

// In the kit's coordinates (rows from the bottom), image pixel (x, y) takes
// the source pixel (x + xOffset, y + yOffset) wherever that lies inside the
// source and is not its transparent colour. Both operations mix the source
// in with weight a / 255, a being its alpha there (255 without an alpha
// plane): for the logo blend that is the weight; for the destination copy an
// opaque pixel is copied, a transparent one (alpha 0) leaves the destination,
// and a partly transparent one is laid over it. The image's own alpha changes
// only with mixAlpha (alpha composited "over"), or where a 24-bit colour key
// was moved to the alpha plane. A palette image keeps its depth: each mixed
// colour takes its nearest palette entry. False when an image is empty, the
// operation unknown or the alpha plane could not be made; true (changing
// nothing) when the source lies wholly outside the image.
bool CxImage::Mix(CxImage& src, ImageOpType op, int32_t xOffset, int32_t yOffset, bool mixAlpha)
{
    if (!IsValid() || !src.IsValid() || (op != OpSrcBlend && op != OpDstCopy))
        return false;
    const int64_t w = m_width, h = m_height, sw = src.m_width, sh = src.m_height;
    const int64_t x0 = std::max<int64_t>(0, -int64_t(xOffset));
    const int64_t x1 = std::min<int64_t>(w, sw - xOffset);
    const int64_t y0 = std::max<int64_t>(0, -int64_t(yOffset));
    const int64_t y1 = std::min<int64_t>(h, sh - yOffset);
    if (x0 >= x1 || y0 >= y1)
        return true;

    // Mixed colours could land on a 24-bit colour key and turn opaque pixels
    // transparent: the key moves to the alpha plane first, and the pixels mixed
    // then take their alpha as the key would have given it (opaque where covered).
    const bool keyMoved = m_bpp == 24 && m_transIndex >= 0;
    if (keyMoved && !kit::KeyToAlpha(*this))
        return false;
    const bool touchAlpha = (mixAlpha || keyMoved) && m_alpha;

    std::optional<kit::PaletteMatcher> matcher;
    if (m_bpp <= 8)
        matcher.emplace(*this);
    for (int64_t ky = y0; ky < y1; ++ky) {
        const uint32_t ty = uint32_t(h - 1 - ky);
        const uint32_t sy = uint32_t(sh - 1 - (ky + yOffset));
        for (int64_t x = x0; x < x1; ++x) {
            const uint32_t sx = uint32_t(x + xOffset);
            if (IsTransparentPixel(src, sx, sy))
                continue;
            const RGBQUAD s = src.PixelColorTop(sx, sy);
            const uint32_t a = s.rgbReserved;
            if (a == 0)
                continue;
            const uint32_t tx = uint32_t(x);
            if (a == 255) {
                kit::PutColorTop(*this, tx, ty, s.rgbRed, s.rgbGreen, s.rgbBlue,
                                 matcher ? &*matcher : nullptr);
            } else {
                const RGBQUAD d = PixelColorTop(tx, ty);
                kit::PutColorTop(*this, tx, ty, kit::Blend255(s.rgbRed, d.rgbRed, a),
                                 kit::Blend255(s.rgbGreen, d.rgbGreen, a),
                                 kit::Blend255(s.rgbBlue, d.rgbBlue, a),
                                 matcher ? &*matcher : nullptr);
            }
            if (touchAlpha) {
                uint8_t& da = AlphaLine(ty)[tx];
                da = uint8_t(a + (uint32_t(da) * (255 - a) + 127) / 255);
            }
        }
    }
    return true;
}

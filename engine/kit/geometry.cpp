// Cutting, extending and fitting the picture area.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/kit/pixel_util.h"
#include "engine/kit/ximage.h"

// Keeps columns left..right-1 and rows top..bottom-1 (rows from the top).
// Each edge is first limited to 0..side and reversed edges are swapped; an
// empty rectangle changes nothing and reports false.
bool CxImage::Crop(int32_t left, int32_t top, int32_t right, int32_t bottom, CxImage* dst)
{
    if (!IsValid())
        return false;
    const int32_t w = int32_t(m_width), h = int32_t(m_height);
    left = std::clamp(left, 0, w);
    right = std::clamp(right, 0, w);
    top = std::clamp(top, 0, h);
    bottom = std::clamp(bottom, 0, h);
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (left == right || top == bottom)
        return false;
    if (dst && dst != this) {
        *dst = *this;
        return dst->Crop(left, top, right, bottom, nullptr);
    }
    if (left == 0 && top == 0 && right == w && bottom == h)
        return true;

    const uint32_t nw = uint32_t(right - left), nh = uint32_t(bottom - top);
    CxImage out;
    if (!kit::CreateLike(*this, nw, nh, &out))
        return false;
    for (uint32_t y = 0; y < nh; ++y) {
        const uint32_t sy = uint32_t(top) + y;
        if (m_bpp >= 8) {
            const size_t bytes = m_bpp / 8;
            std::memcpy(out.ScanLine(y), ScanLine(sy) + size_t(left) * bytes, nw * bytes);
        } else {
            for (uint32_t x = 0; x < nw; ++x)
                out.SetPixelIndexTop(x, y, PixelIndexTop(uint32_t(left) + x, sy));
        }
    }
    if (m_alpha) {
        if (!out.AlphaCreate())
            return false;
        for (uint32_t y = 0; y < nh; ++y)
            std::memcpy(out.AlphaLine(y), AlphaLine(uint32_t(top) + y) + left, nw);
    }
    Transfer(out);
    return true;
}

// Places the image on a larger one with margins of the colour. A palette
// image keeps its depth when the colour is in its palette, else it is raised
// to 24 bits so the margins show the colour itself. The margins are opaque
// (alpha 255): the canvas is meant to be seen, whatever alpha the colour carries.
// A raised palette image keeps its transparent index as alpha (IncreaseBpp);
// a 24-bit colour key equal to the canvas colour moves to the alpha plane
// too, or the margins would turn transparent.
bool CxImage::Expand(int32_t left, int32_t top, int32_t right, int32_t bottom, RGBQUAD canvasColor,
                     CxImage* dst)
{
    if (!IsValid() || left < 0 || top < 0 || right < 0 || bottom < 0)
        return false;
    const uint64_t nw64 = uint64_t(m_width) + uint64_t(left) + uint64_t(right);
    const uint64_t nh64 = uint64_t(m_height) + uint64_t(top) + uint64_t(bottom);
    if (nw64 > kMaxSide || nh64 > kMaxSide || nw64 * nh64 > kMaxPixels)
        return false;
    if (dst && dst != this) {
        *dst = *this;
        return dst->Expand(left, top, right, bottom, canvasColor, nullptr);
    }
    if (left == 0 && top == 0 && right == 0 && bottom == 0)
        return true;

    int32_t index = -1;
    if (m_bpp <= 8) {
        index = kit::FindPaletteColor(*this, canvasColor);
        if (index < 0 && !IncreaseBpp(24))
            return false;
    } else if (m_transIndex >= 0) {
        const RGBQUAD t = GetTransColor();
        if (t.rgbRed == canvasColor.rgbRed && t.rgbGreen == canvasColor.rgbGreen &&
            t.rgbBlue == canvasColor.rgbBlue && !kit::KeyToAlpha(*this))
            return false;
    }
    const uint32_t nw = uint32_t(nw64), nh = uint32_t(nh64);
    CxImage out;
    if (!kit::CreateLike(*this, nw, nh, &out))
        return false;
    for (uint32_t y = 0; y < nh; ++y) {
        const bool inside = y >= uint32_t(top) && y < uint32_t(top) + m_height;
        if (m_bpp == 24) {
            uint8_t* d = out.ScanLine(y);
            for (uint32_t x = 0; x < nw; ++x, d += 3) {
                d[0] = canvasColor.rgbBlue;
                d[1] = canvasColor.rgbGreen;
                d[2] = canvasColor.rgbRed;
            }
            if (inside)
                std::memcpy(out.ScanLine(y) + size_t(left) * 3, ScanLine(y - uint32_t(top)),
                            size_t(m_width) * 3);
        } else {
            for (uint32_t x = 0; x < nw; ++x) {
                const bool in = inside && x >= uint32_t(left) && x < uint32_t(left) + m_width;
                out.SetPixelIndexTop(x, y,
                                     in ? PixelIndexTop(x - uint32_t(left), y - uint32_t(top))
                                        : uint8_t(index));
            }
        }
    }
    if (m_alpha) {
        if (!out.AlphaCreate())
            return false;
        for (uint32_t y = uint32_t(top); y < uint32_t(top) + m_height; ++y)
            std::memcpy(out.AlphaLine(y) + left, AlphaLine(y - uint32_t(top)), m_width);
    }
    Transfer(out);
    return true;
}

// Fits the image inside newWidth x newHeight keeping its aspect (never
// enlarging it) and centres it on a field of the colour of exactly that size.
bool CxImage::Thumbnail(int32_t newWidth, int32_t newHeight, RGBQUAD canvasColor, CxImage* dst)
{
    if (!IsValid() || newWidth <= 0 || newHeight <= 0)
        return false;
    if (dst && dst != this) {
        *dst = *this;
        return dst->Thumbnail(newWidth, newHeight, canvasColor, nullptr);
    }
    const uint32_t bw = uint32_t(newWidth), bh = uint32_t(newHeight);
    if (m_width > bw || m_height > bh) {
        uint32_t nw, nh;
        if (uint64_t(m_width) * bh >= uint64_t(m_height) * bw) {
            nw = bw;
            nh = uint32_t(std::clamp(std::lround(double(m_height) * bw / m_width), 1L, long(bh)));
        } else {
            nh = bh;
            nw = uint32_t(std::clamp(std::lround(double(m_width) * bh / m_height), 1L, long(bw)));
        }
        if (!Resample2(int32_t(nw), int32_t(nh), IM_BICUBIC2, OM_REPEAT))
            return false;
    }
    const uint32_t dx = bw - m_width, dy = bh - m_height;
    return Expand(int32_t(dx / 2), int32_t(dy / 2), int32_t(dx - dx / 2), int32_t(dy - dy / 2),
                  canvasColor);
}

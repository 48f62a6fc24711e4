// Colour effects: grey and the luminance stretch.
#include <algorithm>
#include <cmath>

#include "engine/kit/luma.h"
#include "engine/kit/pixel_util.h"
#include "engine/kit/ximage.h"

// The image becomes 8-bit with the grey ramp palette, each pixel its luma;
// the alpha plane stays. A palette image with a transparent index keeps its
// indices and greys its palette instead, so that exactly the pixels that were
// transparent stay transparent. A 24-bit colour key goes to the alpha plane
// first: as a grey level it would hide every pixel of that level.
bool CxImage::GrayScale()
{
    if (!IsValid())
        return false;
    if (m_bpp <= 8 && m_transIndex >= 0) {
        for (uint32_t i = 0; i < GetNumColors(); ++i) {
            const uint8_t v = Luma(m_palette[i]);
            m_palette[i] = {v, v, v, m_palette[i].rgbReserved};
        }
        return true;
    }
    if (m_bpp == 8 && IsGrayScale())
        return true;
    if (m_bpp == 24 && !kit::KeyToAlpha(*this))
        return false;

    CxImage out;
    if (!out.Create(m_width, m_height, 8, m_type))
        return false;
    if (m_bpp <= 8) {
        uint8_t lut[256] = {};
        for (uint32_t i = 0; i < GetNumColors(); ++i)
            lut[i] = Luma(m_palette[i]);
        for (uint32_t y = 0; y < m_height; ++y) {
            uint8_t* d = out.ScanLine(y);
            for (uint32_t x = 0; x < m_width; ++x)
                d[x] = lut[PixelIndexTop(x, y)];
        }
    } else {
        for (uint32_t y = 0; y < m_height; ++y) {
            const uint8_t* s = ScanLine(y);
            uint8_t* d = out.ScanLine(y);
            for (uint32_t x = 0; x < m_width; ++x, s += 3)
                d[x] = Luma(s[2], s[1], s[0]);
        }
    }
    out.m_alpha = std::move(m_alpha);
    Transfer(out);
    return true;
}

// Stretches the luminance histogram: the levels below which and above which
// 0.5 % of the pixels lie become 0 and 255, and one linear map takes every
// colour channel there (so hues keep their direction). An image whose levels
// leave nothing to stretch stays as it is. Palette images change their palette
// (grey ramp images their levels). A 24-bit colour key goes to the alpha
// plane first: the clipped ends map many colours onto one.
bool CxImage::HistogramNormalize()
{
    if (!IsValid())
        return false;
    if (m_bpp == 24 && !kit::KeyToAlpha(*this))
        return false;
    uint64_t hist[256] = {};
    if (m_bpp <= 8) {
        uint64_t count[256] = {};
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
                ++count[PixelIndexTop(x, y)];
        for (uint32_t i = 0; i < GetNumColors(); ++i)
            hist[Luma(m_palette[i])] += count[i];
    } else {
        for (uint32_t y = 0; y < m_height; ++y) {
            const uint8_t* s = ScanLine(y);
            for (uint32_t x = 0; x < m_width; ++x, s += 3)
                ++hist[Luma(s[2], s[1], s[0])];
        }
    }
    const uint64_t clip = uint64_t(m_width) * m_height / 200;
    int low = 0, high = 255;
    for (uint64_t sum = 0; low < 255; ++low) {
        sum += hist[low];
        if (sum > clip)
            break;
    }
    for (uint64_t sum = 0; high > 0; --high) {
        sum += hist[high];
        if (sum > clip)
            break;
    }
    if (high <= low)
        return true;

    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) {
        const double t = double(v - low) * 255.0 / double(high - low);
        lut[v] = uint8_t(std::clamp(std::lround(t), 0L, 255L));
    }
    if (m_bpp == 8 && IsGrayScale() && m_transIndex < 0) {
        // Keep the grey ramp: move the levels, not the palette.
        uint8_t* p = m_pixels.get();
        for (size_t i = 0, n = GetSize(); i < n; ++i)
            p[i] = lut[p[i]];
    } else if (m_bpp <= 8) {
        for (uint32_t i = 0; i < GetNumColors(); ++i) {
            RGBQUAD& c = m_palette[i];
            c = {lut[c.rgbBlue], lut[c.rgbGreen], lut[c.rgbRed], c.rgbReserved};
        }
    } else {
        uint8_t* p = m_pixels.get();
        for (size_t i = 0, n = GetSize(); i < n; ++i)
            p[i] = lut[p[i]];
    }
    return true;
}

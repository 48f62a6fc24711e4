// Single pixels and whole-image pixel settings: reading a colour in the kit's
// coordinates, raising the depth, the alpha level and the flood fill.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/kit/pixel_util.h"
#include "engine/kit/ximage.h"

// Rows count from the bottom here. A position outside the image reads the
// nearest edge pixel, as the edge method "repeat" would.
RGBQUAD CxImage::GetPixelColor(int32_t x, int32_t y, bool getAlpha) const
{
    if (!IsValid())
        return {0, 0, 0, 0};
    x = std::clamp<int32_t>(x, 0, int32_t(m_width) - 1);
    y = std::clamp<int32_t>(y, 0, int32_t(m_height) - 1);
    RGBQUAD c = PixelColorTop(uint32_t(x), m_height - 1 - uint32_t(y));
    if (!getAlpha)
        c.rgbReserved = 0;
    return c;
}

// Raises 1/4/8-bit images to 4, 8 or 24 bits with the same look. The alpha
// plane stays. At 24 bits a transparent palette index becomes alpha 0 in the
// alpha plane: as a colour key it would also hide every opaque pixel that
// shares the transparent entry's colour.
bool CxImage::IncreaseBpp(uint32_t nbit)
{
    if (!IsValid())
        return false;
    if (nbit == m_bpp)
        return true;
    if (nbit < m_bpp || (nbit != 4 && nbit != 8 && nbit != 24))
        return false;

    CxImage out;
    if (!out.Create(m_width, m_height, nbit, m_type))
        return false;
    if (nbit == 24 && !kit::KeyToAlpha(*this))
        return false;
    if (nbit == 24) {
        for (uint32_t y = 0; y < m_height; ++y) {
            uint8_t* dst = out.ScanLine(y);
            for (uint32_t x = 0; x < m_width; ++x) {
                const RGBQUAD& c = m_palette[PixelIndexTop(x, y)];
                dst[3 * x] = c.rgbBlue;
                dst[3 * x + 1] = c.rgbGreen;
                dst[3 * x + 2] = c.rgbRed;
            }
        }
    } else {
        std::memset(out.m_palette, 0, sizeof out.m_palette);
        out.SetPalette(m_palette, GetNumColors());
        for (uint32_t y = 0; y < m_height; ++y)
            for (uint32_t x = 0; x < m_width; ++x)
                out.SetPixelIndexTop(x, y, PixelIndexTop(x, y));
        out.m_transColor = m_transColor;
    }
    out.m_transIndex = m_transIndex;
    out.m_alpha = std::move(m_alpha);
    Transfer(out);
    return true;
}

bool CxImage::AlphaSet(uint8_t level)
{
    if (!IsValid() || !AlphaCreate())
        return false;
    std::memset(m_alpha.get(), level, size_t(m_width) * m_height);
    return true;
}

namespace {

// Scanline flood fill over a predicate. Only unvisited pixels are tested, and
// only visited ones are painted, so the test always sees original values.
template <typename Match, typename Paint>
void FillSpans(uint32_t w, uint32_t h, uint32_t sx, uint32_t sy, Match match, Paint paint)
{
    std::vector<uint64_t> visited((size_t(w) * h + 63) / 64);
    auto seen = [&](uint32_t x, uint32_t y) {
        const size_t i = size_t(y) * w + x;
        return (visited[i >> 6] >> (i & 63)) & 1;
    };
    auto mark = [&](uint32_t x0, uint32_t x1, uint32_t y) {
        for (size_t i = size_t(y) * w + x0, e = size_t(y) * w + x1; i <= e; ++i)
            visited[i >> 6] |= uint64_t(1) << (i & 63);
    };
    std::vector<std::pair<uint32_t, uint32_t>> stack{{sx, sy}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (seen(x, y) || !match(x, y))
            continue;
        uint32_t xl = x, xr = x;
        while (xl > 0 && !seen(xl - 1, y) && match(xl - 1, y))
            --xl;
        while (xr + 1 < w && !seen(xr + 1, y) && match(xr + 1, y))
            ++xr;
        mark(xl, xr, y);
        paint(xl, xr, y);
        for (int dy : {-1, 1}) {
            if ((dy < 0 && y == 0) || (dy > 0 && y + 1 >= h))
                continue;
            const uint32_t ny = y + dy;
            bool inRun = false;
            for (uint32_t nx = xl; nx <= xr; ++nx) {
                const bool ok = !seen(nx, ny) && match(nx, ny);
                if (ok && !inRun)
                    stack.emplace_back(nx, ny);
                inRun = ok;
            }
        }
    }
}

bool Near(RGBQUAD a, RGBQUAD b, int tolerance)
{
    return std::abs(int(a.rgbRed) - b.rgbRed) <= tolerance &&
           std::abs(int(a.rgbGreen) - b.rgbGreen) <= tolerance &&
           std::abs(int(a.rgbBlue) - b.rgbBlue) <= tolerance;
}

} // namespace

// Fills the 4-connected area around the start (rows from the bottom) whose
// colours lie within the tolerance of the start pixel's, per channel, mixing
// the fill colour in with the opacity. The alpha plane is left alone; the
// model has no selection, so the selection arguments change nothing.
bool CxImage::FloodFill(int32_t xStart, int32_t yStart, RGBQUAD fillColor, uint8_t tolerance,
                        uint8_t opacity, bool /*selectFilledArea*/, uint8_t /*selectionLevel*/)
{
    if (!IsValid() || xStart < 0 || yStart < 0 || uint32_t(xStart) >= m_width ||
        uint32_t(yStart) >= m_height)
        return false;
    const uint32_t sx = uint32_t(xStart), sy = m_height - 1 - uint32_t(yStart);
    const RGBQUAD ref = PixelColorTop(sx, sy);
    const int tol = tolerance;

    if (m_bpp <= 8) {
        // A palette entry of exactly the fill colour keeps the depth; any
        // other fill needs colours the palette may not have.
        const int32_t index = opacity == 255 ? kit::FindPaletteColor(*this, fillColor) : -1;
        if (index < 0) {
            if (!IncreaseBpp(24))
                return false;
        } else {
            bool near[256];
            for (uint32_t i = 0; i < 256; ++i)
                near[i] = i < GetNumColors() && Near(m_palette[i], ref, tol);
            FillSpans(
                m_width, m_height, sx, sy,
                [&](uint32_t x, uint32_t y) { return near[PixelIndexTop(x, y)]; },
                [&](uint32_t x0, uint32_t x1, uint32_t y) {
                    for (uint32_t x = x0; x <= x1; ++x)
                        SetPixelIndexTop(x, y, uint8_t(index));
                });
            return true;
        }
    }

    auto match = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = ScanLine(y) + size_t(x) * 3;
        return std::abs(int(p[0]) - ref.rgbBlue) <= tol &&
               std::abs(int(p[1]) - ref.rgbGreen) <= tol && std::abs(int(p[2]) - ref.rgbRed) <= tol;
    };
    auto paint = [&](uint32_t x0, uint32_t x1, uint32_t y) {
        uint8_t* p = ScanLine(y) + size_t(x0) * 3;
        for (uint32_t x = x0; x <= x1; ++x, p += 3) {
            p[0] = kit::Blend255(fillColor.rgbBlue, p[0], opacity);
            p[1] = kit::Blend255(fillColor.rgbGreen, p[1], opacity);
            p[2] = kit::Blend255(fillColor.rgbRed, p[2], opacity);
        }
    };
    // A blank image (the white background of a GIF laid on white) is filled
    // whole without walking spans.
    bool all = true;
    for (uint32_t y = 0; y < m_height && all; ++y)
        for (uint32_t x = 0; x < m_width && all; ++x)
            all = match(x, y);
    if (all) {
        for (uint32_t y = 0; y < m_height; ++y)
            paint(0, m_width - 1, y);
        return true;
    }
    FillSpans(m_width, m_height, sx, sy, match, paint);
    return true;
}

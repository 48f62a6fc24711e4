/*
 * Helpers for CxImage pixel work: nearest-colour matching in a palette, exact palette lookup,
 * turning a transparent key into an alpha plane, copying palette indices to and from a buffer of
 * one byte per pixel, and making a blank image with another image's depth, palette and
 * transparency. PaletteMatcher keeps the palette pointer the image returned and caches its
 * answers, so it is only valid while that palette stays in place and unchanged.
 */
#include "engine/kit/pixel_util.h"

#include <cstring>

namespace kit {

PaletteMatcher::PaletteMatcher(const CxImage& img)
    : m_palette(img.GetPalette()), m_count(img.GetNumColors()), m_skip(img.GetTransIndex())
{}

uint8_t PaletteMatcher::Match(uint8_t r, uint8_t g, uint8_t b)
{
    // Packs the colour into 24 bits, so (1, 2, 3) becomes 0x010203. Repeated colours then skip the
    // palette scan.
    const uint32_t key = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    if (auto it = m_cache.find(key); it != m_cache.end())
        return it->second;
    uint32_t best = 0;
    int64_t bestDist = INT64_MAX;
    for (uint32_t i = 0; i < m_count; ++i) {
        // The transparent index is skipped unless the palette has a single entry. With no entries
        // the loop never runs and index 0 is returned.
        if (int32_t(i) == m_skip && m_count > 1)
            continue;
        const RGBQUAD& c = m_palette[i];
        // Worked example: entry (10, 20, 30) against the colour (13, 16, 30) gives 9 + 16 + 0 =
        // 25.
        const int64_t dr = int(c.rgbRed) - r, dg = int(c.rgbGreen) - g, db = int(c.rgbBlue) - b;
        const int64_t d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index when distances tie. A distance of zero
        // cannot be beaten, so the scan stops there.
        if (d < bestDist) {
            bestDist = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    m_cache.emplace(key, uint8_t(best));
    return uint8_t(best);
}

int32_t FindPaletteColor(const CxImage& img, RGBQUAD c)
{
    const uint32_t n = img.GetNumColors();
    const RGBQUAD* pal = img.GetPalette();
    for (uint32_t i = 0; i < n; ++i) {
        // An entry equal to the colour at the transparent index is passed over, so a later equal
        // entry may be returned instead.
        if (pal[i].rgbRed == c.rgbRed && pal[i].rgbGreen == c.rgbGreen &&
            pal[i].rgbBlue == c.rgbBlue && int32_t(i) != img.GetTransIndex())
            return int32_t(i);
    }
    return -1;
}

bool KeyToAlpha(CxImage& img)
{
    const int32_t key = img.GetTransIndex();
    // When there is no key there is nothing to move, and that counts as success.
    if (!img.IsValid() || key < 0)
        return true;
    const bool palette = img.GetBpp() <= 8;
    if (palette && uint32_t(key) >= img.GetNumColors()) {
        img.SetTransIndex(-1); // names no entry: nothing was transparent
        return true;
    }
    // Only pixels that match the key are set to alpha 0. Every other alpha value is left as it is.
    if (!img.AlphaCreate())
        return false;
    const RGBQUAD t = img.GetTransColor();
    const uint32_t w = img.GetWidth(), h = img.GetHeight();
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* a = img.AlphaLine(y);
        const uint8_t* p = img.ScanLine(y);
        for (uint32_t x = 0; x < w; ++x) {
            // 24-bit rows hold blue, green, red in that order, three bytes per pixel.
            const bool hit = palette ? img.PixelIndexTop(x, y) == uint32_t(key)
                                     : p[3 * x] == t.rgbBlue && p[3 * x + 1] == t.rgbGreen &&
                                           p[3 * x + 2] == t.rgbRed;
            if (hit)
                a[x] = 0;
        }
    }
    // Clearing the key means it is not applied a second time alongside the alpha plane.
    img.SetTransIndex(-1);
    return true;
}

void UnpackIndices(const CxImage& img, uint8_t* out)
{
    const uint32_t w = img.GetWidth(), h = img.GetHeight();
    for (uint32_t y = 0; y < h; ++y) {
        // The buffer must hold width times height bytes. For example, with width 5, row 2 starts
        // at offset 10.
        uint8_t* row = out + size_t(y) * w;
        if (img.GetBpp() == 8) {
            // 8-bit rows are copied whole; other depths go through PixelIndexTop one pixel at a
            // time.
            std::memcpy(row, img.ScanLine(y), w);
        } else {
            for (uint32_t x = 0; x < w; ++x)
                row[x] = img.PixelIndexTop(x, y);
        }
    }
}

void PackIndices(CxImage& img, const uint8_t* in)
{
    const uint32_t w = img.GetWidth(), h = img.GetHeight();
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = in + size_t(y) * w;
        if (img.GetBpp() == 8) {
            std::memcpy(img.ScanLine(y), row, w);
        } else {
            for (uint32_t x = 0; x < w; ++x)
                img.SetPixelIndexTop(x, y, row[x]);
        }
    }
}

bool CreateLike(const CxImage& img, uint32_t width, uint32_t height, CxImage* out)
{
    if (!out->Create(width, height, img.GetBpp(), img.GetType()))
        return false;
    if (img.GetBpp() <= 8)
        out->SetPalette(img.GetPalette(), img.GetNumColors());
    // The key is copied for every depth, including the colour key of a 24-bit image.
    out->SetTransIndex(img.GetTransIndex());
    out->SetTransColor(img.GetTransColor());
    return true;
}

} // namespace kit

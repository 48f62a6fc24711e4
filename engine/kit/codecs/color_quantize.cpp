/*
 * Reduces a CxImage to at most 256 palette indices through libimagequant. QuantizeColours sets up
 * the library's attributes, then an image whose rows the library pulls on demand from QuantizeRow,
 * with the CxImage passed as the user pointer. The result is remapped with dithering into
 * out.pixels, and its palette is copied into out. Transparent pixels reach the library as all-zero
 * colours, so a palette entry with alpha below 128 marks the transparent index.
 * KeepLibraryWorkOnThisThread has to run before the attributes are created.
 */
#include "engine/kit/codecs/color_quantize.h"

#include <algorithm>
#include <libimagequant.h>
#include <memory>

#include "engine/kit/codecs/library_threads.h"

namespace {

// Speed 10 with full dithering: on photos it is several times faster than the
// library's default speed of 4 and still above ImageMagick's own GIF in PSNR
// (bench/gif_quantize/run.sh).
constexpr int kSpeed = 10;
constexpr float kDithering = 1.0f;

// The row callback for liq_image_create_custom fills `width` RGBA colours of row `row`, with
// transparent pixels as {0,0,0,0}. Non-24-bit images go pixel by pixel through PixelColorTop and
// IsTransparentPixel. 24-bit rows are read straight from the scan line and repeat
// IsTransparentPixel's two tests inline.
void QuantizeRow(liq_color rowOut[], int row, int width, void* user)
{
    const auto& img = *static_cast<const CxImage*>(user);
    const uint32_t y = uint32_t(row);
    if (img.GetBpp() != 24) {
        for (int x = 0; x < width; ++x) {
            const RGBQUAD c = img.PixelColorTop(uint32_t(x), y);
            rowOut[x] = IsTransparentPixel(img, uint32_t(x), y)
                            ? liq_color{0, 0, 0, 0}
                            : liq_color{c.rgbRed, c.rgbGreen, c.rgbBlue, 255};
        }
        return;
    }
    const uint8_t* p = img.ScanLine(y);
    const uint8_t* alpha = img.AlphaIsValid() ? img.AlphaLine(y) : nullptr;
    // As in IsTransparentPixel, the transparent colour is only matched in 24-bit images.
    const bool keyed = img.GetTransIndex() >= 0;
    const RGBQUAD key = keyed ? img.GetTransColor() : RGBQUAD{};
    for (int x = 0; x < width; ++x, p += 3) {
        const bool transparent =
            (alpha && alpha[x] < 128) ||
            (keyed && p[0] == key.rgbBlue && p[1] == key.rgbGreen && p[2] == key.rgbRed);
        // Scan-line bytes are B, G, R, so they are reversed into liq_color's r, g, b order.
        rowOut[x] = transparent ? liq_color{0, 0, 0, 0} : liq_color{p[2], p[1], p[0], 255};
    }
}

} // namespace

bool IsTransparentPixel(const CxImage& img, uint32_t x, uint32_t y)
{
    // The alpha plane is checked first: 127 is transparent and 128 is opaque.
    if (img.AlphaIsValid() && img.AlphaLine(y)[x] < 128)
        return true;
    // A palette image's transparent index is not checked here, only a 24-bit image's transparent
    // colour.
    if (img.GetBpp() == 24 && img.GetTransIndex() >= 0) {
        const uint8_t* p = img.ScanLine(y) + 3 * size_t(x);
        const RGBQUAD t = img.GetTransColor();
        return p[0] == t.rgbBlue && p[1] == t.rgbGreen && p[2] == t.rgbRed;
    }
    return false;
}

bool QuantizeColours(const CxImage& img, IndexedImage& out)
{
    // Before the attributes: their speed setting asks how many threads there are.
    KeepLibraryWorkOnThisThread();

    // One deleter type handles all three library handles through overloads, so each unique_ptr
    // calls the matching destroy function on every early return.
    struct Deleter {
        void operator()(liq_attr* p) const { liq_attr_destroy(p); }
        void operator()(liq_image* p) const { liq_image_destroy(p); }
        void operator()(liq_result* p) const { liq_result_destroy(p); }
    };
    const uint32_t w = img.GetWidth(), h = img.GetHeight();
    std::unique_ptr<liq_attr, Deleter> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK ||
        liq_set_speed(attr.get(), kSpeed) != LIQ_OK)
        return false;
    std::unique_ptr<liq_image, Deleter> image(liq_image_create_custom(
        attr.get(), QuantizeRow, const_cast<CxImage*>(&img), int(w), int(h), 0));
    if (!image)
        return false;
    liq_result* raw = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK || !raw)
        return false;
    std::unique_ptr<liq_result, Deleter> result(raw);
    // Dithering takes effect when remapping, so it must be set on the result before
    // liq_write_remapped_image.
    liq_set_dithering_level(result.get(), kDithering);
    out.pixels.resize(size_t(w) * h);
    if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()) !=
        LIQ_OK)
        return false;
    const liq_palette* palette = liq_get_palette(result.get());
    // Counts at least 1 colour even when the library returns an empty palette.
    out.colours = std::max<uint32_t>(palette->count, 1);
    for (uint32_t i = 0; i < palette->count; ++i) {
        const liq_color c = palette->entries[i];
        // Entries go back into BGR order. Only the first entry with alpha below 128 is taken,
        // which relies on out.transparent starting at -1, as a fresh IndexedImage does.
        out.palette[i] = {c.b, c.g, c.r, 0};
        if (c.a < 128 && out.transparent < 0)
            out.transparent = int(i);
    }
    return true;
}

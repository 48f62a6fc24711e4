#include "engine/image_operations.h"

#include <algorithm>
#include <cmath>

#include "core/options_record.h"
#include "engine/image_formats.h"
#include "engine/kit/frame_allowance.h"
#include "engine/kit/orientation.h"
#include "engine/kit/ximage.h"

namespace {

constexpr int32_t kMaxDrawnText = 4094;

[[nodiscard]] bool ApplyQuarterTurns(CxImage& image, int32_t degrees)
{
    if (degrees > 0) {
        const int64_t right = (int64_t(degrees) + 89) / 90;
        for (int64_t i = 0; i < right; ++i)
            if (!image.RotateRight())
                return false;
        const int64_t rest = int64_t(degrees) - 90 * right;
        for (int64_t i = 0; i < (-rest + 89) / 90; ++i)
            if (!image.RotateLeft())
                return false;
    } else if (degrees < 0) {
        const int64_t left = (-int64_t(degrees) + 89) / 90;
        for (int64_t i = 0; i < left; ++i)
            if (!image.RotateLeft())
                return false;
    }
    return true;
}

[[nodiscard]] bool ApplyFreeAngle(CxImage& image, const OptionsRecord& options)
{
    RGBQUAD replacement{};
    const RGBQUAD* replacementPtr = nullptr;
    if (options.m_nFreeRotateOverflowIndex == 0) {
        replacement = image.GetPixelColor(0, 0, true); // bottom-left, before the turn
        replacementPtr = &replacement;
    } else if (options.m_nFreeRotateOverflowIndex == 1) {
        replacementPtr = &replacement; // all zero: black, transparent
    }
    return image.Rotate2(float(options.m_nFreeAngle), nullptr, options.m_nFreeRotateInterpolation,
                         options.m_nFreeRotateOverflow, replacementPtr, true,
                         options.m_bFreeRotateKeepSize != 0);
}

int32_t ClampedOffset(double offset)
{
    return int32_t(std::clamp(std::trunc(offset), double(INT32_MIN), double(INT32_MAX)));
}

// The preview's font: the height scaled down, kept at one pixel or more (a
// height of 0 means the engine's default size).
LOGFONTW PreviewFont(LOGFONTW font, double zy)
{
    if (font.lfHeight != 0) {
        const int32_t h = int32_t(std::trunc(zy * font.lfHeight));
        font.lfHeight = h != 0 ? h : (font.lfHeight < 0 ? -1 : 1);
    }
    return font;
}

void DrawTextWatermark(CxImage& image, double zx, double zy, const WatermarkSettings& mark)
{
    // A reduced preview measures and places the text as the output does, at its
    // scale; conversions (scales 1.0) measure in the font as set.
    const bool preview = zy < 1.0;
    const LOGFONTW font = preview ? PreviewFont(mark.m_lfFont, zy) : mark.m_lfFont;
    const TextExtent extent = MeasureWatermarkText(mark.m_szText, font);
    const int64_t W = image.GetWidth();
    const int64_t H = image.GetHeight();

    // The kit draws the block with its bottom edge on row y.
    int64_t y;
    if (mark.m_nPosition < 3)
        y = extent.cy;
    else if (mark.m_nPosition == 3)
        y = H / 2 + extent.cy / 2;
    else
        y = H;
    int64_t x;
    if (mark.m_nPosition == 0 || mark.m_nPosition == 4)
        x = 0;
    else if (mark.m_nPosition == 2 || mark.m_nPosition == 6)
        x = W - extent.cx;
    else
        x = W / 2 - extent.cx / 2;
    if (preview) {
        x += ClampedOffset(mark.m_nOffsetX * zx);
        y += ClampedOffset(mark.m_nOffsetY * zy);
    } else {
        x += mark.m_nOffsetX;
        y += mark.m_nOffsetY;
    }

    CxTextInfo info;
    info.text = FixedText(mark.m_szText).left(kMaxDrawnText);
    info.lfont = font;
    info.fcolor = mark.m_crText;
    info.align = int32_t(mark.m_nTextAlign);
    info.opaque = mark.m_bUseBack ? 1 : 0;
    info.bcolor = mark.m_crBack;
    info.b_opacity = float(mark.m_nTransparency / 100.0);
    image.DrawStringEx(int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                       int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)), info, true);
}

// False when the logo was refused memory or could not be laid on (no memory),
// so the operations fail (and after a give-way the decode runs again). `read`:
// the logo read ahead, used when it is the one the settings name.
[[nodiscard]] bool MixLogo(CxImage& image, double zx, double zy, const WatermarkSettings& mark,
                           const WatermarkLogo* read)
{
    const QString path = FixedText(mark.m_szImagePath);
    CxImage logo(0);
    if (read && read->path == path) {
        if (!read->image)
            return true;
        logo = *read->image; // a copy: the alpha and the resample below change it
        if (!logo.IsValid())
            return false;
    } else {
        WatermarkLogo own;
        if (!ReadWatermarkLogo(path, own))
            return false;
        if (!own.image)
            return true;
        logo = std::move(*own.image);
    }

    const double w = logo.GetWidth();
    const double h = logo.GetHeight();
    const uint32_t W = image.GetWidth();
    const uint32_t H = image.GetHeight();
    // Mix offsets are in the kit's coordinates: rows counted from the bottom.
    double yo;
    if (mark.m_nPosition < 3)
        yo = h * zy - H;
    else if (mark.m_nPosition == 3)
        yo = h * zy * 0.5 - double(H / 2);
    else
        yo = 0;
    double xo;
    if (mark.m_nPosition == 0 || mark.m_nPosition == 4)
        xo = 0;
    else if (mark.m_nPosition == 2 || mark.m_nPosition == 6)
        xo = w * zx - W;
    else
        xo = w * zx * 0.5 - double(W / 2);
    // An offset near the int32 limits (the watermark page accepts any) is
    // clamped before the cast: out of range the cast is undefined.
    const int32_t xOffset = ClampedOffset(xo - mark.m_nOffsetX * zx);
    const int32_t yOffset = ClampedOffset(yo - mark.m_nOffsetY * zy);

    // The uniform level replaces any alpha the logo file brought along. A
    // percentage above 100 would underflow the byte: it means invisible.
    const int level = 255 - (int(mark.m_nTransparency) * 255 / 100);
    if (!logo.AlphaSet(uint8_t(std::clamp(level, 0, 255))))
        return false;

    if (zx != 1.0 && zy != 1.0) {
        // A logo that the preview's scale shrinks below a pixel is laid on as it is.
        const int32_t lw = int32_t(std::trunc(w * zx));
        const int32_t lh = int32_t(std::trunc(h * zy));
        if (lw >= 1 && lh >= 1 && !logo.Resample(lw, lh, 1))
            return false;
    }

    return image.Mix(logo, OpSrcBlend, xOffset, yOffset, false);
}

} // namespace

bool IsGrayColor(COLORREF color)
{
    return GetRValue(color) == GetBValue(color) && GetRValue(color) == GetGValue(color);
}

TextExtent MeasureWatermarkText(const char16_t* text, const LOGFONTW& font)
{
    if (text == nullptr || text[0] == 0)
        return {};
    const QString all = QString::fromUtf16(text);

    // Each carriage return ends a line; only a line longer than every one
    // before it moves the start on, and it is measured without its last
    // character. The text after the last carriage return is never measured.
    int32_t count = 1;
    qsizetype longest = 0;
    qsizetype segmentStart = 0;
    bool taken = false;
    QString measured;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] != u'\r')
            continue;
        const qsizetype len = i - segmentStart;
        if (len > longest) {
            ++count;
            longest = len;
            measured = all.mid(segmentStart, len - 1);
            segmentStart = i + 1;
            taken = true;
        }
    }
    if (!taken)
        measured = all;

    TextExtent extent;
    CxImage::MeasureString(font, measured, &extent.cx, &extent.cy);
    extent.cy *= count + 2;
    return extent;
}

TextExtent MeasureWatermarkText(const char16_t* text)
{
    LOGFONTW font;
    {
        std::lock_guard lock(OptionsLock());
        font = theOptions.m_TextWatermark.m_lfFont;
    }
    return MeasureWatermarkText(text, font);
}

// A logo that cannot be read is left out, as a missing one is. One whose load
// was refused memory is not (refused for the sake of older decodes, beyond
// what may ever be held, or by the system): the image would go without the
// logo it asks for.
bool ReadWatermarkLogo(const QString& path, WatermarkLogo& logo)
{
    logo.path = path;
    logo.image.reset();
    const int32_t id = FormatFromExtension(path);
    if (id == 0)
        return true;
    const uint64_t refusals = FrameRefusals();
    CxImage read(0);
    if (read.Load(path, uint32_t(id))) {
        logo.image = std::move(read);
        return true;
    }
    return !FrameAllowanceGaveWay() && FrameRefusals() == refusals;
}

bool ApplyImageOperations(CxImage& image, double zx, double zy, const OptionsRecord& options)
{
    return ApplyImageOperations(image, zx, zy, options, nullptr);
}

bool ApplyImageOperations(CxImage& image, double zx, double zy, const OptionsRecord& options,
                          const WatermarkLogo* logo)
{
    if (options.m_bAutoRotate) {
        if (!kit::TurnUpright(image, image.GetExifOrientation()))
            return false;
    } else {
        if (!ApplyQuarterTurns(image, options.m_nRotation))
            return false;
        if (options.m_bFlip && !image.Flip(false, true))
            return false;
        if (options.m_bMirror && !image.Mirror(false, true))
            return false;
        if (options.m_nFreeAngle != 0 && !ApplyFreeAngle(image, options))
            return false;
    }

    if (options.m_bGrayscale && !image.GrayScale())
        return false;
    if (options.m_bNormalize && !image.HistogramNormalize())
        return false;

    // Coloured text needs true colour to be drawn; a GIF keeps its palette.
    const WatermarkSettings& text = options.m_TextWatermark;
    if ((!IsGrayColor(text.m_crBack) || !IsGrayColor(text.m_crText)) && image.GetBpp() <= 8 &&
        image.GetType() != CXIMAGE_FORMAT_GIF && !image.IncreaseBpp(24))
        return false;

    if (text.m_szText[0] != 0)
        DrawTextWatermark(image, zx, zy, text);

    if (options.m_ImageWatermark.m_szImagePath[0] != 0 &&
        !MixLogo(image, zx, zy, options.m_ImageWatermark, logo))
        return false;
    return true;
}

bool ApplyImageOperations(CxImage& image, double zx, double zy)
{
    const OptionsRecord snapshot = SnapshotOptions();
    return ApplyImageOperations(image, zx, zy, snapshot);
}

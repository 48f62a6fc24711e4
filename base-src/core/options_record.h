#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <QString>
#include <QStringView>

#include "platform/win_types.h"

// Room for a path in a fixed text buffer. Paths have no 260-character limit here;
// this is the platform's own path limit, terminator included.
constexpr size_t kPathUnits = 4096;

// One watermark. The text block and the image (logo) block share this layout.
struct WatermarkSettings {
    char16_t m_szText[1000]; // at most 999 characters, may hold line breaks; empty = none
    uint32_t m_nTextAlign;   // 0 left, 1 centre, 2 right
    char16_t m_szImagePath[kPathUnits]; // logo file; empty = no image watermark
    LOGFONTW m_lfFont;
    int32_t m_nFontSize; // points, as the watermark page shows it
    COLORREF m_crText;
    uint8_t m_nTransparency; // percent: text block = background box, image block = logo
    bool m_bUseBack;
    COLORREF m_crBack;
    int32_t m_nPosition; // 0 TL, 1 TC, 2 TR, 3 centre, 4 BL, 5 BC, 6 BR
    int32_t m_nOffsetX;
    int32_t m_nOffsetY;

    bool operator==(const WatermarkSettings&) const = default;
};

// Every option a conversion reads. A plain value type: no pointers, fixed text
// buffers (UTF-16, zero-terminated), so a copy captures everything and putting it
// back restores everything. The lock that guards `theOptions` lives outside the
// record (OptionsLock) for exactly that reason.
struct OptionsRecord {
    OptionsRecord();

    // Language preference, kept under the "Locale" setting.
    void DetectLanguage();
    int LoadLocale(); // 0 on success, else the settings store's error
    int SaveLocale();

    int32_t m_nNameCase; // 0 keep, 1 lower, 2 upper
    int32_t m_nRotation; // quarter turns in degrees: -180, -90, 0, 90, 180
    bool m_bFlip;
    bool m_bMirror;
    bool m_bGrayscale;
    bool m_bNormalize;
    bool m_bAutoRotate; // EXIF orientation; disables turns, flip, mirror, free angle
    char16_t m_szPrefix[260];
    char16_t m_szSuffix[260];
    bool m_bUsePrefix;
    bool m_bUseSuffix;
    char16_t m_szLanguage[256]; // display name of the UI language (APP_LANGUAGE)
    uint16_t m_nFreeAngle;      // 0..360, 0 = none
    uint32_t m_nFreeRotateInterpolation;
    uint32_t m_nFreeRotateOverflow;
    int32_t m_bFreeRotateKeepSize;
    uint32_t m_nFreeRotateOverflowIndex; // 0 colour of pixel (0,0), 1 black, else the method's
    int32_t m_nCanvasWidth;
    int32_t m_nCanvasHeight;
    COLORREF m_crCanvas;
    bool m_bUseCanvas;
    int32_t m_nWidth; // pixels, or percent when m_bWidthPercent
    int32_t m_nHeight;
    bool m_bWidthPercent;
    bool m_bHeightPercent;
    bool m_bNoEnlarge;
    uint32_t m_nInterpolation; // 1..18
    uint8_t m_nJpegQuality;
    uint16_t m_nDpiX;
    uint16_t m_nDpiY;
    uint16_t m_nTiffCompression; // TIFF Compression tag value
    uint16_t m_nPngOption;       // 0 plain, 1 interlaced
    uint16_t m_nGifOption;       // 0 LZW, 1 none, 2 RLE
    uint16_t m_nJpegFlags;       // 1 baseline or 16 progressive, +8 optimised; 0 kit default
    WatermarkSettings m_TextWatermark;
    WatermarkSettings m_ImageWatermark;

    bool operator==(const OptionsRecord&) const = default;
};

static_assert(sizeof(bool) == 1, "8-bit flags are bool");

// The one record of the process, with its defaults before main() runs.
extern OptionsRecord theOptions;

// The one lock of `theOptions`: every access from a thread other than the GUI
// thread, and every write on the GUI thread while a batch runs, holds it.
std::mutex& OptionsLock();

// A copy of `theOptions` taken under its lock: what a conversion reads.
OptionsRecord SnapshotOptions();

// Copies text into a fixed buffer, cut to fit with its terminator; the rest is zeroed.
template <size_t N> void SetFixedText(char16_t (&buffer)[N], QStringView text)
{
    const size_t n = std::min(N - 1, size_t(text.size()));
    for (size_t i = 0; i < n; ++i)
        buffer[i] = text[qsizetype(i)].unicode();
    for (size_t i = n; i < N; ++i)
        buffer[i] = 0;
}

// The text of a fixed buffer, up to its first zero (or the whole buffer).
template <size_t N> QString FixedText(const char16_t (&buffer)[N])
{
    size_t n = 0;
    while (n < N && buffer[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar*>(buffer), qsizetype(n));
}

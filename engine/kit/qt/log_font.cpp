/*
 * Converts between the platform's logical fonts and Qt fonts, sizing either in pixels or in points
 * at a fixed 96 dpi. UnsizedFont sets the face, weight and style for both sizing paths, and it
 * registers the Arial substitute first, once per process, through call_once. For example, 14 pt
 * becomes lround(18.67) = 19, stored as -19, and converting back gives 14.25 pt.
 */
#include "engine/kit/qt/log_font.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QFontMetrics>
#include <QString>

namespace {

constexpr int kDefaultPixelSize = 16; // lfHeight 0: the engine's choice
constexpr int kMaxPixelSize = 8192;
constexpr uint8_t kNonAntialiasedQuality = 3;
constexpr double kDpi = 96.0;

QString FaceName(const LOGFONTW& lf)
{
    int len = 0;
    // The face name need not end in a zero within LF_FACESIZE, so the scan is bounded.
    while (len < LF_FACESIZE && lf.lfFaceName[len])
        ++len;
    QString face = QString::fromUtf16(lf.lfFaceName, len);
    // An empty face falls back to Arial, which may then be drawn as its registered substitute.
    return face.isEmpty() ? QStringLiteral("Arial") : face;
}

// Everything but the size.
QFont UnsizedFont(const LOGFONTW& lf)
{
    RegisterFontSubstitutes();
    QFont font(FaceName(lf));
    // A weight of zero or less means Normal. Any other weight is clamped to 1..1000 and passed on
    // unchanged, so 700 stays 700.
    font.setWeight(lf.lfWeight <= 0 ? QFont::Normal
                                    : QFont::Weight(std::clamp<int32_t>(lf.lfWeight, 1, 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    if (lf.lfQuality == kNonAntialiasedQuality)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace

void RegisterFontSubstitutes()
{
    static std::once_flag substitutes;
    std::call_once(substitutes, [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    });
}

int32_t LogHeightFromPoints(double points)
{
    return -int32_t(std::lround(points * kDpi / 72.0));
}

double PointsFromLogHeight(int32_t lfHeight)
{
    return std::abs(double(lfHeight)) * 72.0 / kDpi;
}

// Positive lfHeight is the cell height (ascent + descent), reached by scaling
// the pixel size.
QFont FontFromLogFont(const LOGFONTW& lf)
{
    QFont font = UnsizedFont(lf);
    const int64_t h = lf.lfHeight;
    if (h < 0) {
        // Widening to 64 bits lets the height be negated without overflow. The pixel size is
        // capped at 8192.
        font.setPixelSize(int(std::min<int64_t>(-h, kMaxPixelSize)));
    } else if (h > 0) {
        const int cell = int(std::min<int64_t>(h, kMaxPixelSize));
        font.setPixelSize(cell);
        const int measured = QFontMetrics(font).height();
        if (measured > 0 && measured != cell)
            font.setPixelSize(std::max(1, int(std::lround(double(cell) * cell / measured))));
    } else {
        font.setPixelSize(kDefaultPixelSize);
    }
    return font;
}

QFont PointFontFromLogFont(const LOGFONTW& lf)
{
    QFont font = UnsizedFont(lf);
    // A height of zero is treated as -16, which gives 12 points.
    const double points = PointsFromLogHeight(lf.lfHeight ? lf.lfHeight : -kDefaultPixelSize);
    // Rounded to a tenth of a point and clamped to 1..6144, the point size matching the 8192 pixel
    // cap.
    font.setPointSizeF(std::clamp(std::round(points * 10.0) / 10.0, 1.0, kMaxPixelSize * 0.75));
    return font;
}

LOGFONTW LogFontFromFont(const QFont& font)
{
    LOGFONTW lf{};
    // A pixel size is kept as a negative height. Otherwise the point size is converted at 96 dpi.
    lf.lfHeight = font.pixelSize() > 0 ? -font.pixelSize() : LogHeightFromPoints(font.pointSizeF());
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    // What a font chooser fills in for a screen font.
    lf.lfOutPrecision = 3;
    lf.lfClipPrecision = 2;
    lf.lfQuality = (font.styleStrategy() & QFont::NoAntialias) ? kNonAntialiasedQuality : 1;
    lf.lfPitchAndFamily = 0x22;
    // The face is cut to leave room for the terminating zero, which the zero-initialised struct
    // already holds.
    const QString face = font.family().left(LF_FACESIZE - 1);
    for (qsizetype i = 0; i < face.size(); ++i)
        lf.lfFaceName[i] = face[i].unicode();
    return lf;
}

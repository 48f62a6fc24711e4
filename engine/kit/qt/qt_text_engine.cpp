// Text drawn into the image and measured, both through Qt's font engine so
// that what is measured is what is drawn.
#include "engine/kit/qt/qt_text_engine.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "engine/kit/pixel_util.h"
#include "engine/kit/qt/log_font.h"
#include "engine/kit/ximage.h"

namespace {

// Fonts need a QGuiApplication; without one (the command-line converter)
// nothing is drawn or measured.
bool HaveFontEngine()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Lines end at CR LF, or at a lone CR or LF.
QStringList Lines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

} // namespace

void QtTextEngine::MeasureString(const LOGFONTW& font, const QString& text, int32_t* cx,
                                 int32_t* cy)
{
    *cx = *cy = 0;
    if (!HaveFontEngine())
        return;
    const QFontMetrics fm(FontFromLogFont(font));
    *cx = fm.horizontalAdvance(text);
    *cy = fm.height();
}

// The block is as wide as its longest line and as high as its lines; its
// bottom edge lies on row y (rows from the top: the block covers rows y - h
// to y - 1) and its left edge is x, x - w / 2 or x - w by the alignment, never
// below 0. The box mixes t * image + (1 - t) * box colour; the text is laid
// over with its antialiasing coverage. With setAlpha an alpha plane is made
// opaque where the box or text covers it. Palette images keep their depth
// (each drawn colour takes its nearest entry, never the transparent one); a
// 24-bit colour key moves to the alpha plane. Returns 1 when drawn.
int32_t QtTextEngine::DrawString(CxImage& image, int32_t x, int32_t y, const CxTextInfo& info,
                                 bool setAlpha)
{
    if (!image.IsValid() || info.text.isEmpty() || !HaveFontEngine())
        return 0;
    // Drawn and antialiased colours could land on a 24-bit colour key.
    if (image.GetBpp() == 24 && !kit::KeyToAlpha(image))
        return 0;
    const QFont font = FontFromLogFont(info.lfont);
    const QFontMetrics fm(font);
    const QStringList lines = Lines(info.text);
    const int64_t lineHeight = fm.height();
    int64_t blockWidth = 0;
    for (const QString& line : lines)
        blockWidth = std::max<int64_t>(blockWidth, fm.horizontalAdvance(line));
    const int64_t blockHeight = lineHeight * lines.size();
    int64_t left = x;
    if (info.align == 1)
        left = x - blockWidth / 2;
    else if (info.align == 2)
        left = x - blockWidth;
    left = std::max<int64_t>(left, 0);
    const int64_t bottom = y, top = bottom - blockHeight;
    const int64_t w = image.GetWidth(), h = image.GetHeight();

    std::optional<kit::PaletteMatcher> matcher;
    if (image.GetBpp() <= 8)
        matcher.emplace(image);
    kit::PaletteMatcher* pm = matcher ? &*matcher : nullptr;
    const bool touchAlpha = setAlpha && image.AlphaIsValid();
    auto over = [&](uint32_t px, uint32_t py, uint8_t r, uint8_t g, uint8_t b, uint32_t weight) {
        const RGBQUAD d = image.PixelColorTop(px, py);
        kit::PutColorTop(image, px, py, kit::Blend255(r, d.rgbRed, weight),
                         kit::Blend255(g, d.rgbGreen, weight), kit::Blend255(b, d.rgbBlue, weight),
                         pm);
        if (touchAlpha) {
            uint8_t& a = image.AlphaLine(py)[px];
            a = uint8_t(weight + (uint32_t(a) * (255 - weight) + 127) / 255);
        }
    };

    if (info.opaque) {
        const double t = std::clamp(double(info.b_opacity), 0.0, 1.0);
        const uint32_t boxWeight = uint32_t(std::lround((1.0 - t) * 255.0));
        const uint8_t r = GetRValue(info.bcolor), g = GetGValue(info.bcolor),
                      b = GetBValue(info.bcolor);
        for (int64_t py = std::max<int64_t>(top, 0); py < std::min(bottom, h); ++py)
            for (int64_t px = left; px < std::min(left + blockWidth, w); ++px)
                over(uint32_t(px), uint32_t(py), r, g, b, boxWeight);
    }

    // Render the part of the block that meets the image, with a margin for
    // glyphs that reach past their advance (italics, accents).
    const int64_t pad = lineHeight;
    const int64_t rx0 = std::max<int64_t>(left - pad, 0),
                  rx1 = std::min(left + blockWidth + pad, w);
    const int64_t ry0 = std::max<int64_t>(top - pad, 0), ry1 = std::min(bottom + pad, h);
    if (rx0 >= rx1 || ry0 >= ry1)
        return 1;
    QImage mask(int(rx1 - rx0), int(ry1 - ry0), QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull())
        return 0;
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.translate(double(-rx0), double(-ry0));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int64_t lw = fm.horizontalAdvance(lines[i]);
            int64_t lx = left;
            if (info.align == 1)
                lx += (blockWidth - lw) / 2;
            else if (info.align == 2)
                lx += blockWidth - lw;
            const int64_t baseline = top + i * lineHeight + fm.ascent();
            painter.drawText(QPointF(double(lx), double(baseline)), lines[i]);
        }
    }
    const uint8_t r = GetRValue(info.fcolor), g = GetGValue(info.fcolor),
                  b = GetBValue(info.fcolor);
    for (int my = 0; my < mask.height(); ++my) {
        const QRgb* row = reinterpret_cast<const QRgb*>(mask.constScanLine(my));
        for (int mx = 0; mx < mask.width(); ++mx) {
            const uint32_t coverage = qAlpha(row[mx]);
            if (coverage)
                over(uint32_t(rx0 + mx), uint32_t(ry0 + my), r, g, b, coverage);
        }
    }
    return 1;
}

void InstallQtTextEngine()
{
    RegisterFontSubstitutes();
    static QtTextEngine engine;
    SetTextEngine(&engine);
}

// The image as a QImage for the screen.
#include <cstring>

#include <QImage>
#include <QPainter>
#include <QRect>

#include "engine/kit/ximage.h"

// ARGB32 when there is an alpha plane; BGR888 for 24 bits; Indexed8 for
// palette images, whose transparent index shows as transparent.
QImage CxImage::MakeQImage() const
{
    if (!IsValid())
        return {};
    const int w = int(m_width), h = int(m_height);
    QImage img;
    if (m_alpha) {
        img = QImage(w, h, QImage::Format_ARGB32);
        if (img.isNull())
            return {};
        for (uint32_t y = 0; y < m_height; ++y) {
            QRgb* d = reinterpret_cast<QRgb*>(img.scanLine(int(y)));
            for (uint32_t x = 0; x < m_width; ++x) {
                const RGBQUAD c = PixelColorTop(x, y);
                d[x] = qRgba(c.rgbRed, c.rgbGreen, c.rgbBlue, c.rgbReserved);
            }
        }
    } else if (m_bpp == 24) {
        img = QImage(w, h, QImage::Format_BGR888);
        if (img.isNull())
            return {};
        for (uint32_t y = 0; y < m_height; ++y)
            std::memcpy(img.scanLine(int(y)), ScanLine(y), size_t(m_width) * 3);
    } else {
        img = QImage(w, h, QImage::Format_Indexed8);
        if (img.isNull())
            return {};
        QList<QRgb> table;
        for (uint32_t i = 0; i < GetNumColors(); ++i) {
            const RGBQUAD& c = m_palette[i];
            table.append(
                qRgba(c.rgbRed, c.rgbGreen, c.rgbBlue, int32_t(i) == m_transIndex ? 0 : 255));
        }
        img.setColorTable(table);
        for (uint32_t y = 0; y < m_height; ++y) {
            uchar* d = img.scanLine(int(y));
            for (uint32_t x = 0; x < m_width; ++x)
                d[x] = PixelIndexTop(x, y);
        }
    }
    img.setDotsPerMeterX(int(m_xdpi / 0.0254 + 0.5));
    img.setDotsPerMeterY(int(m_ydpi / 0.0254 + 0.5));
    return img;
}

// Stretches the image over the target. Smoothing scales with area averaging
// when reducing (no aliasing) and bilinear filtering when enlarging.
void CxImage::Draw(QPainter& painter, const QRect& target, bool smooth) const
{
    if (!IsValid() || !target.isValid())
        return;
    QImage img = MakeQImage();
    if (img.isNull())
        return;
    if (smooth && target.size() != img.size())
        img = img.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(target, img);
}

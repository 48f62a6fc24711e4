/*
 * Makes one-colour images and converts between COLORREF and QColor through their red, green and
 * blue parts. CColorSwatch keeps the image that SetColor builds, paints it centred inside its box
 * frame, and emits clicked on a left-button release over itself.
 */
#include "ui/dialogs/color_swatch.h"

#include <QMouseEvent>
#include <QPainter>

QImage CreateColorSwatch(int width, int height, COLORREF color)
{
    // A size of zero or less gives a null image, as does a failed allocation below.
    if (width <= 0 || height <= 0)
        return QImage();
    QImage swatch(width, height, QImage::Format_RGB32);
    if (swatch.isNull())
        return swatch;
    swatch.fill(ColorFromColorRef(color));
    return swatch;
}

QColor ColorFromColorRef(COLORREF color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

COLORREF ColorRefFromColor(const QColor& color)
{
    // Converted with toRgb first, so HSV or CMYK colours still give their RGB parts.
    const QColor rgb = color.toRgb();
    return RGB(rgb.red(), rgb.green(), rgb.blue());
}

CColorSwatch::CColorSwatch(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setCursor(Qt::PointingHandCursor);
}

void CColorSwatch::SetColor(COLORREF color)
{
    m_swatch = CreateColorSwatch(100, 100, color);
    update();
}

void CColorSwatch::paintEvent(QPaintEvent* e)
{
    {
        QPainter painter(this);
        const QRect inside = contentsRect();
        painter.setClipRect(inside);
        if (!m_swatch.isNull())
            painter.drawImage(inside.center() - m_swatch.rect().center(), m_swatch);
    }
    // Runs after the painter above has ended, and draws the border over the picture's edge.
    QFrame::paintEvent(e);
}

void CColorSwatch::mouseReleaseEvent(QMouseEvent* e)
{
    QFrame::mouseReleaseEvent(e);
    // Only a release inside the control counts, so dragging off before letting go gives no click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

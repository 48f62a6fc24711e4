#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>

#include "platform/win_types.h"

// A width x height picture of one colour, for the colour fields of the canvas
// dialog and the watermark pages; null when it cannot be made.
QImage CreateColorSwatch(int width, int height, COLORREF color);

QColor ColorFromColorRef(COLORREF color);
COLORREF ColorRefFromColor(const QColor& color);

// A bordered picture control that shows its picture centred (cut to the
// control when larger) and reports clicks.
class CColorSwatch : public QFrame {
    Q_OBJECT
public:
    explicit CColorSwatch(QWidget* parent = nullptr);
    void SetColor(COLORREF color); // shows a 100 x 100 swatch of the colour
    const QImage& Swatch() const { return m_swatch; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage m_swatch;
};

#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// Dialog units -> logical pixels from the dialog font's base units: the average width of
// "A".."Z", "a".."z" (rounded) and the font's height, x * baseX / 4 and y * baseY / 8, rounded
// half away from zero. Qt's high-DPI scaling turns logical pixels into device pixels, so nothing
// here looks at the device pixel ratio.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& dialogFont);
    int X(int dluX) const; // horizontal units -> pixels
    int Y(int dluY) const; // vertical units -> pixels
    // Each of the four numbers converted on its own, as a template's control is created.
    QRect Rect(int x, int y, int w, int h) const;
    QSize BaseUnits() const;

private:
    int m_baseX;
    int m_baseY;
};

// The font every dialog and its controls use: the application's font at 8 points.
QFont DialogFont();

#include "ui/framework/dialog_units.h"

#include <cstdint>

#include <QApplication>
#include <QFontMetrics>

namespace {

// a * b / c rounded half away from zero, in 64 bits so that nothing overflows.
int MulDiv(int a, int b, int c)
{
    const int64_t p = int64_t(a) * b;
    const int64_t q = (p < 0 ? p - c / 2 : p + c / 2) / c;
    return int(q);
}

} // namespace

DialogUnits::DialogUnits(const QFont& dialogFont)
{
    const QFontMetrics fm(dialogFont);
    // The sum over 52 letters divided by 26 is twice the average: (that + 1) / 2 rounds it.
    const int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = fm.height();
}

int DialogUnits::X(int dluX) const
{
    return MulDiv(dluX, m_baseX, 4);
}

int DialogUnits::Y(int dluY) const
{
    return MulDiv(dluY, m_baseY, 8);
}

QRect DialogUnits::Rect(int x, int y, int w, int h) const
{
    return QRect(X(x), Y(y), X(w), Y(h));
}

QSize DialogUnits::BaseUnits() const
{
    return QSize(m_baseX, m_baseY);
}

QFont DialogFont()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

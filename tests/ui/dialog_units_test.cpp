#include <gtest/gtest.h>

#include <QFont>

#include "ui/framework/dialog_units.h"

namespace {

// DejaVu Sans at 11 pixels: the 52 letters advance 353 pixels (twice the average: 13, rounded
// up to a base width of 7) and a line is 13 pixels high. Liberation Sans: 333 pixels (base 6).
QFont Font(const char* family, int pixels)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    return font;
}

TEST(DialogUnitsTest, BaseUnitsComeFromTheFontsLettersAndHeight)
{
    EXPECT_EQ(DialogUnits(Font("DejaVu Sans", 11)).BaseUnits(), QSize(7, 13));
    EXPECT_EQ(DialogUnits(Font("Liberation Sans", 11)).BaseUnits().width(), 6);
    // A font twice as large has (about) twice the units.
    const QSize big = DialogUnits(Font("DejaVu Sans", 22)).BaseUnits();
    EXPECT_EQ(big.width(), 14);
    EXPECT_NEAR(big.height(), 26, 1);
}

TEST(DialogUnitsTest, ConversionsRoundHalfAwayFromZero)
{
    const DialogUnits du(Font("DejaVu Sans", 11)); // 7 x 13
    struct Case {
        int units, x, y;
    } cases[] = {
        {0, 0, 0},      {1, 2, 2},      // 1.75 -> 2, 1.625 -> 2
        {2, 4, 3},      {4, 7, 7},      // 3.5 -> 4, 3.25 -> 3; 7, 6.5 -> 7
        {-2, -4, -3},   {-4, -7, -7},   // the same away from zero
        {73, 128, 119}, {244, 427, 397} // 127.75, 118.625; 427, 396.5
    };
    for (const Case& c : cases) {
        EXPECT_EQ(du.X(c.units), c.x) << c.units;
        EXPECT_EQ(du.Y(c.units), c.y) << c.units;
    }
    // Each number of a template rectangle is converted on its own.
    EXPECT_EQ(du.Rect(7, 59, 73, 14), QRect(12, 96, 128, 23));
}

} // namespace

/*
 * Checks the conversions between a LOGFONTW record and QFont: point sizes against logical heights
 * at 96 DPI, drawing fonts sized in pixels with Arial resolved to a substitute, and a round trip
 * that keeps face, weight and effects.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "engine/kit/qt/log_font.h"

namespace {

// A record for normal-weight Arial whose negative height asks for a 19-pixel character height;
// copying up to std::end includes the face name's closing zero.
LOGFONTW Arial19()
{
    LOGFONTW lf{};
    lf.lfHeight = -19;
    lf.lfWeight = 400;
    const char16_t face[] = u"Arial";
    std::copy(std::begin(face), std::end(face), lf.lfFaceName);
    return lf;
}

TEST(LogFontTest, PointsConvertAt96Dpi)
{
    // At 96 DPI a point is 96/72 pixels: 14 points give 18.67, rounded to 19 and negated; 10
    // points give 13.33, so 13.
    EXPECT_EQ(LogHeightFromPoints(14), -19);
    EXPECT_EQ(LogHeightFromPoints(10), -13);
    EXPECT_EQ(LogHeightFromPoints(72), -96);
    EXPECT_DOUBLE_EQ(PointsFromLogHeight(-96), 72.0);
    // The chooser shows the record's default text font at 14 points and gives back -19.
    const QFont shown = PointFontFromLogFont(Arial19());
    // The 19-pixel record is 19 * 72 / 96 = 14.25 points, which int() truncates to 14, and
    // converting back gives 14.25 * 96 / 72 = 19 again.
    EXPECT_EQ(int(shown.pointSizeF()), 14);
    EXPECT_EQ(LogFontFromFont(shown).lfHeight, -19);
}

TEST(LogFontTest, DrawingUsesThePixelHeightAndArialIsLiberationSans)
{
    const QFont font = FontFromLogFont(Arial19());
    EXPECT_EQ(font.pixelSize(), 19);
    // QFontInfo reports the family actually matched, so the substitute can only be seen where
    // Arial is absent.
    if (QFontDatabase::hasFamily(QStringLiteral("Arial")))
        GTEST_SKIP() << "Arial itself is installed";
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(QFontInfo(PointFontFromLogFont(Arial19())).family(),
              QStringLiteral("Liberation Sans"));
}

TEST(LogFontTest, AChosenFontKeepsItsFaceWeightAndEffects)
{
    QFont chosen(QStringLiteral("DejaVu Sans"));
    chosen.setPixelSize(30);
    chosen.setWeight(QFont::Bold);
    chosen.setItalic(true);
    chosen.setUnderline(true);
    chosen.setStrikeOut(true);
    const LOGFONTW lf = LogFontFromFont(chosen);
    EXPECT_EQ(lf.lfHeight, -30);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfStrikeOut, 1);
    EXPECT_EQ(QString::fromUtf16(lf.lfFaceName), QStringLiteral("DejaVu Sans"));
    const QFont back = FontFromLogFont(lf);
    EXPECT_EQ(back.family(), chosen.family());
    EXPECT_EQ(back.pixelSize(), 30);
    EXPECT_EQ(back.weight(), QFont::Bold);
    EXPECT_TRUE(back.italic() && back.underline() && back.strikeOut());
}

} // namespace

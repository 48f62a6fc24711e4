/*
 * Checks CxImage text drawing against its own measurement. MeasureString gives the block size for
 * a font and string, and DrawStringEx is expected to paint its box at exactly that size, with the
 * bottom edge above the given row and the ink inside. Font and Info build the LOGFONTW and
 * CxTextInfo each test uses. Changed finds the bounding box of pixels that differ from a
 * background colour, so placement can be read off the image.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "engine/kit/ximage.h"
#include "kit/pixel_fixtures.h"

namespace {

// The value-initialised struct gives zero for every other field and the terminator after at most
// LF_FACESIZE - 1 copied characters.
LOGFONTW Font(int32_t height, int32_t weight = 400, const char16_t* face = u"Arial")
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

// White text at character height 19; tests set opaque, bcolor and b_opacity themselves.
CxTextInfo Info(const QString& text, int32_t align = 0)
{
    CxTextInfo info;
    info.text = text;
    info.lfont = Font(-19);
    info.fcolor = RGB(255, 255, 255);
    info.align = align;
    return info;
}

struct Rect {
    // Starts inverted so that Empty holds until the first pixel, which then sets all four edges
    // through min and max.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // inclusive
    bool Empty() const { return right < left; }
};

// The pixels that differ from the background colour.
Rect Changed(const CxImage& img, uint8_t r, uint8_t g, uint8_t b)
{
    Rect rc;
    for (uint32_t y = 0; y < img.GetHeight(); ++y) {
        for (uint32_t x = 0; x < img.GetWidth(); ++x) {
            const RGBQUAD p = img.PixelColorTop(x, y);
            if (p.rgbRed != r || p.rgbGreen != g || p.rgbBlue != b) {
                rc.left = std::min(rc.left, int(x));
                rc.right = std::max(rc.right, int(x));
                rc.top = std::min(rc.top, int(y));
                rc.bottom = std::max(rc.bottom, int(y));
            }
        }
    }
    return rc;
}

} // namespace

// Bold must measure wider, doubling the pixel height must about double the width, and an empty
// string must measure 0 wide.
TEST(Text, MeasureUsesThePixelHeightAndWeight)
{
    int32_t cx = 0, cy = 0;
    CxImage::MeasureString(Font(-19), QStringLiteral("Watermark"), &cx, &cy);
    EXPECT_GE(cy, 19); // character height 19 plus the internal leading
    EXPECT_LE(cy, 24);
    EXPECT_GT(cx, 50);
    int32_t bx = 0, by = 0;
    CxImage::MeasureString(Font(-19, 700), QStringLiteral("Watermark"), &bx, &by);
    EXPECT_GT(bx, cx);
    int32_t px = 0, py = 0;
    CxImage::MeasureString(Font(-38), QStringLiteral("Watermark"), &px, &py);
    EXPECT_NEAR(px, 2 * cx, 3);
    // A positive height is the cell height.
    int32_t ex = 0, ey = 0;
    CxImage::MeasureString(Font(30), QStringLiteral("Watermark"), &ex, &ey);
    EXPECT_NEAR(ey, 30, 1);
    CxImage::MeasureString(Font(-19), QString(), &ex, &ey);
    EXPECT_EQ(ex, 0);
}

// The box alone shows the block: bottom edge on row y (exclusive), the size
// MeasureString gives, the left edge by the alignment.
TEST(Text, BlockPlacementAndSizeAgreeWithTheMeasurement)
{
    const QString text = QStringLiteral("Kadrel");
    int32_t cx = 0, cy = 0;
    CxImage::MeasureString(Font(-19), text, &cx, &cy);
    ASSERT_GT(cx, 0);
    struct Case {
        int32_t align, x;
        int expectedLeft;
    };
    // Align 0 puts the left edge at x, 1 centres the block on x and 2 puts its right edge at x.
    // When that would start left of the image, as 5 - cx does, the block starts at column 0 and
    // still keeps its full width cx.
    for (Case c : {Case{0, 40, 40}, Case{1, 100, 100 - cx / 2}, Case{2, 150, 150 - cx},
                   Case{2, 5, 0}, Case{1, 3, 0}}) {
        CxImage img = fixtures::Filled(200, 60, 0, 0, 200);
        CxTextInfo info = Info(text, c.align);
        info.opaque = 1;
        info.bcolor = RGB(255, 255, 0);
        info.fcolor = RGB(255, 255, 0); // text in the box colour: only the box shows
        ASSERT_EQ(img.DrawStringEx(c.x, 50, info, true), 1);
        const Rect rc = Changed(img, 0, 0, 200);
        ASSERT_FALSE(rc.Empty());
        EXPECT_EQ(rc.left, c.expectedLeft) << c.align << " " << c.x;
        EXPECT_EQ(rc.right - rc.left + 1, cx) << c.align;
        // Row 50 itself stays untouched, so the box ends on row 49 and is cy rows tall.
        EXPECT_EQ(rc.bottom, 49) << c.align;
        EXPECT_EQ(rc.bottom - rc.top + 1, cy) << c.align;
    }
}

// Pixels of the box without ink are t * image + (1 - t) * box colour.
TEST(Text, BoxTransparencyBlend)
{
    const QString text = QStringLiteral("Ax");
    for (float t : {0.0f, 0.3f, 0.7f, 1.0f}) {
        CxImage img = fixtures::Filled(120, 40, 0, 0, 200);
        // Same text without a box on black, used only to find which pixels carry ink so they can
        // be skipped.
        CxImage ink = fixtures::Filled(120, 40, 0, 0, 0);
        CxTextInfo info = Info(text);
        info.fcolor = RGB(255, 255, 255);
        ASSERT_EQ(ink.DrawStringEx(10, 30, info, false), 1);
        info.opaque = 1;
        info.bcolor = RGB(250, 100, 0);
        info.b_opacity = t;
        ASSERT_EQ(img.DrawStringEx(10, 30, info, false), 1);
        int32_t cx = 0, cy = 0;
        CxImage::MeasureString(info.lfont, text, &cx, &cy);
        int checked = 0;
        for (int y = 30 - cy; y < 30; ++y) {
            for (int x = 10; x < 10 + cx; ++x) {
                if (ink.PixelColorTop(x, y).rgbRed != 0)
                    continue;
                const RGBQUAD p = img.PixelColorTop(x, y);
                // With t = 0.3, box colour 250, 100, 0 over 0, 0, 200 gives about 175, 70 and 60.
                EXPECT_NEAR(p.rgbRed, std::lround((1 - t) * 250), 1) << t;
                EXPECT_NEAR(p.rgbGreen, std::lround((1 - t) * 100), 1) << t;
                EXPECT_NEAR(p.rgbBlue, std::lround(t * 200), 1) << t;
                ++checked;
            }
        }
        // More than half the block must be free of ink, so the loop cannot pass by checking
        // nothing.
        EXPECT_GT(checked, cx * cy / 2);
        // Outside the block the image is untouched.
        EXPECT_EQ(img.PixelColorTop(10, 30).rgbBlue, 200);
        EXPECT_EQ(img.PixelColorTop(9, 29).rgbBlue, 200);
    }
}

TEST(Text, InkLiesInTheBlockAndMultiLineStacks)
{
    CxImage img = fixtures::Filled(300, 100, 0, 0, 0);
    ASSERT_EQ(img.DrawStringEx(20, 80, Info(QStringLiteral("Hq")), false), 1);
    int32_t cx = 0, cy = 0;
    CxImage::MeasureString(Font(-19), QStringLiteral("Hq"), &cx, &cy);
    const Rect ink = Changed(img, 0, 0, 0);
    ASSERT_FALSE(ink.Empty());
    // The ink, including the descender of q, stays within rows 80 - cy to 79 and columns 20 to 20
    // + cx.
    EXPECT_GE(ink.top, 80 - cy);
    EXPECT_LE(ink.bottom, 79);
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 20 + cx);

    // Two lines: the block is two line heights high and as wide as the longer line.
    CxImage two = fixtures::Filled(300, 100, 0, 0, 0);
    // The \r\n splits the lines. The red == 0 test below keeps only the blue box pixels and leaves
    // out white or blended ink.
    CxTextInfo info = Info(QStringLiteral("ab\r\nWWWWWW"));
    info.opaque = 1;
    info.bcolor = RGB(0, 0, 255);
    ASSERT_EQ(two.DrawStringEx(20, 90, info, false), 1);
    int32_t wx = 0, wy = 0;
    CxImage::MeasureString(Font(-19), QStringLiteral("WWWWWW"), &wx, &wy);
    Rect box;
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 0; x < 300; ++x)
            if (two.PixelColorTop(x, y).rgbBlue == 255 && two.PixelColorTop(x, y).rgbRed == 0) {
                box.left = std::min(box.left, int(x));
                box.right = std::max(box.right, int(x));
                box.top = std::min(box.top, int(y));
                box.bottom = std::max(box.bottom, int(y));
            }
    // Each line counts as wy, the height MeasureString gives for one line, so the top is 90 - 2 *
    // wy.
    EXPECT_EQ(box.top, 90 - 2 * wy);
    EXPECT_EQ(box.right - box.left + 1, wx);
}

TEST(Text, TextColourAndPaletteImages)
{
    CxImage img = fixtures::Filled(100, 40, 255, 255, 255);
    CxTextInfo info = Info(QStringLiteral("MMM"));
    info.fcolor = RGB(200, 0, 0);
    ASSERT_EQ(img.DrawStringEx(5, 30, info, false), 1);
    bool solid = false;
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 100; ++x) {
            const RGBQUAD p = img.PixelColorTop(x, y);
            // At least one pixel must carry the exact text colour, not only a blend with the white
            // background.
            solid |= p.rgbRed == 200 && p.rgbGreen == 0;
        }
    EXPECT_TRUE(solid);

    CxImage grey;
    ASSERT_TRUE(grey.Create(100, 40, 8));
    info.fcolor = RGB(255, 255, 255);
    // On an 8-bit image the ink is drawn without changing the depth or grey-scale state.
    ASSERT_EQ(grey.DrawStringEx(5, 30, info, false), 1);
    EXPECT_EQ(grey.GetBpp(), 8u);
    EXPECT_TRUE(grey.IsGrayScale());
    EXPECT_FALSE(Changed(grey, 0, 0, 0).Empty());

    CxImage untouched = fixtures::Filled(10, 10, 1, 2, 3);
    // Empty text returns 0 and leaves every pixel as it was.
    EXPECT_EQ(untouched.DrawStringEx(0, 5, Info(QString()), false), 0);
    EXPECT_TRUE(Changed(untouched, 1, 2, 3).Empty());
}

TEST(Text, SetAlphaMakesTheDrawnAreaOpaque)
{
    CxImage img = fixtures::Filled(100, 40, 0, 0, 0);
    ASSERT_TRUE(img.AlphaSet(0));
    CxTextInfo info = Info(QStringLiteral("Kd"));
    info.opaque = 1;
    info.b_opacity = 0.0f;
    // With the last argument true, the block's alpha becomes 255 on row 29, the bottom row of the
    // block. Row 35 lies below the block and keeps the 0 set above.
    ASSERT_EQ(img.DrawStringEx(10, 30, info, true), 1);
    EXPECT_EQ(img.AlphaLine(29)[10], 255);
    EXPECT_EQ(img.AlphaLine(35)[10], 0);
}

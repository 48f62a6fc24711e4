/*
 * Tests for the engine's image operations, run on small images filled in memory. They cover the
 * grey-colour check, measuring and placing the text watermark, text scaling in the preview,
 * colour-depth changes, orientation and free rotation, greyscale, placing and blending a logo
 * watermark, colour-key transparency, extreme offsets, and the memory limit on loading a logo.
 * Each case builds an OptionsRecord, calls ApplyImageOperations with the x and y scales, and then
 * locates coloured or dark pixels. Find and DarkBox return the inclusive bounding box of those
 * pixels in top-down coordinates. Expected boxes are compared whole, so an operation that did
 * nothing yields Box{} with every edge -1.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "core/options_record.h"
#include "engine/image_operations.h"
#include "engine/kit/frame_allowance.h"
#include "engine/kit/ximage.h"

namespace {

// Makes a 24-bit image and writes blue, green, red into each pixel's three bytes. A failed Create
// is recorded as a test failure, but the image is still returned.
CxImage Filled(uint32_t w, uint32_t h, RGBQUAD c)
{
    CxImage image;
    EXPECT_TRUE(image.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = image.ScanLine(y) + 3 * x;
            p[0] = c.rgbBlue;
            p[1] = c.rgbGreen;
            p[2] = c.rgbRed;
        }
    return image;
}

// Brace order is blue, green, red, reserved, so kRed sets only the red byte.
constexpr RGBQUAD kWhite{255, 255, 255, 0};
constexpr RGBQUAD kBlack{0, 0, 0, 0};
constexpr RGBQUAD kRed{0, 0, 255, 0};

// The reserved byte is ignored.
bool Same(RGBQUAD a, RGBQUAD b)
{
    return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue;
}

struct Box {
    int64_t left = -1, top = -1, right = -1, bottom = -1; // inclusive; -1 when nothing matched
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Box& b)
{
    return os << "(" << b.left << "," << b.top << ")-(" << b.right << "," << b.bottom << ")";
}

// The bounding box of the pixels (top-down) that satisfy `test`.
template <typename Test> Box Find(const CxImage& image, Test test)
{
    Box box;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (uint32_t x = 0; x < image.GetWidth(); ++x)
            if (test(image.PixelColorTop(x, y))) {
                if (box.left < 0) {
                    box = {x, y, x, y};
                    continue;
                }
                box.left = std::min<int64_t>(box.left, x);
                box.right = std::max<int64_t>(box.right, x);
                box.top = std::min<int64_t>(box.top, y);
                box.bottom = std::max<int64_t>(box.bottom, y);
            }
    return box;
}

// Trims an expected box to the image, so a block computed to reach past an edge matches only the
// pixels that can actually be drawn.
Box Clip(Box b, int64_t w, int64_t h)
{
    b.left = std::max<int64_t>(b.left, 0);
    b.top = std::max<int64_t>(b.top, 0);
    b.right = std::min<int64_t>(b.right, w - 1);
    b.bottom = std::min<int64_t>(b.bottom, h - 1);
    return b;
}

TEST(IsGrayColor, EqualBytes)
{
    EXPECT_TRUE(IsGrayColor(RGB(0, 0, 0)));
    EXPECT_TRUE(IsGrayColor(RGB(128, 128, 128)));
    EXPECT_TRUE(IsGrayColor(0xFF000000 | RGB(7, 7, 7))); // the fourth byte plays no part
    EXPECT_FALSE(IsGrayColor(RGB(255, 0, 0)));
    EXPECT_FALSE(IsGrayColor(RGB(1, 1, 2)));
    EXPECT_FALSE(IsGrayColor(RGB(1, 2, 1)));
}

// SetUp copies the default text-watermark settings and measures "Hg" to get one line height. Every
// test here is skipped when that height is not positive.
class WatermarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        text = options.m_TextWatermark;
        CxImage::MeasureString(text.m_lfFont, QStringLiteral("Hg"), &lineWidth, &line);
        if (line <= 0)
            GTEST_SKIP() << "no font engine";
    }
    // Returns only the width of s in the watermark font.
    int32_t Advance(const QString& s) const
    {
        int32_t cx = 0, cy = 0;
        CxImage::MeasureString(text.m_lfFont, s, &cx, &cy);
        return cx;
    }
    OptionsRecord options;
    WatermarkSettings text{};
    int32_t line = 0;
    int32_t lineWidth = 0;
};

TEST_F(WatermarkTest, MeasuresLinesAsSpecified)
{
    // Null text and empty text both measure zero.
    EXPECT_EQ(MeasureWatermarkText(nullptr, text.m_lfFont).cx, 0);
    EXPECT_EQ(MeasureWatermarkText(nullptr, text.m_lfFont).cy, 0);
    EXPECT_EQ(MeasureWatermarkText(u"", text.m_lfFont).cy, 0);

    // In these cases a single line measures 3 line heights. Every case with a break measures 4,
    // whether it has two lines or three, and a lone \r counts as a break.
    const struct {
        const char16_t* text;
        const char* measured;
        int lines; // height in line heights
    } cases[] = {
        {u"Hello", "Hello", 3},
        // The first line without its last character, four line heights.
        {u"Hello\r\nWorld!", "Hell", 4},
        // A shorter line moves nothing on; the last line is never measured.
        {u"abcdef\r\nab\r\nxyzxyzxyzxyz", "abcde", 4},
        {u"ab\rabcd", "a", 4},
    };
    for (const auto& c : cases) {
        const TextExtent e = MeasureWatermarkText(c.text, text.m_lfFont);
        EXPECT_EQ(e.cx, Advance(QString::fromUtf8(c.measured))) << c.measured;
        EXPECT_EQ(e.cy, c.lines * line) << c.measured;
    }
}

// With an opaque black box on a white image the drawn block is a black rectangle.
TEST_F(WatermarkTest, TextBlockLiesWhereThePositionSays)
{
    // Worked example: with a line height of 20, "Hello" measures 60 high. Position 0 then anchors
    // at y = 60 and expects black rows 40..59. Position 1 starts the block at 150 - tw/2.
    const int64_t W = 300, H = 200;
    const TextExtent e = MeasureWatermarkText(u"Hello", text.m_lfFont);
    ASSERT_GT(e.cx, 0);
    const int64_t tw = e.cx, th = e.cy;
    const struct {
        int32_t position;
        uint32_t align;
        int32_t offsetX, offsetY;
        int64_t x, y; // the expected anchor
        int64_t left; // the expected left edge of the block
    } cases[] = {
        {0, 0, 0, 0, 0, th, 0},
        {1, 0, 0, 0, W / 2 - tw / 2, th, W / 2 - tw / 2},
        {2, 0, 0, 0, W - tw, th, W - tw},
        {3, 0, 0, 0, W / 2 - tw / 2, H / 2 + th / 2, W / 2 - tw / 2},
        {4, 0, 0, 0, 0, H, 0},
        {5, 0, 0, 0, W / 2 - tw / 2, H, W / 2 - tw / 2},
        {6, 0, 0, 0, W - tw, H, W - tw},
        {9, 0, 0, 0, W / 2 - tw / 2, H, W / 2 - tw / 2}, // above 3 and not 4 or 6
        // Right alignment moves the block a whole width further left, centre half of it.
        {6, 2, 0, 0, W - tw, H, W - 2 * tw},
        {6, 1, 0, 0, W - tw, H, W - tw - tw / 2},
        // Offsets are added in pixels: the vertical one moves the text down.
        {0, 0, 7, 10, 7, th + 10, 7},
        {4, 0, 5, -20, 5, H - 20, 5},
    };
    for (const auto& c : cases) {
        OptionsRecord o = options;
        SetFixedText(o.m_TextWatermark.m_szText, u"Hello");
        o.m_TextWatermark.m_nPosition = c.position;
        o.m_TextWatermark.m_nTextAlign = c.align;
        o.m_TextWatermark.m_nOffsetX = c.offsetX;
        o.m_TextWatermark.m_nOffsetY = c.offsetY;
        o.m_TextWatermark.m_bUseBack = true;
        o.m_TextWatermark.m_crBack = RGB(0, 0, 0);
        o.m_TextWatermark.m_nTransparency = 0;
        CxImage image = Filled(uint32_t(W), uint32_t(H), kWhite);
        ASSERT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
        // The block is one line tall and ends on the row just above the anchor y. It spans tw
        // columns from the expected left edge.
        const Box expected = Clip({c.left, c.y - line, c.left + tw - 1, c.y - 1}, W, H);
        EXPECT_EQ(Find(image, [](RGBQUAD p) { return Same(p, kBlack); }), expected)
            << "position " << c.position << " align " << c.align;
    }
}

TEST_F(WatermarkTest, TwoLineTextStandsFourLinesBelowTheTop)
{
    OptionsRecord o = options;
    SetFixedText(o.m_TextWatermark.m_szText, u"Hello\r\nWorld");
    o.m_TextWatermark.m_nPosition = 0;
    o.m_TextWatermark.m_bUseBack = true;
    o.m_TextWatermark.m_crBack = RGB(0, 0, 0);
    o.m_TextWatermark.m_nTransparency = 0;
    CxImage image = Filled(300, 200, kWhite);
    ASSERT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
    const Box box = Find(image, [](RGBQUAD p) { return Same(p, kBlack); });
    // The block covers the two lines that end at the anchor: with a line height of 20, rows
    // 40..79.
    EXPECT_EQ(box.bottom, 4 * line - 1);
    EXPECT_EQ(box.top, 2 * line);
}

TEST_F(WatermarkTest, PreviewScaleShrinksTheFontOnlyBelowOne)
{
    LOGFONTW half = text.m_lfFont;
    half.lfHeight = int32_t(0.5 * half.lfHeight); // -19 gives -9
    int32_t cx = 0, halfLine = 0;
    CxImage::MeasureString(half, QStringLiteral("Hg"), &cx, &halfLine);
    ASSERT_LT(halfLine, line);
    // zx stays 0.5 throughout. At zy 0.5 the block is one half-size line tall, while at 1.0 and
    // 2.0 it keeps the full line, so a scale above one never grows the font.
    for (double zy : {0.5, 1.0, 2.0}) {
        OptionsRecord o = options;
        SetFixedText(o.m_TextWatermark.m_szText, u"Hello");
        o.m_TextWatermark.m_nPosition = 4;
        o.m_TextWatermark.m_bUseBack = true;
        o.m_TextWatermark.m_crBack = RGB(0, 0, 0);
        o.m_TextWatermark.m_nTransparency = 0;
        CxImage image = Filled(300, 200, kWhite);
        ASSERT_TRUE(ApplyImageOperations(image, 0.5, zy, o));
        const Box box = Find(image, [](RGBQUAD p) { return Same(p, kBlack); });
        EXPECT_EQ(box.bottom - box.top + 1, zy < 1.0 ? halfLine : line) << zy;
    }
}

// The dark pixels' bounding box, read from the rows directly: the images here are large.
Box DarkBox(const CxImage& image)
{
    Box box;
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
        const uint8_t* row = image.ScanLine(y);
        for (uint32_t x = 0; x < image.GetWidth(); ++x) {
            const uint8_t* p = row + 3 * size_t(x);
            if (p[0] >= 128 || p[1] >= 128 || p[2] >= 128)
                continue;
            if (box.left < 0) {
                box = {x, y, x, y};
                continue;
            }
            box.left = std::min<int64_t>(box.left, x);
            box.right = std::max<int64_t>(box.right, x);
            box.top = std::min<int64_t>(box.top, y);
            box.bottom = std::max<int64_t>(box.bottom, y);
        }
    }
    return box;
}

// The preview of a large photo shows the text where the output has it, scaled
// down: the same place, size and box, at every position and alignment.
TEST_F(WatermarkTest, PreviewPlacesTheTextAsTheOutputDoesScaledDown)
{
    // The output is 4000 x 3000 and the preview 400 x 300, matching a zoom of 0.1. The 2%
    // tolerance allows 8 pixels horizontally and 6 vertically.
    const uint32_t W = 4000, H = 3000;
    const double zoom = 0.1;
    const uint32_t w = 400, h = 300;
    const double tolX = 0.02 * w, tolY = 0.02 * h;
    CxImage white = Filled(W, H, kWhite);
    CxImage small = Filled(w, h, kWhite);
    for (bool back : {false, true})
        for (uint32_t align : {0u, 1u, 2u})
            for (int32_t position = 0; position < 7; ++position) {
                SCOPED_TRACE(testing::Message()
                             << "position " << position << " align " << align << " box " << back);
                OptionsRecord o = options;
                WatermarkSettings& t = o.m_TextWatermark;
                SetFixedText(t.m_szText, u"Kadrel\r\nWatermark text");
                // A -150 font becomes -15 at a zoom of 0.1, still large enough to compare.
                t.m_lfFont.lfHeight = -150;
                t.m_nPosition = position;
                t.m_nTextAlign = align;
                // Odd positions shift right by 200, even ones left by 120. The top row drops by
                // 150 and the others rise by 250. In the preview these should act as 20, -12, 15
                // and -25 pixels.
                t.m_nOffsetX = position % 2 ? 200 : -120;
                t.m_nOffsetY = position < 3 ? 150 : -250;
                t.m_bUseBack = back;
                t.m_crBack = RGB(0, 0, 0);
                t.m_nTransparency = 0;
                // Fresh copies for each case, so text from an earlier case never shows in a later
                // one.
                CxImage output(white);
                ASSERT_TRUE(ApplyImageOperations(output, 1.0, 1.0, o));
                CxImage preview(small);
                ASSERT_TRUE(ApplyImageOperations(preview, zoom, zoom, o));
                const Box full = DarkBox(output), shown = DarkBox(preview);
                ASSERT_GE(full.left, 0);
                ASSERT_GE(shown.left, 0);
                // Worked example: an output block starting at column 1200 expects the preview to
                // start at 120, within 8 pixels.
                EXPECT_NEAR(double(shown.left), full.left * zoom, tolX);
                EXPECT_NEAR(double(shown.right), full.right * zoom, tolX);
                EXPECT_NEAR(double(shown.top), full.top * zoom, tolY);
                EXPECT_NEAR(double(shown.bottom), full.bottom * zoom, tolY);
            }
}

// A font that the scale would shrink to nothing keeps one pixel: a height of 0
// would draw the engine's default size, larger than the output's text scaled.
TEST_F(WatermarkTest, PreviewFontKeepsAtLeastOnePixel)
{
    OptionsRecord o = options;
    SetFixedText(o.m_TextWatermark.m_szText, u"Hello");
    o.m_TextWatermark.m_lfFont.lfHeight = -5;
    o.m_TextWatermark.m_nPosition = 4;
    o.m_TextWatermark.m_bUseBack = true;
    o.m_TextWatermark.m_crBack = RGB(0, 0, 0);
    o.m_TextWatermark.m_nTransparency = 0;
    CxImage image = Filled(400, 300, kWhite);
    ASSERT_TRUE(ApplyImageOperations(image, 0.1, 0.1, o));
    const Box box = DarkBox(image);
    ASSERT_GE(box.left, 0);
    // -5 times 0.1 is -0.5. The block that results is at most 3 rows tall and sits on the bottom
    // row, 299, where position 4 with no offset puts it.
    EXPECT_LE(box.bottom - box.top + 1, 3);
    EXPECT_EQ(box.bottom, 299);
}

TEST(ImageOperations, ColouredTextRaisesTheDepthExceptForGif)
{
    // Only the colours decide. A red text colour or a blue box raises an 8-bit PNG to 24 bits even
    // with no text set. A GIF stays at 8 bits. Black on white keeps 8 bits for both PNG and BMP,
    // with or without text.
    const struct {
        uint32_t type;
        COLORREF textColour, backColour;
        bool withText;
        uint32_t bpp;
    } cases[] = {
        {CXIMAGE_FORMAT_PNG, RGB(255, 0, 0), RGB(255, 255, 255), false, 24},
        {CXIMAGE_FORMAT_PNG, RGB(0, 0, 0), RGB(0, 0, 255), false, 24},
        {CXIMAGE_FORMAT_GIF, RGB(255, 0, 0), RGB(255, 255, 255), false, 8},
        {CXIMAGE_FORMAT_PNG, RGB(0, 0, 0), RGB(255, 255, 255), false, 8},
        {CXIMAGE_FORMAT_BMP, RGB(0, 0, 0), RGB(255, 255, 255), true, 8},
    };
    for (const auto& c : cases) {
        CxImage image;
        ASSERT_TRUE(image.Create(40, 30, 8, c.type));
        OptionsRecord o;
        o.m_TextWatermark.m_crText = c.textColour;
        o.m_TextWatermark.m_crBack = c.backColour;
        if (c.withText)
            SetFixedText(o.m_TextWatermark.m_szText, u"x");
        ASSERT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
        EXPECT_EQ(image.GetBpp(), c.bpp) << c.type;
    }
}

// A 3 x 2 image with a red top-left pixel: where the red pixel ends up.
TEST(ImageOperations, OrientationSteps)
{
    const struct {
        bool autoRotate;
        int32_t exif;
        int32_t rotation;
        bool flip, mirror;
        uint32_t width, height, x, y;
    } cases[] = {
        {false, 1, 0, false, false, 3, 2, 0, 0},
        {false, 1, 90, false, false, 2, 3, 1, 0},
        {false, 1, -90, false, false, 2, 3, 0, 2},
        {false, 1, 180, false, false, 3, 2, 2, 1},
        {false, 1, -180, false, false, 3, 2, 2, 1},
        {false, 1, 270, false, false, 2, 3, 0, 2},
        {false, 1, 100, false, false, 2, 3, 1, 0}, // two right, one left
        {false, 1, 0, true, false, 3, 2, 0, 1},
        {false, 1, 0, false, true, 3, 2, 2, 0},
        {false, 1, 90, true, true, 2, 3, 0, 2},
        {false, 6, 0, false, false, 3, 2, 0, 0}, // EXIF read only when asked
        {true, 1, 90, true, true, 3, 2, 0, 0},   // auto rotate ignores the others
        {true, 2, 0, false, false, 3, 2, 2, 0},
        {true, 3, 0, false, false, 3, 2, 2, 1},
        {true, 4, 0, false, false, 3, 2, 0, 1},
        {true, 5, 0, false, false, 2, 3, 0, 0},
        {true, 6, 90, false, false, 2, 3, 1, 0},
        {true, 7, 0, false, false, 2, 3, 1, 2},
        {true, 8, 0, false, false, 2, 3, 0, 2},
        {true, 9, 0, false, false, 3, 2, 0, 0},
    };
    for (const auto& c : cases) {
        CxImage image = Filled(3, 2, kWhite);
        uint8_t* p = image.ScanLine(0);
        p[0] = 0, p[1] = 0, p[2] = 255;
        // The tag that auto rotate reads; it is set in every case, but without auto rotate it must
        // have no effect.
        image.SetExifOrientation(c.exif);
        OptionsRecord o;
        o.m_bAutoRotate = c.autoRotate;
        o.m_nRotation = c.rotation;
        o.m_bFlip = c.flip;
        o.m_bMirror = c.mirror;
        ASSERT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
        const Box red = Find(image, [](RGBQUAD q) { return Same(q, kRed); });
        EXPECT_EQ(image.GetWidth(), c.width) << c.exif << " " << c.rotation;
        EXPECT_EQ(image.GetHeight(), c.height) << c.exif << " " << c.rotation;
        EXPECT_EQ(red, (Box{c.x, c.y, c.x, c.y})) << c.exif << " " << c.rotation;
    }
}

// A 45° turn enlarges the canvas, and the uncovered corners are filled according to the overflow
// index. Index 0 is expected to give the red of the pixel placed at the kit's (0,0), 1 black, and
// 2 white. An angle of 0 must leave the size alone.
TEST(ImageOperations, FreeAngleCornersByOverflowIndex)
{
    const struct {
        uint32_t index;
        RGBQUAD corner;
    } cases[] = {{0, kRed}, {1, kBlack}, {2, kWhite}};
    for (const auto& c : cases) {
        CxImage image = Filled(40, 40, RGBQUAD{255, 0, 0, 0}); // blue
        uint8_t* p = image.ScanLine(39);                       // the kit's pixel (0, 0)
        p[0] = 0, p[1] = 0, p[2] = 255;
        OptionsRecord o;
        o.m_nFreeAngle = 45;
        o.m_nFreeRotateInterpolation = IM_NEAREST_NEIGHBOUR;
        o.m_nFreeRotateOverflow = OM_COLOR;
        o.m_nFreeRotateOverflowIndex = c.index;
        ASSERT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
        EXPECT_GT(image.GetWidth(), 40u);
        EXPECT_TRUE(Same(image.PixelColorTop(0, 0), c.corner)) << c.index;
    }
    CxImage same = Filled(10, 6, kWhite);
    OptionsRecord none;
    none.m_nFreeAngle = 0;
    ASSERT_TRUE(ApplyImageOperations(same, 1.0, 1.0, none));
    EXPECT_EQ(same.GetWidth(), 10u);
}

TEST(ImageOperations, GrayscaleMakesAnEightBitGreyImage)
{
    // A 24-bit red image is expected to come back at 8 bits per pixel and greyscale.
    CxImage image = Filled(8, 8, kRed);
    OptionsRecord o;
    o.m_bGrayscale = true;
    ASSERT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
    EXPECT_EQ(image.GetBpp(), 8u);
    EXPECT_TRUE(image.IsGrayScale());
}

class LogoTest : public ::testing::Test {
protected:
    // Writes a solid red 20 x 30 PNG into a temporary directory for each test.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QImage logo(20, 30, QImage::Format_RGB32);
        logo.fill(Qt::red);
        path = dir.filePath(QStringLiteral("logo.png"));
        ASSERT_TRUE(logo.save(path));
    }
    // Places the logo on a black 100 x 80 image and returns the box of pixels carrying any red.
    // Because the test is red > 0, partly blended pixels count too. sample, when given, receives
    // the bottom-right pixel.
    Box Mixed(int32_t position, int32_t offsetX, int32_t offsetY, uint8_t transparency = 0,
              double zx = 1.0, double zy = 1.0, RGBQUAD* sample = nullptr)
    {
        OptionsRecord o;
        SetFixedText(o.m_ImageWatermark.m_szImagePath, path);
        o.m_ImageWatermark.m_nPosition = position;
        o.m_ImageWatermark.m_nOffsetX = offsetX;
        o.m_ImageWatermark.m_nOffsetY = offsetY;
        o.m_ImageWatermark.m_nTransparency = transparency;
        CxImage image = Filled(100, 80, kBlack);
        EXPECT_TRUE(ApplyImageOperations(image, zx, zy, o));
        if (sample)
            *sample = image.PixelColorTop(99, 79);
        return Find(image, [](RGBQUAD p) { return p.rgbRed > 0; });
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(LogoTest, PositionsAndOffsets)
{
    // Worked example: centred, position 3 puts the 20 x 30 logo at x = (100 - 20) / 2 = 40 and y =
    // (80 - 30) / 2 = 25. For position 4 with offsets of 10, the logo moves from rows 50..79 up to
    // 40..69 and right to columns 10..29.
    const struct {
        int32_t position, offsetX, offsetY;
        Box box;
    } cases[] = {
        {0, 0, 0, {0, 0, 19, 29}},
        {1, 0, 0, {40, 0, 59, 29}},
        {2, 0, 0, {80, 0, 99, 29}},
        {3, 0, 0, {40, 25, 59, 54}},
        {4, 0, 0, {0, 50, 19, 79}},
        {5, 0, 0, {40, 50, 59, 79}},
        {6, 0, 0, {80, 50, 99, 79}},
        // A positive vertical offset moves the logo up: at the top its top rows are cut off.
        {0, 0, 10, {0, 0, 19, 19}},
        {4, 10, 10, {10, 40, 29, 69}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mixed(c.position, c.offsetX, c.offsetY), c.box) << "position " << c.position;
}

TEST_F(LogoTest, TransparencyAndPreviewScale)
{
    RGBQUAD corner{};
    // At transparency 100 no red remains. At 20 the red over black is expected to be 255 × 80 /
    // 100 = 204.
    EXPECT_EQ(Mixed(6, 0, 0, 100, 1.0, 1.0, &corner), Box{});
    Mixed(6, 0, 0, 20, 1.0, 1.0, &corner);
    EXPECT_NEAR(corner.rgbRed, 204, 1);
    // One scale of 1.0: the logo keeps its size, its offsets are scaled.
    EXPECT_EQ(Mixed(4, 10, 10, 0, 1.0, 0.5), (Box{10, 45, 29, 74}));
    // Both scales differ from 1.0: the logo is resampled too.
    EXPECT_EQ(Mixed(4, 0, 0, 0, 0.5, 0.5), (Box{0, 65, 9, 79}));
}

// Seen through the image's transparency: its alpha plane or its 24-bit colour key.
bool Transparent(const CxImage& image, uint32_t x, uint32_t y)
{
    if (image.AlphaIsValid() && image.AlphaLine(y)[x] == 0)
        return true;
    return image.GetTransIndex() >= 0 && Same(image.PixelColorTop(x, y), image.GetTransColor());
}

// An image whose colour key is the logo's colour: the logo's pixels stay
// visible, and the image's own keyed pixels elsewhere stay transparent.
TEST_F(LogoTest, ALogoInTheImagesKeyColourPunchesNoHoles)
{
    for (uint8_t transparency : {uint8_t(0), uint8_t(50)}) {
        SCOPED_TRACE(int(transparency));
        OptionsRecord o;
        SetFixedText(o.m_ImageWatermark.m_szImagePath, path);
        o.m_ImageWatermark.m_nPosition = 6; // bottom right: columns 80..99, rows 50..79
        o.m_ImageWatermark.m_nTransparency = transparency;
        CxImage image = Filled(100, 80, kWhite);
        // Turns on the colour key and makes it red, the logo's own colour.
        image.SetTransIndex(0);
        image.SetTransColor(kRed);
        for (uint32_t x : {10u, 90u}) { // one keyed pixel beside the logo, one under it
            uint8_t* p = image.ScanLine(60) + 3 * x;
            p[0] = 0, p[1] = 0, p[2] = 255;
        }
        ASSERT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
        EXPECT_TRUE(Transparent(image, 10, 60));
        EXPECT_FALSE(Transparent(image, 50, 60)); // untouched, opaque
        // The whole logo area must end up opaque, including the keyed pixel at (90, 60). With no
        // transparency it must also be exactly red.
        for (uint32_t y = 50; y < 80; ++y)
            for (uint32_t x = 80; x < 100; ++x) {
                ASSERT_FALSE(Transparent(image, x, y)) << x << "," << y;
                if (transparency == 0) {
                    ASSERT_TRUE(Same(image.PixelColorTop(x, y), kRed)) << x << "," << y;
                }
            }
    }
}

// Offsets at the int32 limits push the logo off the image; the offset is
// clamped, not cast out of range (the sanitizer build checks the casts).
TEST_F(LogoTest, OffsetsAtTheLimitsMoveTheLogoAway)
{
    const struct {
        int32_t position, offsetX, offsetY;
        double zx, zy;
    } cases[] = {
        {0, INT32_MIN, 0, 1.0, 1.0},         {2, INT32_MAX, 0, 1.0, 1.0},
        {4, 0, INT32_MIN, 1.0, 1.0},         {0, 0, INT32_MAX, 1.0, 1.0},
        {6, INT32_MAX, INT32_MAX, 2.0, 2.0}, {3, INT32_MIN, INT32_MIN, 1.5, 3.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mixed(c.position, c.offsetX, c.offsetY, 0, c.zx, c.zy), Box{})
            << c.position << " " << c.offsetX << " " << c.offsetY;
}

// Refuses every request past a ceiling, as a grant does what can never fit.
class CeilingAllowance : public FrameAllowance {
public:
    explicit CeilingAllowance(uint64_t ceiling) : m_ceiling(ceiling) {}
    bool Reserve(uint64_t bytes) override { return bytes <= m_ceiling; }
    void Return(uint64_t) override {}

private:
    uint64_t m_ceiling;
};

// A logo that cannot be read is left out; one whose load was refused memory
// fails the operations, so no image goes without the logo it asks for.
TEST(ImageOperations, LogoThatDoesNotLoadLeavesTheImageUnlessItHadNoMemory)
{
    QTemporaryDir dir;
    // At 400 x 300 pixels the logo needs at least 120,000 bytes even at 8 bits, more than the
    // refused case's 64 KiB ceiling.
    QImage big(400, 300, QImage::Format_RGB32);
    big.fill(Qt::red);
    const QString logo = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(big.save(logo));
    const struct {
        const char* name;
        QString path;
        bool refused; // the logo's frame is beyond what may be held
        bool applied;
    } cases[] = {
        {"missing", QStringLiteral("/nonexistent/logo.png"), false, true},
        {"unknown extension", QStringLiteral("/tmp/logo.unknown"), false, true},
        {"refused its memory", logo, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionsRecord o;
        SetFixedText(o.m_ImageWatermark.m_szImagePath, c.path);
        o.m_bMirror = !c.refused; // a mirror would need a frame of its own
        CxImage image = Filled(3, 2, kWhite);
        // Clears the red byte of the top-left pixel. The mirror carries it to (2, 0), where the
        // applied cases look for it.
        image.ScanLine(0)[2] = 0;
        // Only the refused case gets a 64 KiB ceiling; the others allow any size.
        CeilingAllowance allowance(c.refused ? 64 * 1024 : UINT64_MAX);
        const ScopedFrameAllowance scope(allowance);
        ASSERT_EQ(ApplyImageOperations(image, 1.0, 1.0, o), c.applied);
        EXPECT_EQ(image.GetWidth(), 3u);
        if (c.applied) {
            EXPECT_EQ(image.PixelColorTop(2, 0).rgbRed, 0); // the mirror before stays applied
        }
    }
}

} // namespace

/*
 * Checks Crop, Expand and Thumbnail on images of 1, 4, 8 and 24 bits per pixel. Each test works on
 * a copy of a patterned fixture and compares its size and pixels with the untouched source through
 * PixelColorTop, which counts rows from the top. A few checks use GetPixelColor, which counts rows
 * from the bottom, to pin the two row orders to each other.
 */
#include <gtest/gtest.h>

#include "engine/kit/ximage.h"
#include "kit/pixel_fixtures.h"

using fixtures::Patterned;
using fixtures::SameColor;

TEST(Crop, EdgesLimitedAndSwapped)
{
    struct Case {
        int32_t l, t, r, b;
        uint32_t x0, y0, w, h;
    };
    // Cases on a 7x6 image, with edges l, t, r, b (right and bottom exclusive) and the source
    // corner x0, y0 and size w, h the result must show. Swapped edges are put in order and outside
    // edges are clamped. In the last case -100..100 becomes the full width 7 and rows 2..4 give
    // height 2.
    const Case cases[] = {
        {1, 1, 4, 3, 1, 1, 3, 2},      {4, 3, 1, 1, 1, 1, 3, 2},   // reversed
        {-5, -2, 3, 99, 0, 0, 3, 6},   {2, 0, 100, 6, 2, 0, 5, 6}, // limited
        {100, 2, -100, 4, 0, 2, 7, 2},
    };
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
        for (const Case& c : cases) {
            const CxImage src = Patterned(7, 6, bpp, true);
            CxImage img(src);
            ASSERT_TRUE(img.Crop(c.l, c.t, c.r, c.b));
            ASSERT_EQ(img.GetWidth(), c.w);
            ASSERT_EQ(img.GetHeight(), c.h);
            EXPECT_EQ(img.GetBpp(), bpp);
            for (uint32_t y = 0; y < c.h; ++y)
                for (uint32_t x = 0; x < c.w; ++x)
                    ASSERT_TRUE(
                        SameColor(img.PixelColorTop(x, y), src.PixelColorTop(c.x0 + x, c.y0 + y)))
                        << bpp << " " << c.l << "," << c.t;
        }
    }
}

TEST(Crop, EmptyRectangleChangesNothing)
{
    CxImage img = Patterned(7, 6, 24);
    // Each rectangle is empty once clamped: zero width, zero height, wholly left of the image, or
    // wholly below it. Crop must refuse and keep 7x6.
    for (auto [l, t, r, b] :
         {std::tuple{3, 1, 3, 5}, {1, 2, 5, 2}, {-4, 0, -1, 6}, {0, 9, 7, 12}}) {
        EXPECT_FALSE(img.Crop(l, t, r, b));
        EXPECT_EQ(img.GetWidth(), 7u);
        EXPECT_EQ(img.GetHeight(), 6u);
    }
    CxImage dst;
    CxImage src = Patterned(7, 6, 24);
    ASSERT_TRUE(src.Crop(1, 1, 3, 3, &dst));
    EXPECT_EQ(dst.GetWidth(), 2u);
    EXPECT_EQ(src.GetWidth(), 7u);
}

// Uneven margins land where they are named: the bottom one under the last row
// as the image is seen, which is row 0 in the kit's bottom-up coordinates.
TEST(Expand, MarginsOfTheColour)
{
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
        SCOPED_TRACE(bpp);
        const CxImage src = Patterned(3, 2, bpp, true);
        CxImage img(src);
        // Margins of 2 left, 1 top, 4 right and 3 bottom around 3x2 give 9x6. RGBQUAD runs blue,
        // green, red, reserved, so the colour is red 10, green 20, blue 30. Its reserved 0 still
        // yields opaque alpha.
        ASSERT_TRUE(img.Expand(2, 1, 4, 3, {30, 20, 10, 0}));
        ASSERT_EQ(img.GetWidth(), 9u);
        ASSERT_EQ(img.GetHeight(), 6u);
        for (uint32_t y = 0; y < 6; ++y) {
            for (uint32_t x = 0; x < 9; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                const RGBQUAD p = img.PixelColorTop(x, y);
                if (inside) {
                    EXPECT_TRUE(SameColor(p, src.PixelColorTop(x - 2, y - 1)));
                } else {
                    EXPECT_EQ(p.rgbRed, 10);
                    EXPECT_EQ(p.rgbGreen, 20);
                    EXPECT_EQ(p.rgbBlue, 30);
                    EXPECT_EQ(p.rgbReserved, 255); // opaque margins
                }
            }
        }
        // Bottom-up row 2 is top row 3, the first bottom-margin row. Bottom-up row 3 is top row 2,
        // which holds the source's last row.
        EXPECT_EQ(img.GetPixelColor(2, 2).rgbRed, 10);
        EXPECT_TRUE(SameColor(img.GetPixelColor(2, 3), src.PixelColorTop(0, 1)));
        EXPECT_FALSE(img.Expand(-1, 0, 0, 0, {}));
        EXPECT_EQ(img.GetWidth(), 9u);
    }
}

TEST(Expand, PaletteImagesKeepOrRaiseTheirDepth)
{
    CxImage grey;
    ASSERT_TRUE(grey.Create(2, 2, 8));
    // White fits the 8-bit palette at index 255, so the depth stays 8. The margin pixel is index
    // 255 and the inside keeps index 0.
    ASSERT_TRUE(grey.Expand(1, 1, 1, 1, {255, 255, 255, 0}));
    EXPECT_EQ(grey.GetBpp(), 8u);
    EXPECT_EQ(grey.PixelIndexTop(0, 0), 255);
    EXPECT_EQ(grey.PixelIndexTop(1, 1), 0);

    CxImage mono;
    ASSERT_TRUE(mono.Create(2, 2, 1));
    // Pure red is not among a 1-bit image's colours, so the image is raised to 24 bits. With a
    // right margin of 3 the width is 5, and column 4 is margin.
    ASSERT_TRUE(mono.Expand(0, 0, 3, 0, {0, 0, 255, 0}));
    EXPECT_EQ(mono.GetBpp(), 24u);
    EXPECT_EQ(mono.PixelColorTop(4, 1).rgbRed, 255);
    EXPECT_EQ(mono.PixelColorTop(1, 1).rgbRed, 0);
}

TEST(Thumbnail, SmallerImageCentredWithoutEnlarging)
{
    const CxImage src = Patterned(30, 20, 24);
    CxImage img(src);
    ASSERT_TRUE(img.Thumbnail(120, 95, {255, 255, 255, 0}));
    ASSERT_EQ(img.GetWidth(), 120u);
    ASSERT_EQ(img.GetHeight(), 95u);
    // (120 - 30) / 2 = 45, (95 - 20) / 2 = 37
    EXPECT_TRUE(SameColor(img.PixelColorTop(45, 37), src.PixelColorTop(0, 0)));
    // The source's last pixel lands at 45+29, 37+19. The pixels just past either corner are white
    // margin.
    EXPECT_TRUE(SameColor(img.PixelColorTop(74, 56), src.PixelColorTop(29, 19)));
    EXPECT_EQ(img.PixelColorTop(44, 37).rgbGreen, 255);
    EXPECT_EQ(img.PixelColorTop(75, 57).rgbGreen, 255);
    EXPECT_FALSE(img.Thumbnail(0, 95, {}));
}

TEST(Thumbnail, LargerImageFittedKeepingTheAspect)
{
    struct Case {
        uint32_t w, h, fitW, fitH;
    };
    // fitW and fitH are the scaled picture inside 120x95. 400x200 is limited by width to 120x60.
    // 200x400 is limited by height to 95 tall and 47.5, rounded to 48, wide. 1200x950 fills the
    // box exactly.
    for (Case c : {Case{400, 200, 120, 60}, Case{200, 400, 48, 95}, Case{1200, 950, 120, 95}}) {
        CxImage img = fixtures::Filled(c.w, c.h, 200, 10, 10);
        ASSERT_TRUE(img.Thumbnail(120, 95, {255, 255, 255, 0})) << c.w;
        ASSERT_EQ(img.GetWidth(), 120u);
        ASSERT_EQ(img.GetHeight(), 95u);
        // These offsets centre the picture, for example (120-48)/2 = 36 for 200x400. Margin pixels
        // are checked only on a side that has a margin.
        const uint32_t x0 = (120 - c.fitW) / 2, y0 = (95 - c.fitH) / 2;
        EXPECT_EQ(img.PixelColorTop(x0, y0).rgbRed, 200) << c.w;
        EXPECT_EQ(img.PixelColorTop(x0 + c.fitW - 1, y0 + c.fitH - 1).rgbRed, 200) << c.w;
        if (x0 > 0) {
            EXPECT_EQ(img.PixelColorTop(x0 - 1, y0).rgbGreen, 255) << c.w;
        }
        if (y0 > 0) {
            EXPECT_EQ(img.PixelColorTop(x0, y0 - 1).rgbGreen, 255) << c.w;
        }
    }
}

TEST(Thumbnail, EveryDepthWithAlpha)
{
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
        CxImage img = Patterned(300, 200, bpp, true);
        ASSERT_TRUE(img.Thumbnail(120, 95, {255, 255, 255, 0})) << bpp;
        EXPECT_EQ(img.GetWidth(), 120u);
        EXPECT_EQ(img.GetHeight(), 95u);
        EXPECT_TRUE(img.AlphaIsValid());
        // 300x200 fits as 120x80, leaving (95-80)/2 = 7 white rows above it. The top-left pixel is
        // therefore margin at every depth.
        EXPECT_EQ(img.PixelColorTop(0, 0).rgbRed, 255) << bpp; // margin row above the picture
    }
}

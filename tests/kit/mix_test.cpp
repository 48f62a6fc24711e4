/*
 * Checks CxImage::Mix, which lays a logo over an image: where the offsets place it, how the logo's
 * alpha weights it against the image, how a transparent colour or index is skipped, that a palette
 * target stays a palette, and how OpDstCopy copies onto white.
 */
#include <gtest/gtest.h>

#include "engine/kit/ximage.h"
#include "kit/pixel_fixtures.h"

namespace {

// A logo of w x h with pixel (x, y) (top-down) red = 100 + x, green = 100 + y.
CxImage Logo(uint32_t w, uint32_t h)
{
    CxImage logo;
    EXPECT_TRUE(logo.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // ScanLine(y) is the top-down row y, stored blue, green, red, so p[2] is the red byte.
            uint8_t* p = logo.ScanLine(y) + x * 3;
            p[0] = 0;
            p[1] = uint8_t(100 + y);
            p[2] = uint8_t(100 + x);
        }
    }
    return logo;
}

} // namespace

// The pipeline's placement rule: the logo's left edge at column -xOffset and
// its top edge at row H + yOffset - h (rows from the top).
TEST(Mix, OffsetsAreInTheKitsCoordinates)
{
    struct Case {
        int32_t xo, yo;
    };
    for (Case c : {Case{0, 0}, Case{-3, 0}, Case{0, -2}, Case{-5, -4}, Case{2, 1}, Case{-8, -7}}) {
        CxImage img = fixtures::Filled(10, 8, 0, 0, 0);
        CxImage logo = Logo(3, 2);
        ASSERT_TRUE(img.Mix(logo, OpSrcBlend, c.xo, c.yo, false));
        // For xo = 2, yo = 1 the left edge is column -2 and the top is row 7, so only the logo's
        // third column (red 102) and its first row land and the rest is clipped; for xo = -8, yo =
        // -7 the top is -1, so row 0 shows the logo's second row.
        const int left = -c.xo, top = 8 + c.yo - 2;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                const RGBQUAD p = img.PixelColorTop(uint32_t(x), uint32_t(y));
                const bool inside = x >= left && x < left + 3 && y >= top && y < top + 2;
                EXPECT_EQ(p.rgbRed, inside ? 100 + x - left : 0)
                    << c.xo << "," << c.yo << " at " << x << "," << y;
                EXPECT_EQ(p.rgbGreen, inside ? 100 + y - top : 0) << c.xo << "," << c.yo;
            }
        }
    }
}

TEST(Mix, AlphaWeightTransparentColourAndImageAlpha)
{
    CxImage img = fixtures::Filled(4, 1, 0, 0, 200);
    ASSERT_TRUE(img.AlphaCreate());
    img.AlphaLine(0)[0] = 10;
    CxImage logo = fixtures::Filled(4, 1, 255, 0, 0);
    ASSERT_TRUE(logo.AlphaSet(204)); // transparency 20 %
    // Byte 3 * 3 + 1 is the green of pixel 3; with 7 there it matches the transparent colour set
    // below, which is given in RGBQUAD's blue, green, red order.
    logo.ScanLine(0)[3 * 3 + 1] = 7; // pixel 3: the transparent colour
    logo.SetTransIndex(0);
    logo.SetTransColor({0, 7, 255, 0});
    // The blend is weighted by the logo's alpha 204 alone; the image's own alpha of 10 does not
    // enter, as the results show.
    ASSERT_TRUE(img.Mix(logo, OpSrcBlend, 0, 0, false));
    const RGBQUAD p = img.PixelColorTop(0, 0);
    EXPECT_EQ(p.rgbRed, 204);                     // 255 * 204 / 255
    EXPECT_EQ(p.rgbBlue, 40);                     // 200 * 51 / 255
    EXPECT_EQ(img.AlphaLine(0)[0], 10);           // the image's alpha left alone
    EXPECT_EQ(img.PixelColorTop(3, 0).rgbRed, 0); // transparent colour skipped
    EXPECT_EQ(img.PixelColorTop(3, 0).rgbBlue, 200);

    CxImage none = fixtures::Filled(2, 1, 0, 0, 200);
    CxImage clear = fixtures::Filled(2, 1, 255, 255, 255);
    ASSERT_TRUE(clear.AlphaSet(0)); // transparency 100 %: no trace
    ASSERT_TRUE(none.Mix(clear, OpSrcBlend, 0, 0, false));
    EXPECT_EQ(none.PixelColorTop(1, 0).rgbRed, 0);
}

TEST(Mix, PaletteLogoTransparentIndexAndPaletteTarget)
{
    CxImage img;
    ASSERT_TRUE(img.Create(3, 1, 8)); // grey ramp, black
    CxImage logo;
    ASSERT_TRUE(logo.Create(3, 1, 8));
    logo.SetPixelIndexTop(0, 0, 200);
    // Index 9 is the transparent index, so the middle pixel keeps the target's index 0.
    logo.SetPixelIndexTop(1, 0, 9);
    logo.SetPixelIndexTop(2, 0, 100);
    logo.SetTransIndex(9);
    ASSERT_TRUE(img.Mix(logo, OpSrcBlend, 0, 0, false));
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.PixelIndexTop(0, 0), 200);
    EXPECT_EQ(img.PixelIndexTop(1, 0), 0);
    EXPECT_EQ(img.PixelIndexTop(2, 0), 100);
}

// Laying an image with transparency on white: copied except where transparent.
TEST(Mix, DestinationCopyOntoWhite)
{
    CxImage gif;
    ASSERT_TRUE(gif.Create(3, 2, 8));
    // Palette entry 5 becomes pure red, and row 0 is filled with it.
    gif.SetPaletteColor(5, {0, 0, 255, 0});
    for (uint32_t x = 0; x < 3; ++x)
        gif.SetPixelIndexTop(x, 0, 5);
    gif.SetTransIndex(0); // row 1 is index 0: transparent

    CxImage white;
    ASSERT_TRUE(white.Create(3, 2, 24));
    ASSERT_TRUE(white.FloodFill(0, 0, {255, 255, 255, 0}, 0, 255));
    // Row 0's red replaces the white, while the transparent row 1 keeps it; no alpha plane is
    // added to the target.
    ASSERT_TRUE(white.Mix(gif, OpDstCopy, 0, 0, true));
    EXPECT_FALSE(white.AlphaIsValid());
    EXPECT_EQ(white.PixelColorTop(1, 0).rgbRed, 255);
    EXPECT_EQ(white.PixelColorTop(1, 0).rgbGreen, 0);
    EXPECT_EQ(white.PixelColorTop(1, 1).rgbGreen, 255);

    CxImage png = fixtures::Filled(2, 1, 0, 0, 0);
    ASSERT_TRUE(png.AlphaCreate());
    // Pixel 0 gets alpha 0 and leaves the white behind; pixel 1 keeps the alpha that AlphaCreate
    // gave it, and its black replaces the white.
    png.AlphaLine(0)[0] = 0;
    CxImage back = fixtures::Filled(2, 1, 255, 255, 255);
    ASSERT_TRUE(back.Mix(png, OpDstCopy, 0, 0, false));
    EXPECT_EQ(back.PixelColorTop(0, 0).rgbRed, 255);
    EXPECT_EQ(back.PixelColorTop(1, 0).rgbRed, 0);
}

/*
 * Checks CxImage's pixel reads, IncreaseBpp, AlphaSet and FloodFill on small patterned or filled
 * images. Results are compared through PixelColorTop, which counts rows from the top, while
 * GetPixelColor and FloodFill take rows counted from the bottom.
 */
#include <gtest/gtest.h>

#include "engine/kit/ximage.h"
#include "kit/pixel_fixtures.h"

using fixtures::Patterned;
using fixtures::SameColor;

TEST(GetPixelColor, RowsCountFromTheBottom)
{
    CxImage img = Patterned(4, 3, 24, true);
    // With 3 rows, bottom-up row 0 is top-down row 2; the alpha plane is indexed top-down as well.
    EXPECT_TRUE(SameColor(img.GetPixelColor(0, 0), img.PixelColorTop(0, 2)));
    EXPECT_TRUE(SameColor(img.GetPixelColor(3, 2), img.PixelColorTop(3, 0)));
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbReserved, img.AlphaLine(2)[0]);
    // Passing false gives a reserved byte of 0 instead of the alpha.
    EXPECT_EQ(img.GetPixelColor(1, 1, false).rgbReserved, 0);
}

TEST(GetPixelColor, OutsideClampsToTheEdgeAndOpaqueWithoutAlpha)
{
    CxImage img = Patterned(4, 3, 8);
    // Coordinates clamp to the edge: (-5, -1) reads (0, 0), and (9, 7) reads the far corner (3,
    // 2).
    EXPECT_TRUE(SameColor(img.GetPixelColor(-5, -1), img.GetPixelColor(0, 0)));
    EXPECT_TRUE(SameColor(img.GetPixelColor(9, 7), img.GetPixelColor(3, 2)));
    // Without an alpha plane the reserved byte reads as 255, and an empty image gives a zero
    // colour.
    EXPECT_EQ(img.GetPixelColor(0, 0).rgbReserved, 255);
    EXPECT_EQ(CxImage().GetPixelColor(0, 0).rgbRed, 0);
}

// The transparent index becomes alpha 0 in the plane (not a colour key).
TEST(IncreaseBpp, SameLookAlphaAndTransparencyKept)
{
    for (uint32_t bpp : {1u, 4u, 8u}) {
        const CxImage src = Patterned(9, 5, bpp, true);
        CxImage img(src);
        // Index 1 exists at every depth tested, since even a 1-bit palette has two entries.
        img.SetTransIndex(1);
        ASSERT_TRUE(img.IncreaseBpp(24));
        EXPECT_EQ(img.GetBpp(), 24u);
        ASSERT_TRUE(img.AlphaIsValid());
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 9; ++x) {
                RGBQUAD expected = src.PixelColorTop(x, y);
                // Pixels of index 1 keep their colour but are expected to have alpha 0.
                if (src.PixelIndexTop(x, y) == 1)
                    expected.rgbReserved = 0;
                ASSERT_TRUE(SameColor(img.PixelColorTop(x, y), expected)) << bpp;
            }
        EXPECT_EQ(img.GetTransIndex(), -1);
    }
    CxImage four = Patterned(9, 5, 4);
    ASSERT_TRUE(four.IncreaseBpp(8));
    EXPECT_EQ(four.GetBpp(), 8u);
    // The pixel's index, (3 + 1 * 9) mod 16 = 12, survives the widening from 4 to 8 bits.
    EXPECT_EQ(four.PixelIndexTop(3, 1), (3 + 9) % 16);
    // A depth lower than the current one is refused, and so is 16.
    EXPECT_FALSE(four.IncreaseBpp(4));
    EXPECT_FALSE(four.IncreaseBpp(16));
}

TEST(AlphaSet, CreatesAndSetsEverywhere)
{
    CxImage img = Patterned(3, 2, 24);
    ASSERT_TRUE(img.AlphaSet(204));
    ASSERT_TRUE(img.AlphaIsValid());
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(img.AlphaLine(y)[x], 204);
    EXPECT_FALSE(CxImage().AlphaSet(1));
}

TEST(FloodFill, BlankImageBecomesWhite)
{
    CxImage img;
    ASSERT_TRUE(img.Create(600, 400, 24));
    ASSERT_TRUE(img.FloodFill(0, 0, {255, 255, 255, 0}, 0, 255, false, 255));
    // Every seventh pixel is sampled; the far corner, which that grid misses, is checked on its
    // own.
    for (uint32_t y = 0; y < 400; y += 7)
        for (uint32_t x = 0; x < 600; x += 7)
            ASSERT_EQ(img.PixelColorTop(x, y).rgbGreen, 255);
    EXPECT_EQ(img.PixelColorTop(599, 399).rgbBlue, 255);
}

// A wall with a gap-free ring around a pocket: the fill reaches the outside
// only, starting from the kit's (0, 0), the bottom-left pixel.
TEST(FloodFill, StopsAtBoundariesWithToleranceAndOpacity)
{
    CxImage img = fixtures::Filled(10, 10, 100, 100, 100);
    // Rows 2 and 6 and columns 2 and 6, each spanning 2 to 6, make a closed square around the 3 x
    // 3 pocket at 3..5.
    for (uint32_t i = 2; i <= 6; ++i) {
        for (uint32_t j : {2u, 6u}) {
            uint8_t* p = img.ScanLine(j) + i * 3;
            p[0] = p[1] = p[2] = 0;
            p = img.ScanLine(i) + j * 3;
            p[0] = p[1] = p[2] = 0;
        }
    }
    // A slightly different pixel outside, inside the tolerance.
    img.ScanLine(9)[9 * 3 + 2] = 104;
    CxImage strict(img);
    // Tolerance 5 covers the red of 104 against 100, so the fill reaches that pixel; with
    // tolerance 0 the copy keeps it.
    ASSERT_TRUE(img.FloodFill(0, 0, {0, 0, 255, 0}, 5, 255));
    EXPECT_EQ(img.PixelColorTop(0, 9).rgbRed, 255);
    EXPECT_EQ(img.PixelColorTop(9, 9).rgbRed, 255);
    EXPECT_EQ(img.PixelColorTop(4, 4).rgbRed, 100); // the pocket
    EXPECT_EQ(img.PixelColorTop(2, 2).rgbRed, 0);   // the wall

    ASSERT_TRUE(strict.FloodFill(0, 0, {0, 0, 255, 0}, 0, 255));
    EXPECT_EQ(strict.PixelColorTop(9, 9).rgbRed, 104);

    CxImage half = fixtures::Filled(4, 4, 0, 0, 0);
    ASSERT_TRUE(half.FloodFill(1, 1, {200, 200, 200, 0}, 0, 128));
    // Opacity 128 over black gives 200 * 128 / 255 = 100.4, so 100 within one.
    EXPECT_NEAR(half.PixelColorTop(2, 2).rgbRed, 100, 1);
    // Unlike GetPixelColor, FloodFill does not clamp: x 4 of a 4-wide image and y -1 both fail.
    EXPECT_FALSE(half.FloodFill(4, 0, {0, 0, 0, 0}));
    EXPECT_FALSE(half.FloodFill(0, -1, {0, 0, 0, 0}));
}

TEST(FloodFill, PaletteImages)
{
    CxImage grey;
    ASSERT_TRUE(grey.Create(5, 5, 8));
    ASSERT_TRUE(grey.FloodFill(0, 0, {255, 255, 255, 0}));
    EXPECT_EQ(grey.GetBpp(), 8u);
    EXPECT_EQ(grey.PixelIndexTop(4, 4), 255);

    CxImage mono;
    ASSERT_TRUE(mono.Create(5, 5, 1));
    // A red fill on a 1-bit image leaves it at 24 bits, with red reaching the far corner.
    ASSERT_TRUE(mono.FloodFill(2, 2, {0, 0, 255, 0}));
    EXPECT_EQ(mono.GetBpp(), 24u);
    EXPECT_EQ(mono.PixelColorTop(0, 0).rgbRed, 255);
    EXPECT_EQ(mono.PixelColorTop(0, 0).rgbGreen, 0);
}

// Walls alternately open at the top and at the bottom: the fill has to wind
// up and down through every channel.
TEST(FloodFill, WindsThroughASerpentine)
{
    const uint32_t w = 41, h = 30;
    CxImage img = fixtures::Filled(w, h, 50, 50, 50);
    // Walls stand at columns 2, 6, ..., 38, and (x / 4) % 2 alternates, so x = 2 leaves top-down
    // row 0 open and x = 6 leaves row h - 1 open.
    for (uint32_t x = 2; x < w; x += 4) {
        const bool openTop = (x / 4) % 2 == 0;
        for (uint32_t y = openTop ? 1 : 0; y < (openTop ? h : h - 1); ++y) {
            uint8_t* p = img.ScanLine(y) + x * 3;
            p[0] = p[1] = p[2] = 0;
        }
    }
    ASSERT_TRUE(img.FloodFill(0, 0, {9, 9, 9, 0}));
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = img.PixelColorTop(x, y).rgbRed;
            // Each pixel is either the fill or a wall, so no grey 50 is left anywhere.
            ASSERT_TRUE(v == 9 || v == 0) << x << "," << y;
        }
    }
}

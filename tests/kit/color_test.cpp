/*
 * Checks the kit's grey conversion and histogram stretch on small hand-built images. GrayScale
 * must turn 24-bit and palette images into 8-bit grey by rounded luma, keeping the alpha plane or
 * the transparent index. HistogramNormalize must spread the luminance range over 0..255, ignore
 * thin outliers and leave a flat image as it is.
 */
#include <gtest/gtest.h>

#include "engine/kit/ximage.h"
#include "kit/pixel_fixtures.h"

TEST(GrayScale, TwentyFourBitsBecomeEightBitGreyByLuma)
{
    struct Case {
        // For example 10, 200, 30 gives 2.99 + 117.4 + 3.42 = 123.81, which rounds to 124.
        uint8_t r, g, b, grey;
    };
    // 0.299 R + 0.587 G + 0.114 B, rounded.
    const Case cases[] = {{255, 0, 0, 76},
                          {0, 255, 0, 150},
                          {0, 0, 255, 29},
                          {255, 255, 255, 255},
                          {10, 200, 30, 124}};
    CxImage img;
    ASSERT_TRUE(img.Create(5, 1, 24));
    ASSERT_TRUE(img.AlphaCreate());
    for (uint32_t i = 0; i < 5; ++i) {
        uint8_t* p = img.ScanLine(0) + i * 3;
        // A 24-bit pixel is stored blue, green, red, so the case's r goes in the third byte.
        p[0] = cases[i].b;
        p[1] = cases[i].g;
        p[2] = cases[i].r;
        // Alphas 0, 50, ..., 200 differ from pixel to pixel, so a lost or shuffled alpha plane
        // shows.
        img.AlphaLine(0)[i] = uint8_t(i * 50);
    }
    ASSERT_TRUE(img.GrayScale());
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_TRUE(img.IsGrayScale());
    ASSERT_TRUE(img.AlphaIsValid());
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(img.PixelIndexTop(i, 0), cases[i].grey) << i;
        EXPECT_EQ(img.AlphaLine(0)[i], i * 50);
    }
}

TEST(GrayScale, PaletteImages)
{
    // A 4-bit patterned image; the copy keeps the original colours for the expected luma, because
    // img is converted in place.
    CxImage img = fixtures::Patterned(6, 2, 4);
    const CxImage src(img);
    ASSERT_TRUE(img.GrayScale());
    EXPECT_EQ(img.GetBpp(), 8u);
    const RGBQUAD c = src.PixelColorTop(5, 1);
    EXPECT_EQ(img.PixelIndexTop(5, 1),
              (299 * c.rgbRed + 587 * c.rgbGreen + 114 * c.rgbBlue + 500) / 1000);

    // With a transparent index the indices stay, so transparency stays exact.
    CxImage gif = fixtures::Patterned(6, 2, 8);
    // Index 3 marks transparency; its pixels must still hold 3, and its palette entry must turn
    // grey.
    gif.SetTransIndex(3);
    ASSERT_TRUE(gif.GrayScale());
    EXPECT_EQ(gif.GetTransIndex(), 3);
    EXPECT_EQ(gif.PixelIndexTop(3, 0), 3);
    const RGBQUAD p = gif.GetPaletteColor(3);
    EXPECT_EQ(p.rgbRed, p.rgbGreen);
    EXPECT_EQ(p.rgbRed, p.rgbBlue);
}

TEST(HistogramNormalize, StretchesTheLuminanceRange)
{
    // Greys 100..150 spread evenly: stretched to 0..255.
    CxImage img;
    ASSERT_TRUE(img.Create(51, 4, 24));
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 51; ++x)
            for (int c = 0; c < 3; ++c)
                img.ScanLine(y)[x * 3 + c] = uint8_t(100 + x);
    ASSERT_TRUE(img.HistogramNormalize());
    EXPECT_EQ(img.PixelColorTop(0, 0).rgbRed, 0);
    EXPECT_EQ(img.PixelColorTop(50, 0).rgbRed, 255);
    EXPECT_EQ(img.PixelColorTop(25, 3).rgbGreen, 128); // (125 - 100) * 255 / 50 = 127.5
    // x = 10 is grey 110: (110 - 100) * 255 / 50 = 51.
    EXPECT_EQ(img.PixelColorTop(10, 2).rgbBlue, 51);
}

TEST(HistogramNormalize, OutliersBeyondHalfAPercentAreClipped)
{
    // 1000 pixels of 100..199 and a few extremes: the extremes do not set the range.
    CxImage img;
    ASSERT_TRUE(img.Create(1000, 1, 24));
    for (uint32_t x = 0; x < 1000; ++x)
        for (int c = 0; c < 3; ++c)
            img.ScanLine(0)[x * 3 + c] = uint8_t(100 + x / 10);
    for (uint32_t x : {0u, 1u, 2u}) // 0.3 % black
        img.ScanLine(0)[x * 3] = img.ScanLine(0)[x * 3 + 1] = img.ScanLine(0)[x * 3 + 2] = 0;
    ASSERT_TRUE(img.HistogramNormalize());
    // Grey 199 tops the range that is kept, so it maps to 255.
    EXPECT_EQ(img.PixelColorTop(999, 0).rgbRed, 255);
    EXPECT_EQ(img.PixelColorTop(0, 0).rgbRed, 0);
    // 100 maps to 0: the black outliers did not widen the range.
    EXPECT_EQ(img.PixelColorTop(5, 0).rgbRed, 0);
    EXPECT_EQ(img.PixelColorTop(500, 0).rgbRed, 129); // (150 - 100) * 255 / 99 = 128.8
}

TEST(HistogramNormalize, FlatImageAndGreyRamp)
{
    CxImage flat = fixtures::Filled(5, 5, 80, 80, 80);
    ASSERT_TRUE(flat.HistogramNormalize());
    // With no spread to stretch, the grey stays 80.
    EXPECT_EQ(flat.PixelColorTop(2, 2).rgbRed, 80);

    CxImage grey;
    // An 8-bit grey image: 50 and 60 are its whole range, so they become 0 and 255, and it stays
    // grey.
    ASSERT_TRUE(grey.Create(2, 1, 8));
    grey.ScanLine(0)[0] = 50;
    grey.ScanLine(0)[1] = 60;
    ASSERT_TRUE(grey.HistogramNormalize());
    EXPECT_TRUE(grey.IsGrayScale());
    EXPECT_EQ(grey.ScanLine(0)[0], 0);
    EXPECT_EQ(grey.ScanLine(0)[1], 255);
}

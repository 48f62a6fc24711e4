/*
 * Checks CxImage's basic model. It covers the depth, row stride and default grey palette that
 * Create sets, the refusal of bad depths and sizes, and that packed indices round-trip. It also
 * checks that copies are deep and keep their settings, that DPI below 1 reads as 96, and that
 * 1-bit white-first palettes round-trip through BMP, GIF and PNG. The encoding goes through an
 * in-memory stream.
 */
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "engine/kit/ximage.h"

TEST(ImageModel, CreateSetsDepthStrideAndGreyPalette)
{
    struct Case {
        uint32_t w, h, bpp, stride;
    };
    // The expected strides are the bytes a row needs, rounded up only to a whole byte. Five pixels
    // at 4 bpp take 20 bits, so 3 bytes, and at 24 bpp they take 15 bytes. No four-byte padding is
    // expected.
    for (const Case c :
         {Case{5, 3, 1, 1}, Case{5, 3, 4, 3}, Case{5, 3, 8, 5}, Case{5, 3, 24, 15}}) {
        CxImage img;
        ASSERT_TRUE(img.Create(c.w, c.h, c.bpp, CXIMAGE_FORMAT_PNG)) << c.bpp;
        EXPECT_EQ(img.GetBpp(), c.bpp);
        EXPECT_EQ(img.GetEffWidth(), c.stride);
        EXPECT_EQ(img.GetType(), CXIMAGE_FORMAT_PNG);
        EXPECT_EQ(img.PixelColorTop(c.w - 1, c.h - 1).rgbRed, 0);
        if (c.bpp <= 8) {
            EXPECT_TRUE(img.IsGrayScale());
            // The grey ramp's last entry is white.
            EXPECT_EQ(img.GetPaletteColor(uint8_t(img.GetNumColors() - 1)).rgbGreen, 255);
        }
    }
}

TEST(ImageModel, CreateRefusesBadDepthAndSize)
{
    CxImage img;
    EXPECT_FALSE(img.Create(10, 10, 16));
    EXPECT_FALSE(img.Create(0, 10, 24));
    // That is 10^10 pixels, refused for its size alone.
    EXPECT_FALSE(img.Create(100000, 100000, 24));
    // After the refusals the image stays invalid.
    EXPECT_FALSE(img.IsValid());
}

TEST(ImageModel, PackedIndicesRoundTrip)
{
    for (uint32_t bpp : {1u, 4u, 8u}) {
        CxImage img;
        ASSERT_TRUE(img.Create(13, 2, bpp));
        // The mask is 1, 15 or 255. With 13 columns the last byte is only partly used, and row 0
        // must stay zero, which shows that writes to row 1 do not spill into it.
        const uint8_t mask = uint8_t((1u << bpp) - 1);
        for (uint32_t x = 0; x < 13; ++x)
            img.SetPixelIndexTop(x, 1, uint8_t((x * 7) & mask));
        for (uint32_t x = 0; x < 13; ++x) {
            EXPECT_EQ(img.PixelIndexTop(x, 1), (x * 7) & mask) << bpp << " " << x;
            EXPECT_EQ(img.PixelIndexTop(x, 0), 0) << bpp << " " << x;
        }
    }
}

TEST(ImageModel, CopyIsDeepAndKeepsSettings)
{
    CxImage a;
    ASSERT_TRUE(a.Create(4, 4, 24));
    ASSERT_TRUE(a.AlphaCreate());
    a.ScanLine(2)[3] = 77;
    a.AlphaLine(1)[1] = 9;
    a.SetXDPI(300);
    a.SetCodecOption(5, CXIMAGE_FORMAT_TIF);
    a.SetJpegQuality(42);
    a.SetExifOrientation(6);

    // The writes to `a` after the copy must not show in `b`, which shows the pixel and alpha
    // buffers are not shared.
    CxImage b(a);
    a.ScanLine(2)[3] = 1;
    a.AlphaLine(1)[1] = 2;
    EXPECT_EQ(b.ScanLine(2)[3], 77);
    EXPECT_EQ(b.AlphaLine(1)[1], 9);
    EXPECT_EQ(b.GetXDPI(), 300);
    EXPECT_EQ(b.GetCodecOption(CXIMAGE_FORMAT_TIF), 5u);
    EXPECT_EQ(b.GetJpegQuality(), 42);
    EXPECT_EQ(b.GetExifOrientation(), 6);
}

TEST(ImageModel, DpiBelowOneIsTakenAs96)
{
    CxImage img;
    img.SetXDPI(0);
    img.SetYDPI(-5);
    EXPECT_EQ(img.GetXDPI(), 96);
    EXPECT_EQ(img.GetYDPI(), 96);
}

// A palette that lists white before black loads as the grey ramp with the
// indices turned round: the same picture, the same transparent pixels, and
// taken for the black and white image it is.
TEST(ImageModel, WhiteFirstPalettesLoadAsTheGreyRamp)
{
    for (uint32_t format : {CXIMAGE_FORMAT_BMP, CXIMAGE_FORMAT_GIF, CXIMAGE_FORMAT_PNG}) {
        SCOPED_TRACE(format);
        CxImage src;
        ASSERT_TRUE(src.Create(13, 5, 1));
        src.SetPaletteColor(0, {255, 255, 255, 0});
        src.SetPaletteColor(1, {0, 0, 0, 0});
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 13; ++x)
                src.SetPixelIndexTop(x, y, uint8_t((x + y) % 3 == 0));
        const bool keyed = format != CXIMAGE_FORMAT_BMP;
        if (keyed)
            src.SetTransIndex(0);
        char* data = nullptr;
        size_t size = 0;
        // The buffer and size are valid after fclose and must be released with free.
        FILE* f = open_memstream(&data, &size);
        ASSERT_TRUE(src.Encode(f, format));
        std::fclose(f);
        CxImage back;
        const bool decoded = back.Decode(reinterpret_cast<const uint8_t*>(data), size, format);
        std::free(data);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(back.GetBpp(), 1u);
        EXPECT_TRUE(back.IsGrayScale());
        // White moves from index 0 to 1 when the indices are turned round, so the transparent
        // index follows it. BMP carries no key.
        EXPECT_EQ(back.GetTransIndex(), keyed ? 1 : -1);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 13; ++x) {
                EXPECT_EQ(back.PixelColorTop(x, y).rgbRed, src.PixelColorTop(x, y).rgbRed);
                EXPECT_EQ(back.PixelIndexTop(x, y) == back.GetTransIndex(),
                          keyed && src.PixelIndexTop(x, y) == 0);
            }
        // The bits past the last column stay clear.
        for (uint32_t y = 0; y < 5; ++y)
            EXPECT_EQ(back.ScanLine(y)[1] & 0x07, 0);
    }
}

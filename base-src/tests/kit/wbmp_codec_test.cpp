/*
 * Checks the WBMP codec: decoding multi-byte size fields and packed bits, writing 1-, 8- and
 * 24-bit images as black and white by a luma threshold and cross-checking the result with
 * ImageMagick, reading a file ImageMagick wrote, and refusing bad headers or short data.
 */
#include <gtest/gtest.h>
#include <string>

#include <QFile>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

TEST(WbmpCodec, DecodesMultiByteSizesAndBits)
{
    // 130 x 2: the width takes two bytes (0x81 0x02); a set bit is white.
    std::string bytes("\x00\x00\x81\x02\x02", 5);
    // Each row packs 130 pixels, high bit first, into 17 bytes. Pixel 129 is bit 1 of byte 16
    // counted from the top, hence 0x40, and pixel 0 is the top bit of byte 0.
    std::string row(17, '\0');
    row[0] = char(0x80);
    row[16] = char(0x40); // pixel 129
    // The second row is all set bits, so every pixel in it, such as (77, 1), reads white.
    bytes += row + std::string(17, char(0xFF));
    CxImage img;
    ASSERT_TRUE(DecodeBytes(bytes, img, CXIMAGE_FORMAT_WBMP));
    EXPECT_EQ(img.GetWidth(), 130u);
    EXPECT_EQ(img.GetHeight(), 2u);
    EXPECT_EQ(img.GetBpp(), 1u);
    EXPECT_EQ(img.PixelColorTop(0, 0).rgbRed, 255);
    EXPECT_EQ(img.PixelColorTop(1, 0).rgbRed, 0);
    EXPECT_EQ(img.PixelColorTop(129, 0).rgbRed, 255);
    EXPECT_EQ(img.PixelColorTop(128, 0).rgbRed, 0);
    EXPECT_EQ(img.PixelColorTop(77, 1).rgbRed, 255);
}

TEST(WbmpCodec, WritesAndReadsBackWithImageMagick)
{
    QTemporaryDir dir;
    // A 1-bit image with its palette inverted, an 8-bit grey ramp and a
    // colour image: each pixel comes out white when its luma is at least 128.
    CxImage bits;
    ASSERT_TRUE(bits.Create(11, 3, 1));
    // Index 0 is white and index 1 is black, so the set pixels in row 1 (even x) must be written
    // black. The writer therefore has to go by colour, not by index.
    bits.SetPaletteColor(0, {255, 255, 255, 0});
    bits.SetPaletteColor(1, {0, 0, 0, 0});
    for (uint32_t x = 0; x < 11; x += 2)
        bits.SetPixelIndexTop(x, 1, 1);
    CxImage grey;
    ASSERT_TRUE(grey.Create(256, 1, 8));
    for (uint32_t x = 0; x < 256; ++x)
        grey.SetPixelIndexTop(x, 0, uint8_t(x));
    CxImage colour;
    ASSERT_TRUE(colour.Create(3, 1, 24));
    const uint8_t bgr[9] = {0, 0, 255, 0, 255, 0, 255, 255, 255}; // red, green, white
    std::copy(bgr, bgr + 9, colour.ScanLine(0));

    for (const CxImage* img : {&bits, &grey, &colour}) {
        // Every image is written to the same path, and each save replaces the last.
        const QString path = dir.filePath("out.wbmp");
        ASSERT_TRUE(img->Save(path, CXIMAGE_FORMAT_WBMP));
        RgbaPixels ref;
        ASSERT_TRUE(ReadWithImageMagick(path, &ref));
        CxImage back;
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_WBMP));
        ASSERT_EQ(ref.width, img->GetWidth());
        ASSERT_EQ(back.GetWidth(), img->GetWidth());
        for (uint32_t y = 0; y < img->GetHeight(); ++y)
            for (uint32_t x = 0; x < img->GetWidth(); ++x) {
                const RGBQUAD c = img->PixelColorTop(x, y);
                // The luma weights 299, 587 and 114 sum to 1000, so 128000 is luma 128 scaled by
                // 1000. Pure red gives 76245 and goes black; pure green (149685) and white
                // (255000) go white.
                const int want =
                    (c.rgbRed * 299 + c.rgbGreen * 587 + c.rgbBlue * 114) >= 128000 ? 255 : 0;
                ASSERT_EQ(ref.at(x, y)[0], want) << x;
                ASSERT_EQ(back.PixelColorTop(x, y).rgbRed, want) << x;
            }
    }
    // 300 x 1 has a two-byte width in the header.
    CxImage wide;
    ASSERT_TRUE(wide.Create(300, 1, 1));
    const QString path = dir.filePath("wide.wbmp");
    ASSERT_TRUE(wide.Save(path, CXIMAGE_FORMAT_WBMP));
    // 300 is 2 * 128 + 44. The first width byte carries 2 with the continuation bit set (0x82),
    // the second carries 44 (0x2C), and height 1 follows.
    EXPECT_EQ(ReadAll(path).left(5), QByteArray("\x00\x00\x82\x2c\x01", 5));
}

TEST(WbmpCodec, ReadsImageMagickFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("im.wbmp");
    // 37 is not a multiple of 8, so each row ends in a partly used byte.
    RunImageMagick("convert", {"-size", "37x9", "pattern:checkerboard", path});
    ASSERT_TRUE(QFile::exists(path));
    CxImage img;
    ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_WBMP));
    RgbaPixels ref;
    ASSERT_TRUE(ReadWithImageMagick(path, &ref));
    ASSERT_EQ(img.GetWidth(), ref.width);
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x)
            ASSERT_EQ(img.PixelColorTop(x, y).rgbRed, ref.at(x, y)[0]);
}

TEST(WbmpCodec, RefusesOtherTypesAndShortData)
{
    // In the "one row short" case, 2 x 2 needs one byte a row, but only one byte follows the
    // header. 0x86 0x8D 0x20 decodes as 6 * 16384 + 13 * 128 + 32 = 100000.
    const std::string bad[] = {
        std::string("\x01\x00\x01\x01\x00", 5),             // type 1
        std::string("\x00\x80\x01\x01\x00", 5),             // extension headers
        std::string("\x00\x00\x00\x01\x00", 5),             // width 0
        std::string("\x00\x00\x02\x02\x00", 5),             // one row short
        std::string("\x00\x00\x86\x8d\x20\x86\x8d\x20", 8), // 100000 x 100000
        std::string("\x00\x00\xff\xff\xff\xff\xff\x01", 8), // endless width
    };
    for (const std::string& b : bad) {
        CxImage img;
        EXPECT_FALSE(DecodeBytes(b, img, CXIMAGE_FORMAT_WBMP));
    }
}

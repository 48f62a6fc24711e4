/*
 * Tests the PNM codec over all six kinds, P1 to P6. Bit images load at 1 bit, grey images at 8
 * bits with 16-bit samples scaled down, and colour images at 24 bits. Writing picks P4 for
 * two-colour images, P5 for grey and P6 otherwise, and both ImageMagick and the codec must read
 * back the pixels shown. Bad kinds, zero or oversized sizes and maxvals, bad text samples and
 * truncated data must fail and leave the image invalid.
 */
#include <gtest/gtest.h>
#include <string>

#include <QFile>
#include <QTemporaryDir>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

TEST(PnmCodec, DecodesEveryKindWithKnownPixels)
{
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t bpp;
        RGBQUAD first, last; // top-left and bottom-right pixels
    };
    // RGBQUAD fields run blue, green, red, reserved, so the colours listed below give blue first.
    const RGBQUAD black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const Case cases[] = {
        {"P1", "P1\n# comment\n3 2\n1 0 1\n0 1 0\n", 1, black, white},
        {"P1 packed digits", "P1 3 2 101010", 1, black, white},
        {"P4", std::string("P4\n3 2\n", 7) + char(0xA0) + char(0x40), 1, black, white},
        {"P2 maxval 15", "P2\n2 2\n15\n0 5\n10 15\n", 8, black, white},
        {"P5",
         std::string("P5 2 1 255\n") + char(7) + char(200),
         8,
         {7, 7, 7, 255},
         {200, 200, 200, 255}},
        {"P5 16-bit", std::string("P5\n1 2\n65535\n") + char(0) + char(0) + char(0xFF) + char(0xFF),
         8, black, white},
        {"P3", "P3\n#c\n2 1\n255\n255 0 0  0 0 255\n", 24, {0, 0, 255, 255}, {255, 0, 0, 255}},
        {"P6",
         std::string("P6\n1 1\n255\n") + char(10) + char(20) + char(30),
         24,
         {30, 20, 10, 255},
         {30, 20, 10, 255}},
        {"P3 above maxval clamps",
         "P3 1 1 100 50 100 200",
         24,
         {255, 255, 128, 255},
         {255, 255, 128, 255}},
    };
    for (const Case& c : cases) {
        CxImage img;
        ASSERT_TRUE(DecodeBytes(c.bytes, img, CXIMAGE_FORMAT_PNM)) << c.name;
        EXPECT_EQ(img.GetBpp(), c.bpp) << c.name;
        EXPECT_EQ(img.GetType(), CXIMAGE_FORMAT_PNM);
        const RGBQUAD a = img.PixelColorTop(0, 0);
        const RGBQUAD b = img.PixelColorTop(img.GetWidth() - 1, img.GetHeight() - 1);
        EXPECT_EQ(a.rgbRed, c.first.rgbRed) << c.name;
        EXPECT_EQ(a.rgbGreen, c.first.rgbGreen) << c.name;
        EXPECT_EQ(a.rgbBlue, c.first.rgbBlue) << c.name;
        EXPECT_EQ(b.rgbRed, c.last.rgbRed) << c.name;
        EXPECT_EQ(b.rgbBlue, c.last.rgbBlue) << c.name;
    }
}

TEST(PnmCodec, ReadsFilesMadeByImageMagick)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList args;
    };
    const Case cases[] = {
        {"a.ppm", {"-size", "13x7", "gradient:red-blue"}},
        {"b.ppm", {"-size", "13x7", "gradient:yellow-navy", "-compress", "none"}},
        {"c.pgm", {"-size", "9x11", "gradient:", "-depth", "16"}},
        {"d.pgm", {"-size", "9x11", "gradient:", "-depth", "16", "-compress", "none"}},
        {"e.pbm", {"-size", "21x5", "pattern:checkerboard", "-monochrome"}},
        {"f.pbm", {"-size", "21x5", "pattern:checkerboard", "-monochrome", "-compress", "none"}},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        RunImageMagick("convert", QStringList(c.args) << path);
        ASSERT_TRUE(QFile::exists(path)) << c.name;
        CxImage img;
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_PNM)) << c.name;
        ExpectMatchesImageMagick(img, path, 1);
    }
}

TEST(PnmCodec, WritesP4P5P6ThatImageMagickReads)
{
    QTemporaryDir dir;
    CxImage bits;
    ASSERT_TRUE(bits.Create(19, 3, 1));
    for (uint32_t x = 0; x < 19; ++x)
        bits.SetPixelIndexTop(x, 1, uint8_t(x % 3 == 0));
    // An inverted two-colour palette must still come out as the colours shown.
    CxImage inverted = bits;
    inverted.SetPaletteColor(0, {255, 255, 255, 0});
    inverted.SetPaletteColor(1, {0, 0, 0, 0});
    CxImage grey;
    ASSERT_TRUE(grey.Create(10, 4, 8));
    for (uint32_t x = 0; x < 10; ++x)
        grey.SetPixelIndexTop(x, 2, uint8_t(x * 25));
    CxImage colourPalette = grey;
    // Pixel 1 of row 2 uses index 25. Recolouring that entry to orange means the palette is no
    // longer grey, so the image is written as P6.
    colourPalette.SetPaletteColor(25, {0, 128, 255, 0});
    CxImage grey4;
    ASSERT_TRUE(grey4.Create(5, 2, 4));
    // This 4-bit image is expected to be written as P5 and read back at 8 bits.
    grey4.SetPixelIndexTop(3, 1, 9);

    struct Case {
        const char* name;
        const CxImage* image;
        const char* magic;
        uint32_t bppBack;
    };
    const CxImage colour = MakeImage(17, 6, 24);
    const Case cases[] = {
        {"bits", &bits, "P4", 1},
        {"inverted", &inverted, "P4", 1},
        {"grey", &grey, "P5", 8},
        {"grey4", &grey4, "P5", 8},
        {"palette", &colourPalette, "P6", 24},
        {"colour", &colour, "P6", 24},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString(c.name) + ".pnm");
        ASSERT_TRUE(c.image->Save(path, CXIMAGE_FORMAT_PNM)) << c.name;
        EXPECT_TRUE(ReadAll(path).startsWith(c.magic)) << c.name;
        // The saved file is first compared with its source image; the image read back is then
        // compared with the same file.
        ExpectMatchesImageMagick(*c.image, path);
        CxImage back;
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_PNM)) << c.name;
        EXPECT_EQ(back.GetBpp(), c.bppBack) << c.name;
        ExpectMatchesImageMagick(back, path);
    }
}

TEST(PnmCodec, RefusesBrokenHeadersAndShortData)
{
    const std::string bad[] = {
        "P7\n1 1\n255\n\n",         // not a kind we read
        "P5\n0 1\n255\n\n",         // no pixels
        "P5\n1 1\n0\n\n",           // maxval 0
        "P5\n1 1\n65536\n\n",       // maxval too large
        "P5\n100000 100000\n255\n", // refused before allocating
        "P6\n2 2\n255\n123456789",  // three bytes short
        "P2\n2 1\n255\n1 x\n",      // a text sample that is no number
        "P1\n2 1\n1 2\n",           // a bit that is neither 0 nor 1
        "P3\n1 1\n255\n1 2",        // text data ends early
        "P5 1 1 255",               // no separator before the data
    };
    for (const std::string& b : bad) {
        CxImage img;
        EXPECT_FALSE(DecodeBytes(b, img, CXIMAGE_FORMAT_PNM)) << b;
        EXPECT_FALSE(img.IsValid());
    }
    // Every truncation of a valid binary file fails cleanly.
    std::string good = "P6\n4 3\n255\n" + std::string(36, '\x40');
    for (size_t n = 1; n < good.size(); ++n) {
        CxImage img;
        EXPECT_FALSE(DecodeBytes(good.substr(0, n), img, CXIMAGE_FORMAT_PNM)) << n;
    }
}

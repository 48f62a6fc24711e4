/*
 * Tests the Sun raster codec on hand-built headers, on ImageMagick files and on round trips. A
 * header is eight big-endian 32-bit words. Rows are padded to 16 bits, colour maps are stored as a
 * red, a green and a blue plane, and type 2 data is run-length coded. Black and white images stay
 * at 1 bit and 24-bit images stay at 24, while other palette images come back at 8 bits. Bad
 * headers, bad maps and short or runaway data must fail.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

namespace {

void PutBe32(std::string& s, uint32_t v)
{
    // Writes v most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char(uint8_t(v >> shift));
}

std::string Header(uint32_t w, uint32_t h, uint32_t depth, uint32_t type, uint32_t mapType,
                   uint32_t mapLength)
{
    std::string s;
    // The words are, in order: the magic number, width, height, depth, a data length left at 0,
    // type, map type and map length.
    for (uint32_t v : {0x59a66a95u, w, h, depth, 0u, type, mapType, mapLength})
        PutBe32(s, v);
    return s;
}

} // namespace

TEST(RasCodec, DecodesDepthsMapsAndRunLengths)
{
    // 1-bit without a map: a set bit is black; rows padded to 16 bits.
    std::string oneBit = Header(3, 2, 1, 1, 0, 0) + std::string("\xA0\x00\x40\x00", 4);
    // 8-bit with a two-entry map (red, blue).
    std::string mapped = Header(2, 1, 8, 1, 1, 6) + std::string("\xFF\x00\x00\x00\x00\xFF", 6) +
                         std::string("\x01\x00", 2);
    // 24-bit BGR, RGB order and 32-bit with its pad byte.
    std::string bgr = Header(1, 1, 24, 1, 0, 0) + std::string("\x0A\x14\x1E\x00", 4);
    // Type 3 stores the same pixel as red, green, blue, so all three forms must decode to one
    // colour.
    std::string rgb = Header(1, 1, 24, 3, 0, 0) + std::string("\x1E\x14\x0A\x00", 4);
    // At 32 bits the pad byte comes first in each pixel.
    std::string xbgr = Header(1, 1, 32, 1, 0, 0) + std::string("\x00\x0A\x14\x1E", 4);
    // Run-length: 0x80 n v is n + 1 copies of v, 0x80 0 a literal 0x80.
    std::string rle = Header(6, 1, 8, 2, 0, 0) + std::string("\x80\x03\x07\x80\x00\x05", 6);

    CxImage img;
    // Row 0 is 0xA0 and row 1 is 0x40, whose top three bits are 101 and 010. So (0,0) and (1,1)
    // are set and black, and (1,0) is clear and white.
    ASSERT_TRUE(DecodeBytes(oneBit, img, CXIMAGE_FORMAT_RAS));
    EXPECT_EQ(img.GetBpp(), 1u);
    EXPECT_EQ(img.PixelColorTop(0, 0).rgbRed, 0);
    EXPECT_EQ(img.PixelColorTop(1, 0).rgbRed, 255);
    EXPECT_EQ(img.PixelColorTop(1, 1).rgbRed, 0);

    // The map planes are reds FF 00, greens 00 00 and blues 00 FF, so entry 0 is red and entry 1
    // is blue. The data 01 00 therefore puts blue first.
    ASSERT_TRUE(DecodeBytes(mapped, img, CXIMAGE_FORMAT_RAS));
    EXPECT_EQ(img.PixelColorTop(0, 0).rgbRed, 0);
    EXPECT_EQ(img.PixelColorTop(0, 0).rgbBlue, 255);
    EXPECT_EQ(img.PixelColorTop(1, 0).rgbRed, 255);

    for (const std::string* s : {&bgr, &rgb, &xbgr}) {
        ASSERT_TRUE(DecodeBytes(*s, img, CXIMAGE_FORMAT_RAS));
        EXPECT_EQ(img.GetBpp(), 24u);
        EXPECT_EQ(img.PixelColorTop(0, 0).rgbBlue, 0x0A);
        EXPECT_EQ(img.PixelColorTop(0, 0).rgbGreen, 0x14);
        EXPECT_EQ(img.PixelColorTop(0, 0).rgbRed, 0x1E);
    }

    // 0x80 3 7 gives four 7s, 0x80 0 gives one 0x80, and 5 is a plain byte: six bytes for the six
    // pixels.
    ASSERT_TRUE(DecodeBytes(rle, img, CXIMAGE_FORMAT_RAS));
    const uint8_t want[6] = {7, 7, 7, 7, 0x80, 5};
    for (uint32_t x = 0; x < 6; ++x)
        EXPECT_EQ(img.ScanLine(0)[x], want[x]) << x;
}

TEST(RasCodec, ReadsImageMagickFilesAndWritesOnesItReads)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList args;
    };
    const Case made[] = {
        {"rgb.ras", {"-size", "13x5", "gradient:red-blue"}},
        {"rle.ras", {"-size", "13x5", "gradient:red-blue", "-compress", "RLE"}},
        {"pal.ras", {"-size", "13x5", "gradient:red-blue", "-colors", "7", "-type", "Palette"}},
        {"bw.ras", {"-size", "13x5", "pattern:checkerboard", "-monochrome"}},
    };
    for (const Case& c : made) {
        const QString path = dir.filePath(c.name);
        RunImageMagick("convert", QStringList(c.args) << path);
        ASSERT_TRUE(QFile::exists(path)) << c.name;
        CxImage img;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_RAS)) << c.name;
        ExpectMatchesImageMagick(img, path);
    }

    CxImage bits;
    ASSERT_TRUE(bits.Create(21, 3, 1));
    // Entry 1 is orange, so this 1-bit image is not black and white.
    bits.SetPaletteColor(1, {0, 200, 255, 0});
    for (uint32_t x = 0; x < 21; x += 3)
        bits.SetPixelIndexTop(x, 2, 1);
    CxImage four;
    ASSERT_TRUE(four.Create(7, 2, 4));
    four.SetPaletteColor(5, {10, 20, 30, 0});
    four.SetPixelIndexTop(6, 1, 5);
    CxImage eight;
    ASSERT_TRUE(eight.Create(5, 5, 8));
    eight.SetPaletteColor(200, {90, 0, 9, 0});
    eight.SetPixelIndexTop(2, 2, 200);
    CxImage colour;
    ASSERT_TRUE(colour.Create(5, 3, 24));
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t i = 0; i < 15; ++i)
            colour.ScanLine(y)[i] = uint8_t(i * 17 + y * 5);
    CxImage blackWhite;
    ASSERT_TRUE(blackWhite.Create(19, 2, 1));
    blackWhite.SetPaletteColor(0, {255, 255, 255, 0});
    blackWhite.SetPaletteColor(1, {0, 0, 0, 0});
    blackWhite.SetPixelIndexTop(18, 1, 1);
    CxImage whiteBlack;
    ASSERT_TRUE(whiteBlack.Create(19, 2, 1));
    whiteBlack.SetPixelIndexTop(17, 0, 1);
    // Both orders of a black and white palette must stay at 1 bit when read back. Each save
    // overwrites the same file.
    for (const CxImage* img : {&blackWhite, &whiteBlack}) {
        const QString path = dir.filePath("bw.ras");
        ASSERT_TRUE(img->Save(path, CXIMAGE_FORMAT_RAS));
        ExpectMatchesImageMagick(*img, path);
        CxImage back;
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_RAS));
        EXPECT_EQ(back.GetBpp(), 1u);
        ExpectMatchesImageMagick(back, path);
    }
    for (const CxImage* img : {&bits, &four, &eight, &colour}) {
        const QString path = dir.filePath("out.ras");
        ASSERT_TRUE(img->Save(path, CXIMAGE_FORMAT_RAS));
        ExpectMatchesImageMagick(*img, path);
        CxImage back;
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_RAS));
        // Only the 24-bit image keeps its depth. The 1-, 4- and 8-bit palette images here all come
        // back at 8 bits.
        EXPECT_EQ(back.GetBpp(), img->GetBpp() == 24 ? 24u : 8u);
        ExpectMatchesImageMagick(back, path);
    }
}

TEST(RasCodec, RefusesHostileHeadersAndShortData)
{
    const std::string bad[] = {
        Header(0, 1, 8, 1, 0, 0) + "xx",                               // no pixels
        Header(2, 1, 16, 1, 0, 0) + "xxxx",                            // depth we do not know
        Header(2, 1, 8, 4, 0, 0) + "xx",                               // TIFF payload
        Header(2, 1, 8, 1, 1, 0x7FFFFFFF) + "xx",                      // map longer than the file
        Header(2, 1, 8, 1, 1, 3 * 300) + std::string(900, 'x') + "xx", // 300 colours
        Header(100000, 100000, 8, 1, 0, 0),                            // refused before allocating
        Header(4, 4, 24, 1, 0, 0) + std::string(40, 'x'),              // raw rows short
        Header(4000, 4000, 8, 2, 0, 0) + std::string(64, '\x80'),      // cannot expand that far
        Header(8, 1, 8, 2, 0, 0) + std::string("\x80\x02\x01\x80", 4), // runs end early
    };
    for (const std::string& b : bad) {
        CxImage img;
        EXPECT_FALSE(DecodeBytes(b, img, CXIMAGE_FORMAT_RAS));
    }
}

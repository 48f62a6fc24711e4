/*
 * Tests the BMP codec in four ways. Fixture files are compared with ImageMagick's pixels.
 * Hand-built 2 by 2 files must decode to known colours. Every written depth must survive a round
 * trip, and a resolution below one must be written as 96 dpi. Truncated, oversized and malformed
 * files must be refused. MakeBmp assembles files field by field with little-endian helpers, so
 * each header value can be chosen directly.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "bmp_codec_test_util.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/dib.h"

using namespace codec_test;

namespace {

// Little-endian: the low byte goes first, as BMP headers store their numbers.
void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A BMP file with a 40-byte info header; the pixels follow the given table.
std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, uint16_t bpp, uint32_t compression,
                             const std::vector<uint8_t>& table, const std::vector<uint8_t>& pixels)
{
    // A 14-byte file header plus a 40-byte info header makes 54, so the pixel offset is 54 plus
    // the colour table. Next come planes 1, depth, compression, image size, the two
    // pixels-per-metre values, and two zero colour counts.
    std::vector<uint8_t> v = {'B', 'M'};
    Put32(v, uint32_t(54 + table.size() + pixels.size()));
    Put32(v, 0);
    Put32(v, uint32_t(54 + table.size()));
    Put32(v, 40);
    // A negative height keeps its two's-complement bits through the cast, so -2 reads back as a
    // top-down image.
    Put32(v, uint32_t(width));
    Put32(v, uint32_t(height));
    Put16(v, 1);
    Put16(v, bpp);
    Put32(v, compression);
    Put32(v, uint32_t(pixels.size()));
    Put32(v, 3780);  // 96 dpi
    Put32(v, 11811); // 300 dpi
    Put32(v, 0);
    Put32(v, 0);
    v.insert(v.end(), table.begin(), table.end());
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

} // namespace

TEST(BmpCodec, FixturesMatchImageMagick)
{
    // The expected depth after loading: 16-bit and 32-bit files come back as 24 bits, with a
    // separate alpha flag.
    struct Case {
        const char* file;
        uint32_t bpp;
        bool alpha;
        int32_t dpi;
    };
    const Case cases[] = {
        {"pal1.bmp", 1, false, 72},        {"pal4rle.bmp", 4, false, 72},
        {"pal8.bmp", 8, false, 72},        {"pal8rle.bmp", 8, false, 72},
        {"pal8topdown.bmp", 8, false, 72}, {"pal8os2.bmp", 8, false, 96},
        {"pal8v5.bmp", 8, false, 72},      {"rgb16-565.bmp", 24, false, 72},
        {"rgb24.bmp", 24, false, 72},      {"rgb32bf.bmp", 24, false, 72},
        {"rgba32.bmp", 24, true, 72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CxImage img;
        ASSERT_TRUE(img.Load(Fixture(c.file), CXIMAGE_FORMAT_BMP));
        EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_BMP));
        EXPECT_EQ(img.GetBpp(), c.bpp);
        EXPECT_EQ(img.AlphaIsValid(), c.alpha);
        // Only the OS/2 fixture expects 96 dpi; the others expect 72.
        EXPECT_EQ(img.GetXDPI(), c.dpi);
        EXPECT_EQ(img.GetNumFrames(), 1);
        // ImageMagick widens 5 and 6 bits by replicating them, we round: off by one at most.
        ExpectMatchesOrientedImageMagick(
            img, Fixture(c.file),
            c.bpp == 24 && std::string(c.file).find("16") != std::string::npos ? 1 : 0);
    }
}

TEST(BmpCodec, HandMadeVariantsDecodeToKnownPixels)
{
    // 2x2 images; rows bottom-up unless the height is negative.
    const std::vector<uint8_t> noTable;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        RGBQUAD topLeft, bottomRight;
        bool alpha;
    };
    const Case cases[] = {
        // 16-bit BI_RGB is 5-5-5: bottom row red, white; top row green, blue.
        {"16-bit 555",
         MakeBmp(2, 2, 16, 0, noTable, {0x00, 0x7C, 0xFF, 0x7F, 0xE0, 0x03, 0x1F, 0x00}),
         {0, 255, 0, 255},
         {255, 255, 255, 255},
         false},
        // Top-down 24-bit.
        {"top-down 24-bit",
         MakeBmp(2, -2, 24, 0, noTable, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         {1, 2, 3, 255},
         {10, 11, 12, 255},
         false},
        // 32-bit BI_RGB whose fourth byte is all 0: no alpha.
        {"32-bit zero alpha",
         MakeBmp(2, 2, 32, 0, noTable, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}),
         {7, 8, 9, 255},
         {4, 5, 6, 255},
         false},
        // 32-bit BI_RGB with a used fourth byte: alpha.
        {"32-bit alpha",
         MakeBmp(2, 2, 32, 0, noTable, {1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30, 10, 11, 12, 40}),
         {7, 8, 9, 30},
         {4, 5, 6, 20},
         true},
        // RLE8: a run of 2 red on the bottom row, end of line, a delta of one
        // column, one blue pixel, end of bitmap. Skipped pixels keep index 0.
        {"RLE8 with delta",
         MakeBmp(2, 2, 8, 1, {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0},
                 {2, 1, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1}),
         {0, 0, 0, 255},
         {0, 0, 255, 255},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        ASSERT_TRUE(DecodeBytes(Bytes(c.file), img, CXIMAGE_FORMAT_BMP));
        EXPECT_EQ(img.AlphaIsValid(), c.alpha);
        // PixelColorTop counts rows from the top, whichever order the file stored them in.
        const RGBQUAD tl = img.PixelColorTop(0, 0), br = img.PixelColorTop(1, 1);
        EXPECT_EQ(tl.rgbBlue, c.topLeft.rgbBlue);
        EXPECT_EQ(tl.rgbGreen, c.topLeft.rgbGreen);
        EXPECT_EQ(tl.rgbRed, c.topLeft.rgbRed);
        EXPECT_EQ(tl.rgbReserved, c.topLeft.rgbReserved);
        EXPECT_EQ(br.rgbBlue, c.bottomRight.rgbBlue);
        EXPECT_EQ(br.rgbGreen, c.bottomRight.rgbGreen);
        EXPECT_EQ(br.rgbRed, c.bottomRight.rgbRed);
        EXPECT_EQ(br.rgbReserved, c.bottomRight.rgbReserved);
        // Every MakeBmp file carries 3780 and 11811 pixels per metre, which must decode to 96 and
        // 300.
        EXPECT_EQ(img.GetXDPI(), 96);
        EXPECT_EQ(img.GetYDPI(), 300);
    }
}

TEST(BmpCodec, EveryWrittenDepthRoundTripsAndImageMagickAgrees)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        uint32_t bpp;
        bool alpha;
        const char* imDepth; // what identify reports
    };
    for (const Case c : {Case{1, false, "1"}, Case{4, false, "4"}, Case{8, false, "8"},
                         Case{24, false, "8"}, Case{24, true, "8"}, Case{8, true, "8"}}) {
        SCOPED_TRACE(testing::Message() << c.bpp << (c.alpha ? " alpha" : ""));
        CxImage src = MakeImage(19, 7, c.bpp, c.alpha);
        // Different x and y values catch the two resolution fields being swapped.
        src.SetXDPI(300);
        src.SetYDPI(72);
        const QString path = dir.filePath(QStringLiteral("out%1%2.bmp").arg(c.bpp).arg(c.alpha));
        ASSERT_TRUE(src.Save(path, CXIMAGE_FORMAT_BMP));

        CxImage back;
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_BMP));
        // Any image with alpha comes back at 24 bits with alpha valid, so the 8-bit alpha case is
        // widened.
        EXPECT_EQ(back.GetBpp(), c.alpha ? 24u : c.bpp);
        EXPECT_EQ(back.AlphaIsValid(), c.alpha);
        EXPECT_EQ(back.GetXDPI(), 300);
        EXPECT_EQ(back.GetYDPI(), 72);
        ExpectSamePixels(src, back);
        ExpectMatchesOrientedImageMagick(src, path);
        EXPECT_EQ(IdentifyFormat(path, QStringLiteral("%z")), QString::fromLatin1(c.imDepth));
    }
}

TEST(BmpCodec, DpiBelowOneIsWrittenAs96)
{
    CxImage src = MakeImage(3, 3, 24);
    src.SetXDPI(0);
    std::vector<uint8_t> dib;
    ASSERT_TRUE(EncodeDib(src, DibKind::Bitmap, dib));
    // Offset 24 holds the x pixels-per-metre field when the buffer starts at the 40-byte info
    // header.
    const uint32_t ppm = dib[24] | (dib[25] << 8) | (dib[26] << 16) | (uint32_t(dib[27]) << 24);
    EXPECT_EQ(ppm, 3780u);
}

TEST(BmpCodec, TruncatedAndHostileInputFailsCleanly)
{
    CxImage img;
    // The truncated fixture: its pixels stop after a few rows.
    EXPECT_FALSE(img.Load(Fixture("shortfile.bmp"), CXIMAGE_FORMAT_BMP));
    EXPECT_FALSE(img.IsValid());

    // Every fixture cut short fails, uncompressed and RLE alike.
    for (const char* f : {"pal1.bmp", "pal4rle.bmp", "pal8rle.bmp", "rgb24.bmp", "rgba32.bmp"}) {
        const QByteArray bytes = ReadAll(Fixture(f));
        // The cuts fall inside the headers, just after them, halfway, and 40 bytes before the end.
        for (qsizetype cut : {qsizetype(10), qsizetype(60), bytes.size() / 2, bytes.size() - 40}) {
            EXPECT_FALSE(DecodeWith(BmpCodec(), bytes.left(cut), img)) << f << " " << cut;
        }
    }

    // 100000 x 100000 at 24 bits is refused at once, without allocating.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DecodeWith(
        BmpCodec(), Bytes(MakeBmp(100000, 100000, 24, 0, {}, std::vector<uint8_t>(64))), img));
    // The same as RLE8, which a short file could describe.
    EXPECT_FALSE(DecodeWith(BmpCodec(), Bytes(MakeBmp(100000, 100000, 8, 1, {}, {0, 1})), img));
    // Both refusals together must finish within one second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } bad[] = {
        {"width 0", MakeBmp(0, 2, 24, 0, {}, std::vector<uint8_t>(16))},
        {"height 0", MakeBmp(2, 0, 24, 0, {}, std::vector<uint8_t>(16))},
        {"depth 7", MakeBmp(2, 2, 7, 0, {}, std::vector<uint8_t>(16))},
        {"RLE8 at 24 bits", MakeBmp(2, 2, 24, 1, {}, std::vector<uint8_t>(16))},
        {"RLE without end", MakeBmp(2, 2, 8, 1, std::vector<uint8_t>(1024), {2, 1})},
        {"bitfields without masks", MakeBmp(2, 2, 32, 3, {}, {})},
    };
    // Compression 1 is RLE8, which is valid only at 8 bits, and compression 3 needs mask bytes
    // that are absent. The RLE row ends after a single run with no end-of-bitmap code.
    for (const auto& b : bad)
        EXPECT_FALSE(DecodeWith(BmpCodec(), Bytes(b.file), img)) << b.name;
}

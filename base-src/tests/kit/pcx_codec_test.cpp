/*
 * Tests the PCX codec on fixture files, hand-made headers, and round trips through files that
 * ImageMagick also reads. The layouts cover 1, 2, 4 and 8 bits per plane with one to four planes.
 * 2-bit images widen to 4 bits, and 8 bits by 4 planes gives 24 bits plus alpha. Truncated,
 * unsupported or oversized files must fail, and a huge header must be rejected in under a second.
 */
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

#include "bmp_codec_test_util.h"
#include "engine/kit/codecs/codec.h"

using namespace codec_test;

namespace {

// A 128-byte PCX header (RLE, version 5) followed by the given bytes.
std::vector<uint8_t> MakePcx(uint16_t width, uint16_t height, uint8_t bits, uint8_t planes,
                             uint16_t bytesPerLine, const std::vector<uint8_t>& body)
{
    // The header stays zero apart from the fields set below. The top-left corner is therefore 0,0,
    // and the 16-entry header palette is all black until a test writes into it.
    std::vector<uint8_t> v(128 + body.size(), 0);
    v[0] = 0x0A;
    v[1] = 5;
    v[2] = 1;
    v[3] = bits;
    // The header stores the last column and row in little-endian order, not the size: a width of 2
    // is written as 1 in byte 8 and 0 in byte 9.
    v[8] = uint8_t(width - 1);
    v[9] = uint8_t((width - 1) >> 8);
    v[10] = uint8_t(height - 1);
    v[11] = uint8_t((height - 1) >> 8);
    v[65] = planes;
    v[66] = uint8_t(bytesPerLine);
    v[67] = uint8_t(bytesPerLine >> 8);
    std::copy(body.begin(), body.end(), v.begin() + 128);
    return v;
}

// ImageMagick 6 shows a set bit of a monochrome PCX as black; we show it
// white, as GIMP and Pillow do (pil184.pcx is a dark signature on white paper
// that way). Compare such images with their palette swapped.
CxImage AsImageMagickShowsIt(const CxImage& image)
{
    CxImage copy = image;
    // Only 1-bit images have their two palette entries swapped; every other image is returned as
    // is.
    if (copy.GetBpp() == 1) {
        const RGBQUAD zero = copy.GetPaletteColor(0);
        copy.SetPaletteColor(0, copy.GetPaletteColor(1));
        copy.SetPaletteColor(1, zero);
    }
    return copy;
}

} // namespace

TEST(PcxCodec, FixturesMatchImageMagick)
{
    struct Case {
        const char* file;
        uint32_t bpp;
        int32_t dpi;
    };
    const Case cases[] = {
        {"pil184.pcx", 1, 298},     // 1 bit, 1 plane
        {"p_4_planes.pcx", 4, 100}, // 1 bit x 4 planes
        {"odd_stride.pcx", 8, 300}, // VGA palette, odd bytes per line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CxImage img;
        ASSERT_TRUE(img.Load(Fixture(c.file), CXIMAGE_FORMAT_PCX));
        EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_PCX));
        EXPECT_EQ(img.GetBpp(), c.bpp);
        EXPECT_EQ(img.GetXDPI(), c.dpi);
        EXPECT_EQ(img.GetYDPI(), c.dpi);
        ExpectMatchesOrientedImageMagick(AsImageMagickShowsIt(img), Fixture(c.file));
    }
}

TEST(PcxCodec, OtherLayoutsDecodeToKnownPixels)
{
    CxImage img;
    // 4 bits in one plane: two pixels 0x1 and 0x2; header palette entry 1 red, 2 blue.
    std::vector<uint8_t> four = MakePcx(2, 1, 4, 1, 2, {0x12, 0x00});
    // The header palette at offset 16 holds three bytes per entry in red, green, blue order. So 16
    // + 3 is entry 1's red and 16 + 6 + 2 is entry 2's blue.
    four[16 + 3] = 255;
    four[16 + 6 + 2] = 255;
    ASSERT_TRUE(DecodeWith(PcxCodec(), Bytes(four), img));
    EXPECT_EQ(img.GetBpp(), 4u);
    EXPECT_EQ(img.PixelColorTop(0, 0).rgbRed, 255);
    EXPECT_EQ(img.PixelColorTop(1, 0).rgbBlue, 255);

    // 2 bits in one plane: indices 3, 0, 1, 2.
    ASSERT_TRUE(DecodeWith(PcxCodec(), Bytes(MakePcx(4, 1, 2, 1, 2, {0xC1, 0xC6, 0x00})), img));
    EXPECT_EQ(img.GetBpp(), 4u);
    EXPECT_EQ(img.PixelIndexTop(0, 0), 3);
    EXPECT_EQ(img.PixelIndexTop(1, 0), 0);
    EXPECT_EQ(img.PixelIndexTop(3, 0), 2);

    // 8 bits x 4 planes: colour and alpha.
    ASSERT_TRUE(DecodeWith(
        PcxCodec(), Bytes(MakePcx(2, 1, 8, 4, 2, {10, 20, 30, 40, 50, 60, 0xC2, 128})), img));
    EXPECT_EQ(img.GetBpp(), 24u);
    ASSERT_TRUE(img.AlphaIsValid());
    const RGBQUAD c = img.PixelColorTop(1, 0);
    EXPECT_EQ(c.rgbRed, 20);
    EXPECT_EQ(c.rgbGreen, 40);
    EXPECT_EQ(c.rgbBlue, 60);
    EXPECT_EQ(c.rgbReserved, 128);

    // 8 bits without the VGA palette: grey.
    ASSERT_TRUE(DecodeWith(PcxCodec(), Bytes(MakePcx(2, 1, 8, 1, 2, {0x00, 0xC1, 0xC8})), img));
    EXPECT_EQ(img.PixelColorTop(1, 0).rgbGreen, 0xC8);
}

TEST(PcxCodec, EveryWrittenDepthRoundTripsAndImageMagickAgrees)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CxImage blackWhite = MakeImage(29, 11, 1);
    blackWhite.SetGrayPalette();
    struct Case {
        CxImage image;
        uint32_t bpp; // as read back
    };
    // Widths 1 and 37 give odd bytes per line at 4, 8 and 24 bits. bpp is the depth expected on
    // reading back, not the depth saved.
    const Case cases[] = {
        {blackWhite, 1},
        {MakeImage(16, 11, 1), 4}, // a colour pair needs the 16-colour
                                   // layout
        {MakeImage(1, 11, 4), 4},
        {MakeImage(37, 11, 4), 4},
        {MakeImage(1, 11, 8), 8},
        {MakeImage(37, 11, 8), 8},
        {MakeImage(1, 11, 24), 24},
        {MakeImage(37, 11, 24), 24},
    };
    for (const Case& c : cases) {
        const uint32_t bpp = c.bpp, width = c.image.GetWidth();
        {
            SCOPED_TRACE(testing::Message() << bpp << " bits, width " << width);
            CxImage src = c.image;
            src.SetXDPI(150);
            src.SetYDPI(200);
            const QString path = dir.filePath(QStringLiteral("%1-%2.pcx").arg(bpp).arg(width));
            ASSERT_TRUE(src.Save(path, CXIMAGE_FORMAT_PCX));
            CxImage back;
            // Loading with an unknown format also checks that the file is detected as PCX.
            ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_UNKNOWN));
            EXPECT_EQ(back.GetType(), uint32_t(CXIMAGE_FORMAT_PCX));
            EXPECT_EQ(back.GetBpp(), bpp);
            EXPECT_EQ(back.GetXDPI(), 150);
            EXPECT_EQ(back.GetYDPI(), 200);
            ExpectSamePixels(src, back);
            ExpectMatchesOrientedImageMagick(bpp == 1 ? AsImageMagickShowsIt(src) : src, path);
        }
    }
    // The alpha plane is dropped: PCX readers know none.
    const QString path = dir.filePath(QStringLiteral("alpha.pcx"));
    ASSERT_TRUE(MakeImage(5, 5, 24, true).Save(path, CXIMAGE_FORMAT_PCX));
    CxImage back;
    ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_PCX));
    EXPECT_FALSE(back.AlphaIsValid());
}

TEST(PcxCodec, TruncatedAndHostileInputFailsCleanly)
{
    CxImage img;
    for (const char* f : {"pil184.pcx", "odd_stride.pcx"}) {
        const QByteArray bytes = ReadAll(Fixture(f));
        // The cuts are at 100 bytes, at 200 bytes and at half the file.
        for (qsizetype cut : {qsizetype(100), qsizetype(200), bytes.size() / 2}) {
            EXPECT_FALSE(DecodeWith(PcxCodec(), bytes.left(cut), img)) << f << " " << cut;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    // This is a 65535 by 65535 header of three 8-bit planes with 0xFFFF bytes per line. The time
    // bound shows it is refused without expanding that much data.
    EXPECT_FALSE(
        DecodeWith(PcxCodec(), Bytes(MakePcx(0xFFFF, 0xFFFF, 8, 3, 0xFFFF, {0xFF, 0})), img));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } bad[] = {
        {"3 bits", MakePcx(2, 2, 3, 1, 2, std::vector<uint8_t>(8))},
        {"8 bits x 2 planes", MakePcx(2, 2, 8, 2, 2, std::vector<uint8_t>(8))},
        {"bytes per line too small", MakePcx(20, 2, 8, 1, 10, std::vector<uint8_t>(64))},
        {"header only", MakePcx(2, 2, 8, 1, 2, {})},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(DecodeWith(PcxCodec(), Bytes(b.file), img)) << b.name;
}

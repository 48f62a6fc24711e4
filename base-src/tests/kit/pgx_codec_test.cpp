/*
 * Tests the PGX codec, which in every case here yields an 8-bit grey image whatever the sample
 * depth, sign or byte order. The header is PG, a blank, ML or LM, an optional sign, then the
 * depth, width and height, followed by a line end before the samples. Grey and colour images are
 * saved as 8-bit grey, colour by its luma. Broken headers and every truncation of a valid file
 * must fail.
 */
#include <gtest/gtest.h>
#include <string>

#include <QFile>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

namespace {

// Grey pixels have equal channels, so red alone gives the grey level.
uint8_t GreyAt(const CxImage& img, uint32_t x, uint32_t y)
{
    return img.PixelColorTop(x, y).rgbRed;
}

} // namespace

TEST(PgxCodec, DecodesDepthsSignsAndByteOrders)
{
    struct Case {
        const char* name;
        std::string bytes;
        uint8_t first, last;
    };
    const Case cases[] = {
        {"8-bit", std::string("PG ML + 8 2 1\n") + char(3) + char(250), 3, 250},
        {"no sign", std::string("PG ML 8 2 1\n") + char(3) + char(250), 3, 250},
        {"16-bit big endian",
         std::string("PG ML + 16 2 1\n", 15) + char(0x12) + char(0x34) + char(0xFF) + char(0x00),
         0x12, 0xFF},
        {"16-bit little endian",
         std::string("PG LM +16 2 1\n", 14) + char(0x34) + char(0x12) + char(0x00) + char(0xFF),
         0x12, 0xFF},
        // Signed: -128 is black, 127 white.
        {"signed 8-bit", std::string("PG ML -8 2 1\n") + char(0x80) + char(0x7F), 0, 255},
        {"12-bit",
         std::string("PG ML + 12 2 1\n", 15) + char(0x0F) + char(0xFF) + char(0) + char(0x10), 255,
         1},
        {"4-bit", std::string("PG ML + 4 2 1\n") + char(15) + char(5), 255, 85},
        {"signed 32-bit", std::string("PG ML - 32 1 1\n", 15) + std::string(4, '\0'), 128, 128},
    };
    for (const Case& c : cases) {
        CxImage img;
        ASSERT_TRUE(DecodeBytes(c.bytes, img, CXIMAGE_FORMAT_PGX)) << c.name;
        EXPECT_EQ(img.GetBpp(), 8u);
        EXPECT_TRUE(img.IsGrayScale());
        EXPECT_EQ(GreyAt(img, 0, 0), c.first) << c.name;
        EXPECT_EQ(GreyAt(img, img.GetWidth() - 1, 0), c.last) << c.name;
    }
}

TEST(PgxCodec, ReadsImageMagickFilesAndWritesOnesItReads)
{
    QTemporaryDir dir;
    for (const char* depth : {"8", "16"}) {
        const QString path = dir.filePath(QString("im") + depth + ".pgx");
        RunImageMagick("convert", {"-size", "7x5", "gradient:", "-depth", depth, path});
        ASSERT_TRUE(QFile::exists(path));
        CxImage img;
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_PGX)) << depth;
        RgbaPixels ref;
        ASSERT_TRUE(ReadWithImageMagick(path, &ref));
        ASSERT_EQ(ref.width, 7u);
        ASSERT_EQ(img.GetHeight(), 5u);
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 7; ++x)
                ASSERT_NEAR(GreyAt(img, x, y), ref.at(x, y)[0], 1) << depth;
    }

    // Grey and colour images are written as 8-bit grey; colour by its luma.
    CxImage grey;
    ASSERT_TRUE(grey.Create(9, 4, 8));
    for (uint32_t x = 0; x < 9; ++x)
        grey.SetPixelIndexTop(x, 3, uint8_t(x * 30));
    CxImage colour;
    ASSERT_TRUE(colour.Create(3, 1, 24));
    // Bytes run blue, green, red within each pixel, so the three pixels are red, green and blue.
    const uint8_t bgr[9] = {0, 0, 255, 0, 255, 0, 255, 0, 0};
    std::copy(bgr, bgr + 9, colour.ScanLine(0));
    // These are 255 times the luma weights 0.299, 0.587 and 0.114, rounded.
    const uint8_t lumaOfRedGreenBlue[3] = {76, 150, 29};

    const QString greyPath = dir.filePath("grey.pgx");
    ASSERT_TRUE(grey.Save(greyPath, CXIMAGE_FORMAT_PGX));
    RgbaPixels ref;
    ASSERT_TRUE(ReadWithImageMagick(greyPath, &ref));
    CxImage back;
    ASSERT_TRUE(back.Load(greyPath, CXIMAGE_FORMAT_PGX));
    for (uint32_t x = 0; x < 9; ++x) {
        // x * 30 reaches at most 240 at x = 8, so every level fits in a byte.
        EXPECT_EQ(ref.at(x, 3)[0], x * 30);
        EXPECT_EQ(GreyAt(back, x, 3), x * 30);
    }
    const QString colourPath = dir.filePath("colour.pgx");
    ASSERT_TRUE(colour.Save(colourPath, CXIMAGE_FORMAT_PGX));
    ASSERT_TRUE(ReadWithImageMagick(colourPath, &ref));
    for (uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(ref.at(x, 0)[0], lumaOfRedGreenBlue[x]);
}

TEST(PgxCodec, RefusesBrokenHeadersAndShortData)
{
    const std::string bad[] = {
        "PG XX + 8 1 1\n\x01",                  // no byte order
        "PG ML + 8 1 1 \x01",                   // no line end after the header
        "PG ML + 0 1 1\n\x01",                  // depth 0
        "PG ML + 33 1 1\n\x01\x01\x01\x01\x01", // depth beyond 32
        "PG ML + 8 0 1\n",                      // no pixels
        "PG ML + 8 100000 100000\n",            // refused before allocating
        "PG ML + 16 2 1\n\x01\x02\x03",         // one byte short
        "PGML + 8 1 1\n\x01",                   // no blank after PG
    };
    for (const std::string& b : bad) {
        CxImage img;
        EXPECT_FALSE(DecodeBytes(b, img, CXIMAGE_FORMAT_PGX)) << b;
    }
    const std::string good = "PG ML + 8 3 3\n" + std::string(9, 'a');
    // Every prefix must fail, whether the cut falls in the header or in the nine samples.
    for (size_t n = 1; n < good.size(); ++n) {
        CxImage img;
        EXPECT_FALSE(DecodeBytes(good.substr(0, n), img, CXIMAGE_FORMAT_PGX)) << n;
    }
}

/*
 * Tests the JPEG 2000 codec in both its forms, the box format and the bare code stream, with one
 * parameterised suite run for each. Samples supplies six small images (24-bit colour, alpha, 8-bit
 * grey, 1-bit, 4-bit palette, 1 x 1) that must survive a save and load unchanged and read the same
 * in ImageMagick. The other tests read ImageMagick's own files, refuse oversized headers and cut
 * files, survive scrambled bytes, and check that loading follows the content whichever form was
 * asked for.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

namespace {

struct Sample {
    const char* name;
    CxImage image;
};

// Built fresh on each call; tests take an image out of the returned vector by moving it.
std::vector<Sample> Samples()
{
    std::vector<Sample> out;
    CxImage colour;
    EXPECT_TRUE(colour.Create(37, 19, 24));
    for (uint32_t y = 0; y < 19; ++y)
        for (uint32_t x = 0; x < 37; ++x) {
            // Three bytes per pixel on a 24-bit scan line.
            uint8_t* p = colour.ScanLine(y) + x * 3;
            p[0] = uint8_t(x * 7);
            p[1] = uint8_t(y * 13 + x);
            p[2] = uint8_t((x ^ y) * 5);
        }
    // The alpha sample is a copy of the colour one, so both share the same pixels.
    CxImage withAlpha = colour;
    EXPECT_TRUE(withAlpha.AlphaCreate());
    for (uint32_t y = 0; y < 19; ++y)
        for (uint32_t x = 0; x < 37; ++x)
            withAlpha.AlphaLine(y)[x] = uint8_t(x * 6 + y);
    CxImage grey;
    EXPECT_TRUE(grey.Create(16, 9, 8));
    // Only row 4 is drawn; other rows keep what Create left.
    for (uint32_t x = 0; x < 16; ++x)
        grey.SetPixelIndexTop(x, 4, uint8_t(x * 16));
    CxImage bits;
    EXPECT_TRUE(bits.Create(10, 3, 1));
    bits.SetPixelIndexTop(3, 1, 1);
    CxImage palette;
    EXPECT_TRUE(palette.Create(8, 8, 4));
    palette.SetPaletteColor(2, {40, 80, 200, 0});
    palette.SetPixelIndexTop(5, 5, 2);
    CxImage tiny;
    EXPECT_TRUE(tiny.Create(1, 1, 24));
    tiny.ScanLine(0)[2] = 99;
    out.push_back({"colour", std::move(colour)});
    out.push_back({"alpha", std::move(withAlpha)});
    out.push_back({"grey", std::move(grey)});
    out.push_back({"1-bit", std::move(bits)});
    out.push_back({"palette", std::move(palette)});
    out.push_back({"1x1", std::move(tiny)});
    return out;
}

} // namespace

// The same behaviour for the box format and the bare code stream.
class Jpeg2000Codec : public ::testing::TestWithParam<uint32_t> {};

INSTANTIATE_TEST_SUITE_P(BothForms, Jpeg2000Codec,
                         ::testing::Values(CXIMAGE_FORMAT_JP2, CXIMAGE_FORMAT_JPC));

TEST_P(Jpeg2000Codec, WritesLosslessFilesThatImageMagickReads)
{
    const uint32_t type = GetParam();
    QTemporaryDir dir;
    for (const Sample& s : Samples()) {
        SCOPED_TRACE(s.name);
        const QString path = dir.filePath(type == CXIMAGE_FORMAT_JP2 ? "out.jp2" : "out.j2k");
        ASSERT_TRUE(s.image.Save(path, type));
        const QByteArray bytes = ReadAll(path);
        // The box form names its signature box at bytes 4 to 8; the bare stream opens with its
        // start marker followed by the SIZ marker searched for below.
        if (type == CXIMAGE_FORMAT_JP2)
            EXPECT_EQ(bytes.mid(4, 4), QByteArray("jP  "));
        else
            EXPECT_EQ(bytes.left(4), QByteArray("\xFF\x4F\xFF\x51"));
        CxImage back;
        ASSERT_TRUE(back.Load(path, type));
        EXPECT_EQ(back.GetType(), type);
        EXPECT_EQ(back.AlphaIsValid(), s.image.AlphaIsValid());
        ExpectSamePixels(back, s.image);
        // A tolerance of 0 requires exact agreement; alpha is compared only for the sample that
        // has it.
        ExpectMatchesImageMagick(
            s.image, path, 0, s.image.AlphaIsValid() ? AlphaCheck::Near : AlphaCheck::ColourOnly);
    }
}

TEST_P(Jpeg2000Codec, ReadsImageMagickFiles)
{
    const uint32_t type = GetParam();
    const QString ext = type == CXIMAGE_FORMAT_JP2 ? ".jp2" : ".j2k";
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList args;
    };
    const Case cases[] = {
        {"rgb", {"-size", "33x17", "gradient:red-blue"}},
        {"lossy", {"-size", "33x17", "gradient:red-blue", "-quality", "40"}},
        {"grey16", {"-size", "33x17", "gradient:", "-depth", "16"}},
        {"alpha", {"-size", "33x17", "gradient:#ff000080-#0000ffff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name + ext);
        RunImageMagick("convert", QStringList(c.args) << path);
        ASSERT_TRUE(QFile::exists(path));
        CxImage img;
        ASSERT_TRUE(img.Load(path, type));
        // Only the alpha case is expected to load with an alpha channel.
        EXPECT_EQ(img.AlphaIsValid(), QString(c.name) == "alpha");
        // ImageMagick rounds 16-bit samples, we cut them.
        ExpectMatchesImageMagick(img, path, 1,
                                 img.AlphaIsValid() ? AlphaCheck::Near : AlphaCheck::ColourOnly);
    }
}

TEST_P(Jpeg2000Codec, RefusesHugeHeadersTruncationAndGarbage)
{
    const uint32_t type = GetParam();
    QTemporaryDir dir;
    CxImage img = std::move(Samples()[0].image);
    const QString path = dir.filePath("x");
    ASSERT_TRUE(img.Save(path, type));
    const QByteArray good = ReadAll(path);

    // A size field of 100000 x 100000 in the code stream's SIZ segment
    // (image and tile size) is refused before anything is decoded.
    QByteArray huge = good;
    // In the box form SIZ follows the boxes, in the bare stream it comes straight after the start
    // marker, so siz is positive either way.
    const int siz = huge.indexOf(QByteArray("\xFF\x51", 2));
    ASSERT_GT(siz, 0);
    // Offsets from the marker: image width and height at 4 and 8, tile width and height at 20 and
    // 24, so tiling cannot keep the size small.
    for (int field : {4, 8, 20, 24}) {
        // Big-endian 0x000186A0, which is 100000.
        const char v[4] = {0, 1, char(0x86), char(0xA0)};
        huge.replace(siz + field, 4, QByteArray(v, 4));
    }
    CxImage out;
    EXPECT_FALSE(DecodeBytes(huge, out, type));
    EXPECT_FALSE(out.IsValid());

    // Cut inside the headers: nothing to decode.
    for (int n : {1, 4, 12, 20, 40, siz + 10}) {
        EXPECT_FALSE(DecodeBytes(good.left(n), out, type)) << n;
    }
    // Cut anywhere or scrambled: never a crash; what is decoded has the full size.
    for (int n = siz; n < good.size(); n += 7) {
        // A cut file may still decode; if it does, the image must not come out smaller.
        if (DecodeBytes(good.left(n), out, type)) {
            EXPECT_EQ(out.GetWidth(), img.GetWidth());
        }
    }
    // Flips bits in every fifth byte past the headers; the result is ignored, as only a crash
    // would fail here.
    for (int i = siz + 40; i < good.size(); i += 5) {
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x5A);
        DecodeBytes(bad, out, type);
    }
}

TEST(Jpeg2000Detection, EachFormIsFoundWhateverTheIdSays)
{
    QTemporaryDir dir;
    CxImage img = std::move(Samples()[2].image);
    ASSERT_TRUE(img.Save(dir.filePath("a.jp2"), CXIMAGE_FORMAT_JP2));
    ASSERT_TRUE(img.Save(dir.filePath("a.j2k"), CXIMAGE_FORMAT_JPC));
    CxImage back;
    ASSERT_TRUE(back.Load(dir.filePath("a.jp2"), CXIMAGE_FORMAT_JPC));
    // The reported type is the form found in the file, not the one asked for.
    EXPECT_EQ(back.GetType(), CXIMAGE_FORMAT_JP2);
    ASSERT_TRUE(back.Load(dir.filePath("a.j2k"), CXIMAGE_FORMAT_JP2));
    EXPECT_EQ(back.GetType(), CXIMAGE_FORMAT_JPC);
    EXPECT_EQ(IdentifyFormat(dir.filePath("a.j2k"), "%m"), "J2K");
}

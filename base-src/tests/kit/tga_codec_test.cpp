/*
 * Checks the TGA codec against reference fixtures and ImageMagick, how descriptor origin bits and
 * RLE packets place pixels, that every written kind reads back in both compressed and uncompressed
 * form, that the probe turns down other formats, and that short or malformed files make decoding
 * return false. MakeTga builds small files in memory, which go through DecodeBytes or DecodeWith;
 * the fixtures are loaded from disk with CxImage::Load.
 */
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

#include "bmp_codec_test_util.h"
#include "engine/kit/codecs/codec.h"

using namespace codec_test;

namespace {

// An 18-byte TGA header followed by the given bytes.
std::vector<uint8_t> MakeTga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth,
                             uint8_t descriptor, const std::vector<uint8_t>& body)
{
    // Bytes 0 and 1 (ID length and colour-map type) stay 0, so no ID field or colour map follows;
    // the colour-map spec and x/y origin fields stay 0 too.
    std::vector<uint8_t> v(18 + body.size(), 0);
    v[2] = type;
    // Width and height are little-endian 16-bit values: a width of 300 is written as 0x2C then
    // 0x01.
    v[12] = uint8_t(width);
    v[13] = uint8_t(width >> 8);
    v[14] = uint8_t(height);
    v[15] = uint8_t(height >> 8);
    v[16] = depth;
    // Bits 4 and 5 of the descriptor choose a right-to-left and a top-down origin;
    // OriginBitsPlaceThePixels depends on them.
    v[17] = descriptor;
    std::copy(body.begin(), body.end(), v.begin() + 18);
    return v;
}

} // namespace

TEST(TgaCodec, FixturesMatchImageMagick)
{
    // bpp and alpha are what the decoder reports, not the file's depth: the 16- and 32-bit
    // true-colour fixtures read as 24 bits, and the RGBA file reads as 24 bits with a valid alpha
    // channel.
    struct Case {
        const char* file;
        uint32_t bpp;
        bool alpha;
        AlphaCheck check;
        int tolerance;
    };
    // utc16 and utc32 have attribute bits that are all 0: shown opaque on
    // purpose, while ImageMagick shows them fully transparent.
    const Case cases[] = {
        {"ubw8.tga", 8, false, AlphaCheck::Compare, 0},
        {"cbw8.tga", 8, false, AlphaCheck::Compare, 0},
        {"ucm8.tga", 8, false, AlphaCheck::Compare, 0},
        {"ccm8.tga", 8, false, AlphaCheck::Compare, 0},
        {"utc16.tga", 24, false, AlphaCheck::ColourOnly, 0},
        {"utc24.tga", 24, false, AlphaCheck::Compare, 0},
        {"ctc24.tga", 24, false, AlphaCheck::Compare, 0},
        {"utc32.tga", 24, false, AlphaCheck::ColourOnly, 0},
        {"200x32_rgba_tl_rle.tga", 24, true, AlphaCheck::Compare, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CxImage img;
        ASSERT_TRUE(img.Load(Fixture(c.file), CXIMAGE_FORMAT_TGA));
        EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_TGA));
        EXPECT_EQ(img.GetBpp(), c.bpp);
        EXPECT_EQ(img.AlphaIsValid(), c.alpha);
        ExpectMatchesOrientedImageMagick(img, Fixture(c.file), c.tolerance, c.check);
        // Detection finds them too.
        CxImage detected;
        // Loading again with FORMAT_UNKNOWN makes the codec be chosen from the file's bytes
        // instead of by the caller.
        ASSERT_TRUE(detected.Load(Fixture(c.file), CXIMAGE_FORMAT_UNKNOWN));
        EXPECT_EQ(detected.GetType(), uint32_t(CXIMAGE_FORMAT_TGA));
    }
}

TEST(TgaCodec, OriginBitsPlaceThePixels)
{
    // 2 x 2 grey, file order 10 20 / 30 40.
    struct Case {
        uint8_t descriptor;
        uint8_t topLeft, topRight, bottomLeft;
    };
    // Worked case 0x00 (bottom-left origin): the first file row 10 20 is the bottom row, so the
    // top row reads 30 40 and bottom-left is 10. 0x10 also mirrors each row, giving a top row of
    // 40 30 and a bottom-left of 20.
    for (const Case c : {Case{0x00, 30, 40, 10}, Case{0x20, 10, 20, 30}, Case{0x10, 40, 30, 20},
                         Case{0x30, 20, 10, 40}}) {
        SCOPED_TRACE(int(c.descriptor));
        CxImage img;
        // Type 3 is uncompressed greyscale, here at 8 bits a pixel.
        ASSERT_TRUE(DecodeBytes(Bytes(MakeTga(3, 2, 2, 8, c.descriptor, {10, 20, 30, 40})), img,
                                CXIMAGE_FORMAT_TGA));
        EXPECT_EQ(img.PixelIndexTop(0, 0), c.topLeft);
        EXPECT_EQ(img.PixelIndexTop(1, 0), c.topRight);
        EXPECT_EQ(img.PixelIndexTop(0, 1), c.bottomLeft);
    }
}

TEST(TgaCodec, RlePacketsMayCrossRows)
{
    // One run of 3 and one raw packet of 1 over two rows of 2, top-left origin.
    CxImage img;
    // Type 11 is RLE greyscale. 0x82 has the high bit set, so it is a run of 0x02 + 1 = 3 copies
    // of 7, filling row 0 and the first pixel of row 1. 0x00 is a raw packet of one pixel, 9,
    // which ends row 1.
    ASSERT_TRUE(DecodeBytes(Bytes(MakeTga(11, 2, 2, 8, 0x20, {0x82, 7, 0x00, 9})), img,
                            CXIMAGE_FORMAT_TGA));
    EXPECT_EQ(img.PixelIndexTop(0, 1), 7);
    EXPECT_EQ(img.PixelIndexTop(1, 1), 9);
}

TEST(TgaCodec, EveryWrittenKindRoundTripsAndImageMagickAgrees)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CxImage grey;
    ASSERT_TRUE(grey.Create(13, 6, 8));
    // Columns 0 to 6 are all 100, which gives RLE runs. Columns 7 to 12 hold x * 19 + y, which
    // tops out at 12 * 19 + 5 = 233 and so fits a byte.
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 13; ++x)
            grey.SetPixelIndexTop(x, y, uint8_t(x < 7 ? 100 : x * 19 + y));
    struct Case {
        const char* name;
        CxImage image;
        uint32_t bpp;        // as read back
        uint8_t type, depth; // TGA image type (uncompressed) and pixel depth written
    };
    // The 4- and 1-bit palette images come back as 8 bits and are written as colour-mapped type 1
    // at depth 8. The alpha image is written at depth 32 but reads back as 24 bits.
    const Case cases[] = {
        {"24-bit", MakeImage(37, 9, 24), 24, 2, 24},
        {"24-bit alpha", MakeImage(30, 7, 24, true), 24, 2, 32},
        {"grey", grey, 8, 3, 8},
        {"8-bit palette", MakeImage(300, 3, 8), 8, 1, 8},
        {"4-bit palette", MakeImage(21, 4, 4), 8, 1, 8},
        {"1-bit palette", MakeImage(9, 9, 1), 8, 1, 8},
    };
    for (uint32_t option : {0u, 1u}) { // 0 RLE, 1 uncompressed
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " option " << option);
            CxImage src = c.image;
            src.SetCodecOption(option, CXIMAGE_FORMAT_TGA);
            // Each name and option gets its own file, so no case reads back another case's output.
            const QString path = dir.filePath(
                QStringLiteral("%1-%2.tga").arg(QString::fromLatin1(c.name)).arg(option));
            ASSERT_TRUE(src.Save(path, CXIMAGE_FORMAT_TGA));
            CxImage back;
            ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_UNKNOWN));
            EXPECT_EQ(back.GetType(), uint32_t(CXIMAGE_FORMAT_TGA));
            EXPECT_EQ(back.GetBpp(), c.bpp);
            ExpectSamePixels(src, back);
            ExpectMatchesOrientedImageMagick(src, path);
            const QByteArray file = ReadAll(path);
            // The file needs at least 19 bytes so that header bytes 2 and 16 can be read.
            ASSERT_GT(file.size(), 18);
            // An RLE file's type is the uncompressed type plus 8: with option 0, type 2 becomes
            // 10, 1 becomes 9 and 3 becomes 11.
            EXPECT_EQ(uint8_t(file[2]), c.type | (option ? 0 : 8));
            EXPECT_EQ(uint8_t(file[16]), c.depth);
        }
    }
}

TEST(TgaCodec, ProbeDoesNotClaimOtherFiles)
{
    // Files of other formats, including a truncated JPEG and a short BMP, must all be turned down.
    for (const char* f : {"pal8.bmp", "rgb24.bmp", "odd_stride.pcx", "pil184.pcx",
                          "truncated_jpeg.jpg", "shortfile.bmp"}) {
        const QByteArray bytes = ReadAll(Fixture(f));
        ASSERT_FALSE(bytes.isEmpty()) << f;
        EXPECT_FALSE(TgaCodec().probe(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                      size_t(bytes.size())))
            << f;
    }
    const QByteArray text("Just a few words of text, nothing else, written to a file.\n");
    EXPECT_FALSE(
        TgaCodec().probe(reinterpret_cast<const uint8_t*>(text.constData()), size_t(text.size())));

    // A footer that points outside the file marks a file that is not TGA.
    QByteArray bytes = ReadAll(Fixture("utc24.tga"));
    // A TGA 2.0 footer is the last 26 bytes, and its first 4 bytes are the little-endian
    // extension-area offset. Byte 3 is the top byte, so 0x7F there puts the offset at 0x7F000000
    // or beyond.
    const qsizetype footer = bytes.size() - 26;
    bytes[footer + 3] = char(0x7F);
    EXPECT_FALSE(TgaCodec().probe(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                  size_t(bytes.size())));
}

TEST(TgaCodec, TruncatedAndHostileInputFailsCleanly)
{
    CxImage img;
    for (const char* f : {"utc24.tga", "ctc24.tga", "ccm8.tga", "200x32_rgba_tl_rle.tga"}) {
        const QByteArray bytes = ReadAll(Fixture(f));
        // The cuts run from inside the 18-byte header (17) deep into the pixel data, and each
        // prefix must be refused.
        for (qsizetype cut : {17, 60, 300, 2000}) {
            EXPECT_FALSE(DecodeWith(TgaCodec(), bytes.left(cut), img)) << f << " " << cut;
        }
    }
    // The timer covers both huge images. 65535 x 65535 at 3 bytes a pixel is about 12.9 GB, so
    // finishing within a second shows the size is refused from the header rather than decoded.
    const auto start = std::chrono::steady_clock::now();
    // 65535 x 65535 in a handful of RLE bytes is refused before allocating.
    EXPECT_FALSE(
        DecodeWith(TgaCodec(), Bytes(MakeTga(10, 0xFFFF, 0xFFFF, 24, 0, {0xFF, 1, 2, 3})), img));
    // Type 2 is uncompressed; 4096 body bytes stand against the 65535 * 65535 * 4 bytes the header
    // needs.
    EXPECT_FALSE(DecodeWith(
        TgaCodec(), Bytes(MakeTga(2, 0xFFFF, 0xFFFF, 32, 0, std::vector<uint8_t>(4096))), img));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Type 4 is not a defined TGA image type and 12 is not an accepted depth. Type 1 is
    // colour-mapped while header byte 1 says no map follows, and 0x40 sets the interleave bits (6
    // and 7) of the descriptor.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } bad[] = {
        {"type 4", MakeTga(4, 2, 2, 8, 0, std::vector<uint8_t>(4))},
        {"depth 12", MakeTga(2, 2, 2, 12, 0, std::vector<uint8_t>(8))},
        {"width 0", MakeTga(3, 0, 2, 8, 0, std::vector<uint8_t>(4))},
        {"colour-mapped without a map", MakeTga(1, 2, 2, 8, 0, std::vector<uint8_t>(4))},
        {"interleave bits", MakeTga(3, 2, 2, 8, 0x40, std::vector<uint8_t>(4))},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(DecodeWith(TgaCodec(), Bytes(b.file), img)) << b.name;
}

/*
 * Tests the JPEG codec through CxImage saves, loads and DecodeBytes: fidelity of round trips,
 * encoder flags, quality and subsampling, grey and palette input, DPI from JFIF and Exif, Exif
 * orientation, scaled decoding hints, CMYK input, truncated and broken files, and format
 * detection. Raw-byte helpers support them: FindFrame walks the markers to the frame header,
 * WithExif inserts an APP1 segment after the start marker, ExifBlock and ExifWith build Exif
 * blocks in either byte order, and WithJfifDensity edits or strips the JFIF segment.
 * JpegCodecTest::SaveBytes saves into the test's temporary directory and reads the file back.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"
#include "support/camera_jpeg.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

namespace {

const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

// A smooth colour picture that JPEG keeps well.
CxImage Gradient(uint32_t w, uint32_t h)
{
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.ScanLine(y) + 3 * x;
            // Dividing by w - 1 makes the last column 255; w and h must be at least 2. For w = 67,
            // x = 33 gives 33 * 255 / 66 = 127.
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t(y * 255 / (h - 1));
            // Values stay within 128 to 191.
            p[2] = uint8_t(128 + (x + y) % 64);
        }
    return img;
}

double MeanDifference(const CxImage& a, const CxImage& b)
{
    double sum = 0;
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (uint32_t x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = a.PixelColorTop(x, y), q = b.PixelColorTop(x, y);
            sum += std::abs(p.rgbRed - q.rgbRed) + std::abs(p.rgbGreen - q.rgbGreen) +
                   std::abs(p.rgbBlue - q.rgbBlue);
        }
    // The mean absolute difference per channel, 0 to 255; every channel off by 3 gives 3.0. b must
    // be at least as large as a.
    return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

// The marker that starts the frame (0xC0 baseline, 0xC2 progressive) and its bytes.
struct FrameHeader {
    int marker = 0;
    std::vector<uint8_t> body;
};

FrameHeader FindFrame(const QByteArray& jpeg)
{
    const auto* d = reinterpret_cast<const uint8_t*>(jpeg.constData());
    // Starts past the start marker and stops at the first byte that is no marker.
    size_t i = 2;
    while (i + 4 <= size_t(jpeg.size()) && d[i] == 0xFF) {
        const int marker = d[i + 1];
        const size_t len = size_t(d[i + 2] << 8 | d[i + 3]);
        if (marker >= 0xC0 && marker <= 0xC2)
            return {marker, std::vector<uint8_t>(d + i + 4, d + i + 2 + len)};
        i += 2 + len;
    }
    // marker 0 means no frame header was found.
    return {};
}

// A JPEG with an APP1 block holding the given Exif bytes right after SOI.
QByteArray WithExif(const QByteArray& jpeg, const QByteArray& exif)
{
    QByteArray app1("\xFF\xE1", 2);
    // The length counts its own two bytes: a 30-byte block is written as 00 20.
    const int len = exif.size() + 2;
    app1.append(char(len >> 8)).append(char(len & 0xFF)).append(exif);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// "Exif\0\0" + a TIFF header + IFD0 with one Orientation entry.
QByteArray ExifBlock(bool little, uint16_t type, uint16_t value, uint32_t ifdOffset = 8,
                     uint16_t entries = 1)
{
    // TIFF offsets count from the byte-order mark, byte 6 of the block, so the default ifdOffset
    // of 8 puts the IFD right after the TIFF header. The whole block is 32 bytes.
    QByteArray b("Exif\0\0", 6);
    const auto put16 = [&](uint16_t v) {
        if (little)
            b.append(char(v & 0xFF)).append(char(v >> 8));
        else
            b.append(char(v >> 8)).append(char(v & 0xFF));
    };
    const auto put32 = [&](uint32_t v) {
        if (little) {
            put16(uint16_t(v));
            put16(uint16_t(v >> 16));
        } else {
            put16(uint16_t(v >> 16));
            put16(uint16_t(v));
        }
    };
    b.append(little ? "II" : "MM");
    // 42 is the TIFF header's fixed number, written in the chosen byte order.
    put16(42);
    put32(ifdOffset);
    put16(entries);
    put16(0x0112);
    put16(type);
    put32(1);
    put16(value);
    // A SHORT value fills the first half of the 4-byte value field; the rest is padding.
    put16(0);
    // Zero means no further IFD.
    put32(0);
    return b;
}

// An IFD0 entry: SHORT and LONG values sit in place, a RATIONAL's
// value / denominator goes after the IFD.
struct ExifEntry {
    uint16_t tag, type;
    uint32_t value;
    // Used only for RATIONAL entries.
    uint32_t denominator = 1;
};

// "Exif\0\0" + a TIFF header + IFD0 with the entries.
QByteArray ExifWith(bool little, const std::vector<ExifEntry>& entries)
{
    QByteArray b("Exif\0\0", 6);
    const auto put16 = [&](uint16_t v) {
        if (little)
            b.append(char(v & 0xFF)).append(char(v >> 8));
        else
            b.append(char(v >> 8)).append(char(v & 0xFF));
    };
    const auto put32 = [&](uint32_t v) {
        put16(uint16_t(little ? v : v >> 16));
        put16(uint16_t(little ? v >> 16 : v));
    };
    b.append(little ? "II" : "MM");
    put16(42);
    put32(8);
    put16(uint16_t(entries.size()));
    // Rational values start after the 8-byte header, the 2-byte count, 12 bytes per entry and the
    // 4-byte next-IFD field; three entries give 8 + 2 + 36 + 4 = 50.
    uint32_t data = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
    for (const ExifEntry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(1);
        // Type 5 is RATIONAL, 3 SHORT; other types are written as a 4-byte value.
        if (e.type == 5) {
            put32(data);
            data += 8;
        } else if (e.type == 3) {
            put16(uint16_t(e.value));
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0);
    // Values are written in the order their offsets were handed out, 8 bytes each.
    for (const ExifEntry& e : entries)
        if (e.type == 5) {
            put32(e.value);
            put32(e.denominator);
        }
    return b;
}

// The JPEG with its JFIF block's density unit and densities replaced, or with
// the block left out (unit -1).
QByteArray WithJfifDensity(QByteArray jpeg, int unit, uint16_t x, uint16_t y)
{
    // The JFIF segment must sit right after the start marker.
    EXPECT_TRUE(jpeg.mid(2, 2) == QByteArray("\xFF\xE0", 2) && jpeg.mid(6, 4) == "JFIF");
    if (unit < 0)
        return jpeg.left(2) + jpeg.mid(4 + (uint8_t(jpeg[4]) << 8 | uint8_t(jpeg[5])));
    // Byte 13 is the unit, 14 to 17 the big-endian X and Y densities.
    jpeg[13] = char(unit);
    jpeg[14] = char(x >> 8);
    jpeg[15] = char(x & 0xFF);
    jpeg[16] = char(y >> 8);
    jpeg[17] = char(y & 0xFF);
    return jpeg;
}

class JpegCodecTest : public TempDirTest {
protected:
    QByteArray SaveBytes(const CxImage& img, const char* name)
    {
        // EXPECT rather than ASSERT because ASSERT macros need a void function.
        EXPECT_TRUE(img.Save(Path(name), CXIMAGE_FORMAT_JPG));
        return ReadAll(Path(name));
    }
};

TEST_F(JpegCodecTest, RoundTripKeepsSizeAndPixels)
{
    CxImage src = Gradient(67, 41);
    src.SetJpegQuality(95);
    ASSERT_TRUE(src.Save(Path("a.jpg"), CXIMAGE_FORMAT_JPG));
    CxImage back;
    ASSERT_TRUE(back.Load(Path("a.jpg"), CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(back.GetWidth(), 67u);
    EXPECT_EQ(back.GetHeight(), 41u);
    EXPECT_EQ(back.GetBpp(), 24u);
    EXPECT_EQ(back.GetType(), uint32_t(CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(back.GetNumFrames(), 1);
    EXPECT_LT(MeanDifference(src, back), 3.0);

    RgbaPixels im;
    ASSERT_TRUE(ReadWithImageMagick(Path("a.jpg"), &im));
    ASSERT_EQ(im.width, 67u);
    // ImageMagick's own decode of our file agrees with ours.
    for (uint32_t y = 0; y < 41; y += 10)
        for (uint32_t x = 0; x < 67; x += 11)
            EXPECT_NEAR(im.at(x, y)[0], back.PixelColorTop(x, y).rgbRed, 3);
}

TEST_F(JpegCodecTest, FlagsChooseBaselineProgressiveAndOptimisedCoding)
{
    struct Case {
        uint32_t flags;
        int marker;
    };
    CxImage src = Gradient(160, 120);
    const QByteArray plain = SaveBytes(src, "plain.jpg");
    for (const Case c :
         {Case{0, 0xC0}, Case{1, 0xC0}, Case{9, 0xC0}, Case{16, 0xC2}, Case{24, 0xC2}}) {
        src.SetCodecOption(c.flags, CXIMAGE_FORMAT_JPG);
        const QByteArray bytes = SaveBytes(src, "f.jpg");
        EXPECT_EQ(FindFrame(bytes).marker, c.marker) << c.flags;
        if (c.flags == 9) {
            // Only flags 9 is compared against the default save.
            EXPECT_LT(bytes.size(), plain.size()) << "optimised Huffman tables are smaller";
        }
        CxImage back;
        ASSERT_TRUE(DecodeBytes(bytes, back, CXIMAGE_FORMAT_JPG)) << c.flags;
        EXPECT_LT(MeanDifference(src, back), 4.0) << c.flags;
    }
}

TEST_F(JpegCodecTest, QualityAndChromaSubsampling)
{
    CxImage src = Gradient(128, 96);
    src.SetJpegQuality(20);
    const QByteArray low = SaveBytes(src, "low.jpg");
    src.SetJpegQuality(100);
    const QByteArray high = SaveBytes(src, "high.jpg");
    src.SetJpegQuality(255); // the options dialog lets up to 255 through
    const QByteArray over = SaveBytes(src, "over.jpg");
    EXPECT_LT(low.size(), high.size());
    // The file at quality 255 matches the one at 100 byte for byte.
    EXPECT_EQ(over, high);
    const FrameHeader f = FindFrame(high);
    // Precision, height, width and component count take 6 bytes, then 3 per component (id,
    // sampling, table), so sampling bytes sit at 7, 10 and 13.
    ASSERT_EQ(f.body.size(), 6u + 3 * 3);
    EXPECT_EQ(f.body[5], 3);     // components
    EXPECT_EQ(f.body[7], 0x22);  // Y 2x2
    EXPECT_EQ(f.body[10], 0x11); // Cb 1x1
    EXPECT_EQ(f.body[13], 0x11); // Cr 1x1
}

TEST_F(JpegCodecTest, GreyPaletteWritesOneComponentAndLoadsAsGrey)
{
    CxImage grey;
    ASSERT_TRUE(grey.Create(40, 30, 8));
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            grey.ScanLine(y)[x] = uint8_t(x * 6);
    const QByteArray bytes = SaveBytes(grey, "g.jpg");
    EXPECT_EQ(FindFrame(bytes).body[5], 1);
    CxImage back;
    ASSERT_TRUE(DecodeBytes(bytes, back, CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(back.GetBpp(), 8u);
    EXPECT_TRUE(back.IsGrayScale());
    // At x = 20 the written value was 20 * 6 = 120.
    EXPECT_NEAR(back.ScanLine(15)[20], 120, 3);
}

TEST_F(JpegCodecTest, ColourPalettesAreExpanded)
{
    for (uint32_t bpp : {1u, 4u, 8u}) {
        CxImage pal;
        ASSERT_TRUE(pal.Create(32, 32, bpp));
        pal.SetPaletteColor(0, {0, 0, 200, 0}); // red
        pal.SetPaletteColor(1, {200, 0, 0, 0}); // blue
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                pal.SetPixelIndexTop(x, y, x < 16 ? 0 : 1);
        pal.SetJpegQuality(95);
        CxImage back;
        ASSERT_TRUE(DecodeBytes(SaveBytes(pal, "p.jpg"), back, CXIMAGE_FORMAT_JPG)) << bpp;
        EXPECT_EQ(back.GetBpp(), 24u);
        EXPECT_NEAR(back.PixelColorTop(4, 4).rgbRed, 200, 8) << bpp;
        EXPECT_NEAR(back.PixelColorTop(28, 4).rgbBlue, 200, 8) << bpp;
        EXPECT_LT(back.PixelColorTop(28, 4).rgbRed, 20) << bpp;
    }
}

TEST_F(JpegCodecTest, DensityCarriesDpi)
{
    struct Case {
        int32_t x, y, wantX, wantY;
    };
    // Non-positive DPI is stored as 96; the last case leaves d.jpg at 72 x 72, which ImageMagick's
    // check below reads.
    for (const Case c : {Case{300, 150, 300, 150}, Case{0, -5, 96, 96}, Case{72, 72, 72, 72}}) {
        CxImage src = Gradient(16, 16);
        src.SetXDPI(c.x);
        src.SetYDPI(c.y);
        CxImage back;
        ASSERT_TRUE(DecodeBytes(SaveBytes(src, "d.jpg"), back, CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(back.GetXDPI(), c.wantX);
        EXPECT_EQ(back.GetYDPI(), c.wantY);
    }
    EXPECT_EQ(IdentifyFormat(Path("d.jpg"), QStringLiteral("%x %y")), QStringLiteral("72 72"));
}

TEST_F(JpegCodecTest, EveryCameraFileLoads)
{
    using Note = CameraJpegOptions::MakerNote;
    struct Case {
        const char* name;
        CameraJpegOptions file;
        int orientation;
    };
    const QStringList progressive = {"-interlace", "JPEG"};
    const QStringList dpi300 = {"-units", "PixelsPerInch", "-density", "300"};
    // Fields not named keep CameraJpegOptions' defaults; orientation is the value the load must
    // report.
    const Case cases[] = {
        {"baseline.jpg",
         {.width = 640, .height = 480, .thumbnail = false, .iptc = false, .xmp = false},
         1},
        {"portrait.jpg", {.width = 2048, .height = 1536, .orientation = 6}, 6},
        {"progressive.jpg",
         {.width = 200, .height = 133, .iptc = false, .convertArgs = progressive},
         1},
        {"commented.jpg",
         {.width = 100,
          .height = 75,
          .bigEndian = true,
          .thumbnail = false,
          .convertArgs = dpi300,
          .comment = "a comment"},
         1},
        {"tall.jpg",
         {.width = 70, .height = 100, .makerNote = Note::Olympus, .orientation = 3, .xmp = false},
         3},
        {"large.jpg", {.width = 3264, .height = 2448, .makerNote = Note::Nikon}, 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MakeCameraJpeg(Path(c.name), c.file)) << c.name;
        CxImage img;
        ASSERT_TRUE(img.Load(Path(c.name), CXIMAGE_FORMAT_JPG)) << c.name;
        EXPECT_EQ(img.GetWidth(), uint32_t(c.file.width)) << c.name;
        EXPECT_EQ(img.GetHeight(), uint32_t(c.file.height)) << c.name;
        EXPECT_EQ(img.GetExifOrientation(), c.orientation) << c.name;
    }
    // A real phone's file: IPTC before the Exif, no JFIF segment.
    CxImage phone;
    ASSERT_TRUE(phone.Load(kFixtures + "/jpeg-exif/iptc.jpg", CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(phone.GetWidth(), 640u);
    EXPECT_EQ(phone.GetHeight(), 480u);
    EXPECT_EQ(phone.GetExifOrientation(), 1);
}

TEST_F(JpegCodecTest, OrientationFilesReportTheirValue)
{
    for (int n = 0; n <= 8; ++n) {
        CxImage img;
        const QString name = kFixtures + QStringLiteral("/orientation/Landscape_%1.jpg").arg(n);
        ASSERT_TRUE(img.Load(name, CXIMAGE_FORMAT_JPG)) << n;
        // Expected widths are 180 for files 0 to 4 and 120 for 5 to 8.
        EXPECT_EQ(img.GetExifOrientation(), n == 0 ? 1 : n) << n; // 0 is no valid value
        EXPECT_EQ(img.GetWidth(), n >= 5 ? 120u : 180u) << n;
    }
    CxImage tiny;
    ASSERT_TRUE(tiny.Load(kFixtures + "/orientation/orientation_rectangle.jpg", 3));
    EXPECT_EQ(tiny.GetExifOrientation(), 8);
    EXPECT_EQ(tiny.GetWidth(), 2u);
    EXPECT_EQ(tiny.GetHeight(), 1u);
}

TEST_F(JpegCodecTest, MalformedExifGivesOrientationOne)
{
    const QByteArray base = SaveBytes(Gradient(16, 16), "base.jpg");
    struct Case {
        QByteArray exif;
        int want;
    };
    const Case cases[] = {
        {ExifBlock(true, 3, 6), 6},
        {ExifBlock(false, 3, 3), 3},
        {ExifBlock(true, 3, 9), 1},             // out of range
        {ExifBlock(true, 3, 0), 1},             // out of range
        {ExifBlock(true, 4, 6), 1},             // LONG instead of SHORT
        {ExifBlock(true, 3, 6, 0xFFFFFFF0), 1}, // IFD beyond the block
        {ExifBlock(true, 3, 6).left(22), 1},    // cut inside the entry
        {ExifBlock(true, 3, 6).left(14), 1},    // cut inside the header
        {QByteArray("Exif\0\0XX*\0", 10), 1},   // unknown byte order
    };
    for (const Case& c : cases) {
        CxImage img;
        ASSERT_TRUE(DecodeBytes(WithExif(base, c.exif), img, CXIMAGE_FORMAT_JPG));
        // The block is printed in hex when a case fails.
        EXPECT_EQ(img.GetExifOrientation(), c.want) << c.exif.toHex().constData();
    }
    // A load without Exif resets what an earlier load reported.
    CxImage img;
    // The same image object takes both loads, so the second must replace the 6 from the first.
    ASSERT_TRUE(DecodeBytes(WithExif(base, ExifBlock(true, 3, 6)), img, CXIMAGE_FORMAT_JPG));
    ASSERT_TRUE(DecodeBytes(base, img, CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(img.GetExifOrientation(), 1);
}

TEST_F(JpegCodecTest, ExifResolutionWhereJfifGivesNoDensity)
{
    const QByteArray base = SaveBytes(Gradient(16, 16), "base.jpg");
    const auto rational = [](uint16_t tag, uint32_t num, uint32_t den = 1) {
        return ExifEntry{tag, 5, num, den};
    };
    const ExifEntry x300 = rational(0x011A, 300), y300 = rational(0x011B, 300);
    // ResolutionUnit values: 2 inches, 3 centimetres, 1 no unit.
    const ExifEntry inches{0x0128, 3, 2}, centimetres{0x0128, 3, 3}, noUnit{0x0128, 3, 1};
    struct Case {
        const char* name;
        int jfifUnit; // -1: no JFIF block; 0: aspect ratio only
        bool little;
        std::vector<ExifEntry> exif;
        int32_t wantX, wantY;
    };
    // Centimetre values convert and round: 118 * 2.54 = 299.72 gives 300, 59 * 2.54 = 149.86 gives
    // 150; fractions round too, 240.1 to 240 and 719.9 to 720. An unusable axis falls back to 96
    // alone.
    const Case cases[] = {
        {"no JFIF, 300 dpi", -1, true, {x300, y300, inches}, 300, 300},
        {"JFIF without density", 0, true, {x300, y300, inches}, 300, 300},
        {"unit absent means inches", -1, false, {x300, y300}, 300, 300},
        {"per centimetre",
         -1,
         true,
         {rational(0x011A, 118), rational(0x011B, 59), centimetres},
         300,
         150},
        {"SHORT values", -1, true, {{0x011A, 3, 72}, {0x011B, 3, 180}, inches}, 72, 180},
        {"fractions",
         -1,
         false,
         {rational(0x011A, 2401, 10), rational(0x011B, 7199, 10)},
         240,
         720},
        {"JFIF density wins", 1, true, {x300, y300, inches}, 150, 150},
        {"no absolute unit", -1, true, {x300, y300, noUnit}, 96, 96},
        {"zero denominator", -1, true, {rational(0x011A, 300, 0), y300}, 96, 300},
        {"below one dot", -1, true, {rational(0x011A, 1, 2), y300}, 96, 300},
        {"no resolution", -1, true, {inches}, 96, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img;
        const QByteArray jpeg =
            WithExif(WithJfifDensity(base, c.jfifUnit, 150, 150), ExifWith(c.little, c.exif));
        ASSERT_TRUE(DecodeBytes(jpeg, img, CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(img.GetXDPI(), c.wantX);
        EXPECT_EQ(img.GetYDPI(), c.wantY);
    }
    // A rational whose value lies beyond the block is ignored.
    QByteArray cut = ExifWith(true, {x300, y300});
    // Removes both 8-byte rational values, so their offsets point past the block.
    cut.chop(16);
    CxImage img;
    // The JFIF segment is stripped, so the density values passed do not matter.
    ASSERT_TRUE(DecodeBytes(WithExif(WithJfifDensity(base, -1, 0, 0), cut), img, 3));
    EXPECT_EQ(img.GetXDPI(), 96);

    // As other programs write them: ImageMagick's JFIF block without density,
    // and the resolution set by exiv2.
    const QString path = Path("exif.jpg");
    RunImageMagick("convert", {"-size", "32x24", "xc:red", path});
    // std::system returns 0 only if exiv2 ran and succeeded.
    ASSERT_EQ(std::system(QStringLiteral("exiv2 -M'set Exif.Image.XResolution 300/1' "
                                         "-M'set Exif.Image.YResolution 300/1' "
                                         "-M'set Exif.Image.ResolutionUnit 2' mo '%1'")
                              .arg(path)
                              .toLocal8Bit()
                              .constData()),
              0);
    CxImage camera;
    ASSERT_TRUE(camera.Load(path, CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(camera.GetXDPI(), 300);
    EXPECT_EQ(camera.GetYDPI(), 300);
}

TEST_F(JpegCodecTest, DecodeSizeHintPicksTheSmallestFastScaleOrTheWhole)
{
    // 1/8 or 1/2, the first that keeps the hint; else the whole picture (no
    // other eighth). Files under 128 x 128 pixels decode whole.
    struct Case {
        uint32_t fileW, fileH, hintW, hintH, wantW, wantH;
    };
    // With 1800 x 1200, hint 200 x 150 fits 1/8 (225 x 150); hint 226 x 10 needs 1/2 since 225 <
    // 226; hint 10 x 601 needs the whole since 600 < 601. 127 x 129 decodes whole, its width being
    // under 128.
    for (const Case c :
         {Case{1800, 1200, 0, 0, 1800, 1200}, Case{1800, 1200, 200, 150, 225, 150},
          Case{1800, 1200, 226, 10, 900, 600}, Case{1800, 1200, 451, 300, 900, 600},
          Case{1800, 1200, 10, 600, 900, 600}, Case{1800, 1200, 10, 601, 1800, 1200},
          Case{1800, 1200, 901, 10, 1800, 1200}, Case{1800, 1200, 1126, 10, 1800, 1200},
          Case{1800, 1200, 1800, 1200, 1800, 1200}, Case{1800, 1200, 5000, 5000, 1800, 1200},
          Case{128, 128, 16, 16, 16, 16}, Case{128, 128, 17, 17, 64, 64},
          Case{127, 129, 8, 8, 127, 129}, Case{8, 8, 6, 6, 8, 8}}) {
        const QString path = Path(QStringLiteral("src_%1x%2.jpg").arg(c.fileW).arg(c.fileH));
        // Files of one size are written once and reused by later cases.
        if (!QFileInfo::exists(path)) {
            ASSERT_TRUE(MakeImage(c.fileW, c.fileH, 24).Save(path, CXIMAGE_FORMAT_JPG));
        }
        SCOPED_TRACE(testing::Message()
                     << c.fileW << "x" << c.fileH << " hint " << c.hintW << "x" << c.hintH);
        CxImage img;
        // The hint must be set before Load to take effect on that load.
        img.SetDecodeMinSize(c.hintW, c.hintH);
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_JPG));
        EXPECT_EQ(img.GetWidth(), c.wantW);
        EXPECT_EQ(img.GetHeight(), c.wantH);
    }
}

TEST_F(JpegCodecTest, CmykFilesBecomeBgr)
{
    const QString path = Path("cmyk.jpg");
    RunImageMagick(QStringLiteral("convert"),
                   {QStringLiteral("-size"), QStringLiteral("16x8"),
                    QStringLiteral("xc:rgb(230,20,40)"), QStringLiteral("-colorspace"),
                    QStringLiteral("CMYK"), QStringLiteral("-quality"), QStringLiteral("98"),
                    path});
    // Confirms ImageMagick wrote CMYK before testing the conversion.
    ASSERT_EQ(IdentifyFormat(path, QStringLiteral("%[colorspace]")), QStringLiteral("CMYK"));
    CxImage img;
    ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(img.GetBpp(), 24u);
    const RGBQUAD c = img.PixelColorTop(8, 4);
    EXPECT_NEAR(c.rgbRed, 230, 12);
    EXPECT_NEAR(c.rgbGreen, 20, 12);
    EXPECT_NEAR(c.rgbBlue, 40, 12);
}

TEST_F(JpegCodecTest, TruncatedFileLoadsWhatIsThere)
{
    // Cut short after its header: shown partly, as other readers do.
    CxImage img;
    ASSERT_TRUE(img.Load(kFixtures + "/other/truncated_jpeg.jpg", CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(img.GetWidth(), 100u);
    EXPECT_EQ(img.GetHeight(), 100u);
}

TEST_F(JpegCodecTest, BrokenInputFailsCleanly)
{
    const QByteArray good = SaveBytes(Gradient(64, 64), "good.jpg");
    const FrameHeader frame = FindFrame(good);
    ASSERT_EQ(frame.marker, 0xC0);
    // Height is at sof + 5 and + 6, width at + 7 and + 8, both big-endian; 0xFDE8 is 65000.
    const int sof = good.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    QByteArray huge = good;
    // 65000 x 65000 is above the pixel limit: refused before anything is allocated.
    huge[sof + 5] = char(0xFD);
    huge[sof + 6] = char(0xE8);
    huge[sof + 7] = char(0xFD);
    huge[sof + 8] = char(0xE8);

    const QByteArray cases[] = {
        QByteArray(),
        good.left(3),
        good.left(sof + 6), // inside the frame header
        QByteArray("\xFF\xD8\xFF\xE0garbage that is no JPEG at all", 34),
        huge,
    };
    for (const QByteArray& bytes : cases) {
        CxImage img;
        // A valid image beforehand shows that a failed decode leaves it invalid instead of keeping
        // the old pixels.
        ASSERT_TRUE(img.Create(4, 4, 24));
        EXPECT_FALSE(DecodeBytes(bytes, img, CXIMAGE_FORMAT_JPG)) << bytes.size();
        EXPECT_FALSE(img.IsValid());
    }
    CxImage missing;
    EXPECT_FALSE(missing.Load(Path("does-not-exist.jpg"), CXIMAGE_FORMAT_JPG));
}

TEST_F(JpegCodecTest, MisnamedFilesLoadThroughDetection)
{
    CxImage img;
    // A PNG asked for as JPEG loads as PNG, and below a JPEG asked for as PNG loads as JPEG.
    ASSERT_TRUE(img.Load(kFixtures + "/png/basn2c08.png", CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_PNG));
    ASSERT_TRUE(MakeCameraJpeg(Path("camera.jpg")));
    ASSERT_TRUE(img.Load(Path("camera.jpg"), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_JPG));
}

TEST_F(JpegCodecTest, SaveToAnUnwritablePlaceFails)
{
    // The folder does not exist, so the file cannot be opened.
    EXPECT_FALSE(Gradient(8, 8).Save(Path("no/such/folder/x.jpg"), CXIMAGE_FORMAT_JPG));
}

} // namespace

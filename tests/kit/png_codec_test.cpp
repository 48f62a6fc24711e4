/*
 * Checks the PNG codec of CxImage by decoding suite fixtures and comparing each with ImageMagick's
 * RGBA decode of the same file. It also checks that corrupt and truncated input is rejected, that
 * every depth and transparency form round-trips with and without interlacing, that DPI travels
 * through pHYs, and that content detection overrides a wrong requested format. Shown reduces a
 * pixel to what a viewer would see, and the two Expect helpers compare on that basis, so colour
 * hidden under full transparency never fails a check. ImageMagick decodes a whole list of files in
 * one run, and its results are matched back by index.
 */
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/camera_jpeg.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

namespace {

// Fixture root comes from a compile-time definition; the PNG files sit under its png subdirectory.
const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

// ImageMagick's colour space is forced to sRGB so that it, like us, leaves
// gAMA alone.
const QStringList kAsSrgb = {QStringLiteral("-set"), QStringLiteral("colorspace"),
                             QStringLiteral("sRGB")};

// What a viewer would show: the colour and the alpha that transparency gives.
RGBQUAD Shown(const CxImage& img, uint32_t x, uint32_t y)
{
    // Only the alpha byte is changed below, and only when a transparent index or colour is set;
    // the fixtures without transparency report an index of -1.
    RGBQUAD c = img.PixelColorTop(x, y);
    if (img.GetTransIndex() >= 0) {
        bool transparent;
        // Palette and grey images of 8 bits or fewer mark transparency by index; deeper images
        // compare the RGB channels with the transparent colour and ignore its alpha byte.
        if (img.GetBpp() <= 8) {
            transparent = img.PixelIndexTop(x, y) == img.GetTransIndex();
        } else {
            const RGBQUAD t = img.GetTransColor();
            transparent =
                c.rgbRed == t.rgbRed && c.rgbGreen == t.rgbGreen && c.rgbBlue == t.rgbBlue;
        }
        if (transparent)
            c.rgbReserved = 0;
    }
    return c;
}

void ExpectSameAsReference(const QByteArray& ref, const CxImage& img, int tolerance,
                           const std::string& label)
{
    // The reference holds four bytes a pixel in red, green, blue, alpha order; on a size mismatch
    // the ASSERT returns before the loop can read past the buffer.
    ASSERT_EQ(size_t(ref.size()), size_t(img.GetWidth()) * img.GetHeight() * 4) << label;
    int worst = 0;
    for (uint32_t y = 0; y < img.GetHeight(); ++y)
        for (uint32_t x = 0; x < img.GetWidth(); ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(ref.constData()) +
                            (size_t(y) * img.GetWidth() + x) * 4;
            const RGBQUAD c = Shown(img, x, y);
            if (p[3] == 0 && c.rgbReserved == 0)
                continue; // fully transparent: the colour does not matter
            // Keeps the largest single-channel difference over the whole image, so one pixel off
            // by 2 fails a tolerance of 1 even if every other pixel matches.
            worst = std::max({worst, std::abs(p[0] - c.rgbRed), std::abs(p[1] - c.rgbGreen),
                              std::abs(p[2] - c.rgbBlue), std::abs(p[3] - c.rgbReserved)});
        }
    EXPECT_LE(worst, tolerance) << label;
}

// A picture whose every pixel differs from its neighbours, in the given depth.
CxImage Pattern(uint32_t w, uint32_t h, uint32_t bpp)
{
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, bpp));
    // With 16 colours, for example, pixel (3,2) gets index (15+6)%16 = 5; both the palette values
    // and the indices wrap.
    if (bpp <= 8) {
        const uint32_t n = img.GetNumColors();
        for (uint32_t i = 0; i < n; ++i)
            img.SetPaletteColor(uint8_t(i), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0});
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                img.SetPixelIndexTop(x, y, uint8_t((x * 5 + y * 3) % n));
    } else {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // 24-bit rows store blue, green, red, and values wrap modulo 256: x=20, y=1 gives
                // blue 5 (from 261), green 29 and red 21.
                uint8_t* p = img.ScanLine(y) + 3 * x;
                p[0] = uint8_t(x * 13 + y);
                p[1] = uint8_t(y * 29);
                p[2] = uint8_t(x ^ y);
            }
    }
    return img;
}

// Same colour and visibility as a viewer shows them, pixel for pixel.
void ExpectSameShownPixels(const CxImage& a, const CxImage& b)
{
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (uint32_t x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = Shown(a, x, y), q = Shown(b, x, y);
            // Visibility must agree first; colour is compared only where the pixel is visible.
            ASSERT_EQ(p.rgbReserved, q.rgbReserved) << x << "," << y;
            if (p.rgbReserved == 0)
                continue;
            ASSERT_EQ(p.rgbRed, q.rgbRed) << x << "," << y;
            ASSERT_EQ(p.rgbGreen, q.rgbGreen) << x << "," << y;
            ASSERT_EQ(p.rgbBlue, q.rgbBlue) << x << "," << y;
        }
}

using PngCodecTest = TempDirTest;

TEST_F(PngCodecTest, SuiteFilesMatchImageMagick)
{
    // One row per fixture: the depth expected after loading, the transparent index, whether an
    // alpha plane is expected, and the largest channel difference allowed against ImageMagick.
    struct Case {
        const char* name;
        uint32_t bpp;
        int32_t transIndex; // -2: a transparent colour on a 24-bit image
        bool alpha;
        int tolerance; // 16-bit files: libpng and ImageMagick round differently
    };
    const Case cases[] = {
        {"basn0g01", 1, -1, false, 0},  {"basn0g02", 4, -1, false, 0},
        {"basn0g04", 4, -1, false, 0},  {"basn0g08", 8, -1, false, 0},
        {"basn0g16", 8, -1, false, 1},  {"basn2c08", 24, -1, false, 0},
        {"basn2c16", 24, -1, false, 1}, {"basn3p01", 1, -1, false, 0},
        {"basn3p02", 4, -1, false, 0},  {"basn3p04", 4, -1, false, 0},
        {"basn3p08", 8, -1, false, 0},  {"basn4a08", 8, -1, true, 0},
        {"basn4a16", 8, -1, true, 1},   {"basn6a08", 24, -1, true, 0},
        {"basn6a16", 24, -1, true, 1},  {"basi0g01", 1, -1, false, 0},
        {"basi2c08", 24, -1, false, 0}, {"basi3p08", 8, -1, false, 0},
        {"basi6a08", 24, -1, true, 0},  {"tbbn0g04", 4, 15, false, 0},
        {"tbrn2c08", 24, -2, false, 0}, {"tbbn3p08", 8, 0, false, 0},
        {"tm3n3p02", 4, -1, true, 0},   {"tp0n3p08", 8, -1, false, 0},
        {"bgwn6a08", 24, -1, true, 0},  {"g03n2c08", 24, -1, false, 0},
        {"g25n2c08", 24, -1, false, 0}, {"s01n3p01", 1, -1, false, 0},
        {"s09i3p02", 4, -1, false, 0},  {"exif2c08", 24, -1, false, 0},
        {"ctzn0g04", 4, -1, false, 0},  {"oi9n2c16", 24, -1, false, 1},
        {"z00n2c08", 24, -1, false, 0},
    };
    QStringList paths;
    for (const Case& c : cases)
        paths << kFixtures + "/png/" + c.name + ".png";
    // One ImageMagick run decodes every fixture; reference[i] belongs to paths[i], so cases, paths
    // and reference must stay in the same order.
    const std::vector<QByteArray> reference = DecodeWithImageMagick(paths, dir.path(), kAsSrgb);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QString& path = paths[int(i)];
        CxImage img;
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_PNG)) << c.name;
        EXPECT_EQ(img.GetBpp(), c.bpp) << c.name;
        EXPECT_EQ(img.AlphaIsValid(), c.alpha) << c.name;
        // For -2 the image must report some transparent index and a transparent colour whose red
        // is 255; only the red channel is pinned.
        if (c.transIndex == -2) {
            EXPECT_GE(img.GetTransIndex(), 0) << c.name;
            EXPECT_EQ(img.GetTransColor().rgbRed, 255) << c.name;
        } else {
            EXPECT_EQ(img.GetTransIndex(), c.transIndex) << c.name;
        }
        ExpectSameAsReference(reference[i], img, c.tolerance, c.name);
    }
}

TEST_F(PngCodecTest, CorruptSuiteFilesFail)
{
    // A failed Load must also leave the image invalid rather than partly filled.
    for (const char* name : {"xs1n0g01", "xhdn0g08", "xdtn0g01"}) {
        CxImage img;
        EXPECT_FALSE(img.Load(kFixtures + "/png/" + name + ".png", CXIMAGE_FORMAT_PNG)) << name;
        EXPECT_FALSE(img.IsValid());
    }
}

TEST_F(PngCodecTest, RoundTripsEveryDepthBothInterlaceModes)
{
    struct Case {
        const char* label;
        CxImage image;
    };
    std::vector<Case> cases;
    // Four plain depths from Pattern, then seven grey, palette and RGB variants built below:
    // eleven cases, each saved twice.
    for (uint32_t bpp : {1u, 4u, 8u, 24u})
        cases.push_back({"plain", Pattern(37, 23, bpp)});
    CxImage grey;
    ASSERT_TRUE(grey.Create(19, 11, 8));
    for (uint32_t y = 0; y < 11; ++y)
        for (uint32_t x = 0; x < 19; ++x)
            grey.ScanLine(y)[x] = uint8_t(x * 13 + y);
    cases.push_back({"grey", grey});
    CxImage greyTrans = grey;
    greyTrans.SetTransIndex(40);
    cases.push_back({"grey + transparent index", greyTrans});
    CxImage palTrans = Pattern(37, 23, 8);
    palTrans.SetTransIndex(3);
    cases.push_back({"palette + transparent index", palTrans});
    CxImage rgbAlpha = Pattern(37, 23, 24);
    ASSERT_TRUE(rgbAlpha.AlphaCreate());
    for (uint32_t y = 0; y < 23; ++y)
        for (uint32_t x = 0; x < 37; ++x)
            rgbAlpha.AlphaLine(y)[x] = uint8_t(x * 7);
    cases.push_back({"rgb + alpha", rgbAlpha});
    CxImage rgbTrans = Pattern(37, 23, 24);
    // A black transparent colour: in Pattern's 24-bit picture only pixel (0,0) has blue x*13+y,
    // green y*29 and red x^y all zero, so exactly one pixel turns transparent.
    rgbTrans.SetTransIndex(0);
    rgbTrans.SetTransColor({0, 0, 0, 0});
    cases.push_back({"rgb + transparent colour", rgbTrans});
    CxImage palAlpha = Pattern(37, 23, 4); // one alpha per index: tRNS can carry it
    ASSERT_TRUE(palAlpha.AlphaCreate());
    for (uint32_t y = 0; y < 23; ++y)
        for (uint32_t x = 0; x < 37; ++x)
            palAlpha.AlphaLine(y)[x] = uint8_t(palAlpha.PixelIndexTop(x, y) * 17);
    cases.push_back({"palette + consistent alpha", palAlpha});
    CxImage palMixed = Pattern(37, 23, 4); // alpha varies within an index: RGBA
    ASSERT_TRUE(palMixed.AlphaCreate());
    for (uint32_t y = 0; y < 23; ++y)
        for (uint32_t x = 0; x < 37; ++x)
            palMixed.AlphaLine(y)[x] = uint8_t(y * 11);
    cases.push_back({"palette + mixed alpha", palMixed});

    QStringList written;
    std::vector<CxImage> loaded;
    std::vector<std::string> labels;
    for (Case& c : cases) {
        for (uint32_t interlace : {0u, 1u}) {
            c.image.SetCodecOption(interlace, CXIMAGE_FORMAT_PNG);
            // Each save gets a new name, rt0.png upward, because every written file is decoded
            // together by ImageMagick at the end.
            const QString path = Path(QStringLiteral("rt%1.png").arg(written.size()));
            ASSERT_TRUE(c.image.Save(path, CXIMAGE_FORMAT_PNG)) << c.label;
            const QByteArray bytes = ReadAll(path);
            // Byte 28 follows the 8 signature bytes, IHDR's 4 length and 4 type bytes, the 8 bytes
            // of width and height, and four one-byte fields.
            ASSERT_GT(bytes.size(), 29);
            EXPECT_EQ(int(bytes[28]), int(interlace)) << c.label; // IHDR interlace method
            CxImage back;
            ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_PNG)) << c.label;
            SCOPED_TRACE(std::string(c.label) + (interlace ? " interlaced" : ""));
            ExpectSameShownPixels(c.image, back);
            // Depth is pinned only for palette and grey images without alpha; with an alpha plane
            // the reloaded depth is not checked.
            if (c.image.GetBpp() <= 8 && !c.image.AlphaIsValid()) {
                EXPECT_EQ(back.GetBpp(), c.image.GetBpp());
            }
            // written, loaded and labels grow together, one entry per saved file, so index i
            // refers to the same file in all three.
            written << path;
            loaded.push_back(back);
            labels.push_back(std::string(c.label) + (interlace ? " interlaced" : ""));
        }
    }
    // ImageMagick reads every file we wrote as we do.
    const std::vector<QByteArray> reference = DecodeWithImageMagick(written, dir.path(), kAsSrgb);
    for (size_t i = 0; i < loaded.size(); ++i)
        ExpectSameAsReference(reference[i], loaded[i], 0, labels[i]);
}

TEST_F(PngCodecTest, PhysCarriesDpi)
{
    struct Case {
        int32_t x, y, wantX, wantY;
    };
    // Each case gives the DPI to set and the DPI expected back; zero and negative values come back
    // as 96.
    for (const Case c : {Case{300, 72, 300, 72}, Case{0, -1, 96, 96}, Case{1200, 600, 1200, 600}}) {
        CxImage img = Pattern(8, 8, 24);
        img.SetXDPI(c.x);
        img.SetYDPI(c.y);
        // One file is reused; each Load finishes before the next Save overwrites it.
        const QString path = Path(QStringLiteral("dpi.png"));
        ASSERT_TRUE(img.Save(path, CXIMAGE_FORMAT_PNG));
        CxImage back;
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_PNG));
        EXPECT_EQ(back.GetXDPI(), c.wantX);
        EXPECT_EQ(back.GetYDPI(), c.wantY);
    }
    // A file without pHYs reads as 96.
    CxImage plain;
    ASSERT_TRUE(plain.Load(kFixtures + "/png/basn2c08.png", CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(plain.GetXDPI(), 96);
}

TEST_F(PngCodecTest, BrokenInputFailsCleanly)
{
    const QByteArray good = ReadAll(kFixtures + "/png/basn2c08.png");
    ASSERT_FALSE(good.isEmpty());
    // A valid IHDR announcing 100000 x 100000.
    const QByteArray ihdr =
        Be32Bytes(100000) + Be32Bytes(100000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // Bytes 0 to 7 are the signature and bytes 8 to 32 the original IHDR chunk (4 length, 4 type,
    // 13 data and 4 CRC bytes = 25), so mid(33) resumes at the next chunk.
    const QByteArray huge = good.left(8) + PngChunk("IHDR", ihdr) + good.mid(33);
    // Empty input, signature only, signature and IHDR plus seven bytes, half a file, the file
    // without its 12-byte IEND chunk, and the oversized header.
    const QByteArray cases[] = {QByteArray(),
                                good.left(8),
                                good.left(40),
                                good.left(good.size() / 2),
                                good.left(good.size() - 12) /* no IEND */,
                                huge};
    for (const QByteArray& bytes : cases) {
        CxImage img;
        // Starting from a valid 2x2 image shows that a failed decode leaves the image invalid
        // instead of keeping the old picture.
        ASSERT_TRUE(img.Create(2, 2, 24));
        const bool ok = DecodeBytes(bytes, img, CXIMAGE_FORMAT_PNG);
        // A file missing only its IEND still holds the whole image.
        EXPECT_EQ(ok, bytes.size() == good.size() - 12) << bytes.size();
        EXPECT_EQ(img.IsValid(), ok);
    }
}

TEST_F(PngCodecTest, MisnamedFilesLoadThroughDetection)
{
    CxImage img;
    ASSERT_TRUE(MakeCameraJpeg(Path("camera.jpg"), {.width = 100, .height = 72}));
    // A JPEG loaded with PNG requested: Load succeeds and reports the type found in the content.
    ASSERT_TRUE(img.Load(Path("camera.jpg"), CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_JPG));
    // The reverse case: a PNG requested as GIF still loads and reports PNG.
    ASSERT_TRUE(img.Load(kFixtures + "/png/basn3p08.png", CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_PNG));
}

} // namespace

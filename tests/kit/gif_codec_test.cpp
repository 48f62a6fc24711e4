/*
 * Tests the GIF codec by writing synthetic images in each write mode and reading them back with
 * our decoder, with giflib alone and with ImageMagick. All three are judged by SeenAt's notion of
 * what a viewer shows. Other tests cover file size per mode, colour reduction quality against
 * ImageMagick's own GIF, and the process's thread count around a save. Fixture files are checked
 * for size, frame count and transparency. The rest covers frame selection, malformed input,
 * oversize writes and format detection. Reference decodes are done in one ImageMagick batch per
 * test, and its results are matched to loaded images by position.
 */
#include <cmath>
#include <cstdlib>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "platform/thread_start.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"
#include "support/thread_count.h"

namespace {

const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

// Colour and visibility of a pixel as a viewer shows it.
struct Seen {
    bool transparent;
    uint8_t r, g, b;
};

Seen SeenAt(const CxImage& img, uint32_t x, uint32_t y)
{
    const RGBQUAD c = img.PixelColorTop(x, y);
    // A pixel is hidden if its alpha is below 128 or, in a palette image, its index is the
    // transparent one. Comparisons skip the colour of hidden pixels.
    bool transparent = img.AlphaIsValid() && c.rgbReserved < 128;
    if (img.GetBpp() <= 8 && img.GetTransIndex() >= 0)
        transparent = transparent || img.PixelIndexTop(x, y) == img.GetTransIndex();
    return {transparent, c.rgbRed, c.rgbGreen, c.rgbBlue};
}

// Our writer's file read by giflib alone (DGifSlurp), as an outside program would.
bool ReadWithGiflib(const QString& path, CxImage* out)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(QFile::encodeName(path).constData(), &error);
    if (!gif)
        return false;
    // Only the first frame and the global colour map are read. A file whose colours are only in
    // local maps is reported as unreadable here.
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap;
    if (ok) {
        const SavedImage& frame = gif->SavedImages[0];
        const int w = frame.ImageDesc.Width, h = frame.ImageDesc.Height;
        EXPECT_TRUE(out->Create(uint32_t(w), uint32_t(h), 8));
        for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
            const GifColorType c = gif->SColorMap->Colors[i];
            // RGBQUAD order is blue, green, red, reserved.
            out->SetPaletteColor(uint8_t(i), {c.Blue, c.Green, c.Red, 0});
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out->ScanLine(uint32_t(y))[x] = frame.RasterBits[y * w + x];
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK)
            out->SetTransIndex(gcb.TransparentColor);
    }
    DGifCloseFile(gif, &error);
    return ok;
}

void ExpectSameAsReference(const QByteArray& ref, const CxImage& img, const std::string& label)
{
    SCOPED_TRACE(label);
    // The reference holds 4 bytes per pixel, RGBA, top row first. A size mismatch stops the check
    // before any pixel is read.
    ASSERT_EQ(size_t(ref.size()), size_t(img.GetWidth()) * img.GetHeight() * 4);
    const auto* rgba = reinterpret_cast<const uint8_t*>(ref.constData());
    for (uint32_t y = 0; y < img.GetHeight(); ++y)
        for (uint32_t x = 0; x < img.GetWidth(); ++x) {
            const uint8_t* p = rgba + (size_t(y) * img.GetWidth() + x) * 4;
            const Seen s = SeenAt(img, x, y);
            // Where ImageMagick's alpha is 0 only visibility is compared, since the hidden colour
            // is arbitrary.
            ASSERT_EQ(p[3] == 0, s.transparent) << x << "," << y;
            if (s.transparent)
                continue;
            ASSERT_EQ(p[0], s.r) << x << "," << y;
            ASSERT_EQ(p[1], s.g) << x << "," << y;
            ASSERT_EQ(p[2], s.b) << x << "," << y;
        }
}

void ExpectSameLook(const CxImage& want, const CxImage& got)
{
    ASSERT_EQ(want.GetWidth(), got.GetWidth());
    ASSERT_EQ(want.GetHeight(), got.GetHeight());
    for (uint32_t y = 0; y < want.GetHeight(); ++y)
        for (uint32_t x = 0; x < want.GetWidth(); ++x) {
            const Seen a = SeenAt(want, x, y), b = SeenAt(got, x, y);
            ASSERT_EQ(a.transparent, b.transparent) << x << "," << y;
            if (a.transparent)
                continue;
            ASSERT_EQ(a.r, b.r) << x << "," << y;
            ASSERT_EQ(a.g, b.g) << x << "," << y;
            ASSERT_EQ(a.b, b.b) << x << "," << y;
        }
}

CxImage Palette(uint32_t w, uint32_t h, uint32_t bpp, bool noisy)
{
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, bpp));
    const uint32_t n = img.GetNumColors();
    for (uint32_t i = 0; i < n; ++i)
        img.SetPaletteColor(uint8_t(i), {uint8_t(i * 37), uint8_t(i * 11), uint8_t(255 - i), 0});
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A fixed-seed linear congruential generator, so every run writes the same noise.
            seed = seed * 1103515245 + 12345;
            // Noise fills the LZW table many times over; stripes make long runs.
            const uint32_t v = noisy ? (seed >> 16) : (x / 37 + y / 5);
            // v % n keeps the index within the 2, 16 or 256 colours of the depth.
            img.SetPixelIndexTop(x, y, uint8_t(v % n));
        }
    return img;
}

// A photo's make-up in small: smooth light across the frame, a few hard-edged
// objects, and sensor grain of the given strength.
CxImage PhotoLike(uint32_t w, uint32_t h, int grain, int objects)
{
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    uint32_t seed = 2024;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            double rgb[3] = {60 + 150 * v + 30 * std::sin(7 * u), 90 + 100 * u * v,
                             200 - 120 * v + 25 * std::cos(5 * u + 3 * v)};
            for (int k = 0; k < objects; ++k) {
                // Object k sits at column 0.2, 0.5 or 0.8 and row 0.3 or 0.7 of the frame, as a
                // box 0.16 wide and 0.24 tall. Six objects fill the grid.
                const double cx = 0.2 + 0.3 * (k % 3), cy = 0.3 + 0.4 * (k / 3 % 2);
                if (std::abs(u - cx) < 0.08 && std::abs(v - cy) < 0.12)
                    for (int c = 0; c < 3; ++c)
                        rgb[c] = 40 + 70 * ((k + c) % 3) + 40 * u;
            }
            uint8_t* p = img.ScanLine(y) + 3 * x;
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1103515245 + 12345;
                // Noise is uniform over -grain..grain, drawn separately per channel. The clamp
                // keeps the sum within a byte.
                const int noise = grain ? int((seed >> 16) % uint32_t(2 * grain + 1)) - grain : 0;
                // Red, rgb[0], goes to the third byte and blue to the first.
                p[2 - c] = uint8_t(std::clamp(int(rgb[c]) + noise, 0, 255));
            }
        }
    return img;
}

// Peak signal to noise over red, green and blue, in dB, as `compare -metric
// PSNR` gives it.
double Psnr(const CxImage& source, const RgbaPixels& seen)
{
    double sum = 0;
    for (uint32_t y = 0; y < source.GetHeight(); ++y)
        for (uint32_t x = 0; x < source.GetWidth(); ++x) {
            const RGBQUAD s = source.PixelColorTop(x, y);
            const uint8_t* p = seen.at(x, y);
            const int d[3] = {s.rgbRed - p[0], s.rgbGreen - p[1], s.rgbBlue - p[2]};
            for (int k : d)
                sum += double(k * k);
        }
    // Mean squared error over all three channels. Identical images give zero here and an infinite
    // PSNR, which passes any floor.
    const double mse = sum / (3.0 * source.GetWidth() * source.GetHeight());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

using GifCodecTest = TempDirTest;

TEST_F(GifCodecTest, EveryModeReadsBackIdenticallyEverywhere)
{
    struct Case {
        std::string label;
        CxImage image;
    };
    std::vector<Case> cases;
    for (uint32_t bpp : {1u, 4u, 8u}) {
        cases.push_back({"noise " + std::to_string(bpp), Palette(311, 97, bpp, true)});
        cases.push_back({"stripes " + std::to_string(bpp), Palette(1500, 40, bpp, false)});
    }
    cases.push_back({"one pixel", Palette(1, 1, 8, false)});
    CxImage trans = Palette(64, 64, 8, false);
    trans.SetTransIndex(2);
    cases.push_back({"transparent index", trans});
    CxImage alpha = Palette(64, 64, 4, true); // alpha below 128 becomes transparent
    ASSERT_TRUE(alpha.AlphaCreate());
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            alpha.AlphaLine(y)[x] = uint8_t(x * 4);
    cases.push_back({"palette + alpha", alpha});
    CxImage rgb; // few colours: kept exactly
    ASSERT_TRUE(rgb.Create(200, 150, 24));
    for (uint32_t y = 0; y < 150; ++y)
        for (uint32_t x = 0; x < 200; ++x) {
            uint8_t* p = rgb.ScanLine(y) + 3 * x;
            p[0] = uint8_t((x / 20) * 25);
            p[1] = uint8_t((y / 15) * 25);
            p[2] = uint8_t(((x + y) / 50) * 40);
        }
    cases.push_back({"24-bit, few colours", rgb});
    CxImage rgbAlpha = rgb;
    ASSERT_TRUE(rgbAlpha.AlphaCreate());
    for (uint32_t y = 0; y < 150; ++y)
        for (uint32_t x = 0; x < 200; ++x)
            rgbAlpha.AlphaLine(y)[x] = y < 75 ? 0 : 255;
    cases.push_back({"24-bit + alpha", rgbAlpha});

    QStringList written;
    std::vector<CxImage> loaded;
    std::vector<std::string> labels;
    for (Case& c : cases) {
        // Every case is written in all three modes, so 11 cases give 33 files. Each file is read
        // by our decoder and by giflib, and both must look like the source.
        for (uint32_t mode : {0u, 1u, 2u}) {
            const std::string label = c.label + " mode " + std::to_string(mode);
            SCOPED_TRACE(label);
            c.image.SetCodecOption(mode, CXIMAGE_FORMAT_GIF);
            const QString path = Path(QStringLiteral("m%1.gif").arg(written.size()));
            ASSERT_TRUE(c.image.Save(path, CXIMAGE_FORMAT_GIF));
            CxImage ours, giflib;
            ASSERT_TRUE(ours.Load(path, CXIMAGE_FORMAT_GIF));
            ASSERT_TRUE(ReadWithGiflib(path, &giflib));
            ExpectSameLook(c.image, ours);
            ExpectSameLook(c.image, giflib);
            EXPECT_EQ(ours.GetNumFrames(), 1);
            written << path;
            // written, loaded and labels grow together, so reference[i] from the single
            // ImageMagick batch lines up with loaded[i].
            loaded.push_back(ours);
            labels.push_back(label);
        }
    }
    const std::vector<QByteArray> reference = DecodeWithImageMagick(written, dir.path());
    for (size_t i = 0; i < loaded.size(); ++i)
        ExpectSameAsReference(reference[i], loaded[i], labels[i]);
}

TEST_F(GifCodecTest, ModesCompressAsTheirNamesSay)
{
    // Saves a copy in the given mode to one reused path and returns the file's byte count.
    const auto size = [&](CxImage img, uint32_t mode) {
        img.SetCodecOption(mode, CXIMAGE_FORMAT_GIF);
        const QString path = Path(QStringLiteral("s.gif"));
        EXPECT_TRUE(img.Save(path, CXIMAGE_FORMAT_GIF));
        return ReadAll(path).size();
    };
    const CxImage stripes = Palette(1500, 40, 8, false);
    // Uncompressed: at least one 9-bit code per pixel.
    EXPECT_GT(size(stripes, 1), 1500 * 40 * 9 / 8);
    // Modes 2 and 0 must shrink the stripes to under a tenth of the uncompressed file.
    EXPECT_LT(size(stripes, 2), size(stripes, 1) / 10);
    EXPECT_LT(size(stripes, 0), size(stripes, 1) / 10);
    // Noise does not compress; LZW adds its wider codes, so no mode runs away.
    const CxImage noise = Palette(300, 100, 8, true);
    // 300*100*3/2 bytes is 12 bits a pixel, LZW's widest code.
    EXPECT_LT(size(noise, 0), 300 * 100 * 3 / 2);
    EXPECT_LT(size(noise, 2), 300 * 100 * 3 / 2);
}

TEST_F(GifCodecTest, PhotosAreReducedToAPalette)
{
    CxImage photo;
    ASSERT_TRUE(photo.Create(160, 120, 24));
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 0; x < 160; ++x) {
            uint8_t* p = photo.ScanLine(y) + 3 * x;
            // Two ramps and a wrapping diagonal give far more than 256 colours, so the writer has
            // to reduce them.
            p[0] = uint8_t(x * 255 / 159);
            p[1] = uint8_t(y * 255 / 119);
            p[2] = uint8_t((x + 2 * y) % 256);
        }
    const QString path = Path(QStringLiteral("photo.gif"));
    ASSERT_TRUE(photo.Save(path, CXIMAGE_FORMAT_GIF));
    CxImage back;
    ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(back.GetBpp(), 8u);
    // The reduced image is 8-bit with no transparent index, since the photo has no alpha.
    EXPECT_EQ(back.GetTransIndex(), -1);
    // Dithering trades per-pixel error for right local averages: compare 4x4 blocks.
    double error = 0;
    for (uint32_t by = 0; by < 120; by += 4)
        for (uint32_t bx = 0; bx < 160; bx += 4) {
            int a[3] = {}, b[3] = {};
            for (uint32_t y = by; y < by + 4; ++y)
                for (uint32_t x = bx; x < bx + 4; ++x) {
                    const RGBQUAD p = photo.PixelColorTop(x, y), q = back.PixelColorTop(x, y);
                    a[0] += p.rgbRed, a[1] += p.rgbGreen, a[2] += p.rgbBlue;
                    b[0] += q.rgbRed, b[1] += q.rgbGreen, b[2] += q.rgbBlue;
                }
            for (int k = 0; k < 3; ++k)
                error += std::abs(a[k] - b[k]) / 16.0;
        }
    // error adds, per 4x4 block and channel, the difference of the block means. Averaged over
    // 40x30 blocks and 3 channels, it must stay under 4 levels.
    EXPECT_LT(error / (3.0 * 40 * 30), 4.0);
    const std::vector<QByteArray> reference = DecodeWithImageMagick({path}, dir.path());
    ExpectSameAsReference(reference[0], back, "photo");
}

// Reduced to 256 colours, a photo keeps at least the quality ImageMagick's own
// GIF of it has, and the floor measured for our settings.
TEST_F(GifCodecTest, PhotosKeepTheirQualityInAPalette)
{
    struct Case {
        const char* name;
        int grain, objects;
        double floorDb;
    };
    const Case cases[] = {
        {"smooth light", 0, 0, 37.0},
        {"light and objects", 0, 6, 38.0},
        {"grainy objects", 12, 6, 33.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CxImage photo = PhotoLike(240, 160, c.grain, c.objects);
        const QString source = Path(QStringLiteral("source.png"));
        const QString ours = Path(QStringLiteral("ours.gif"));
        const QString theirs = Path(QStringLiteral("theirs.gif"));
        ASSERT_TRUE(photo.Save(source, CXIMAGE_FORMAT_PNG));
        ASSERT_TRUE(photo.Save(ours, CXIMAGE_FORMAT_GIF));
        // Removed first, so that a failed convert cannot leave the previous case's GIF to be
        // measured.
        QFile::remove(theirs);
        RunImageMagick(QStringLiteral("convert"), {source, theirs});
        RgbaPixels ourPixels, theirPixels;
        ASSERT_TRUE(ReadWithImageMagick(ours, &ourPixels));
        ASSERT_TRUE(ReadWithImageMagick(theirs, &theirPixels));
        EXPECT_EQ(IdentifyFormat(ours, QStringLiteral("%m")), QStringLiteral("GIF"));
        const double ourDb = Psnr(photo, ourPixels), theirDb = Psnr(photo, theirPixels);
        EXPECT_GE(ourDb, theirDb);
        // floorDb is the minimum for each case. The failure message shows ImageMagick's figure
        // beside it.
        EXPECT_GE(ourDb, c.floorDb) << "ImageMagick's " << theirDb;
    }
}

// libimagequant may be built with OpenMP, whose runtime keeps the threads it
// starts: reducing colours on a thread of ours must leave the process's
// threads as they were, so a thread the system cannot give can never end it.
TEST_F(GifCodecTest, ReducingColoursStartsNoThread)
{
    const CxImage photo = PhotoLike(320, 240, 12, 6);
    const QString path = Path(QStringLiteral("threads.gif"));
    int before = -1, after = -1;
    bool saved = false;
    // Thread counts are taken on the worker itself, before and after the save, so they differ only
    // if the save leaves threads behind.
    Thread worker = StartThread("gif test", [&] {
        before = ProcessThreadCount();
        saved = photo.Save(path, CXIMAGE_FORMAT_GIF);
        after = ProcessThreadCount();
    });
    ASSERT_TRUE(worker.joinable());
    worker.join();
    ASSERT_TRUE(saved);
    EXPECT_EQ(after, before);
    CxImage back;
    ASSERT_TRUE(ReadWithGiflib(path, &back));
    EXPECT_GT(back.GetNumColors(), 128u); // the quantizer ran: a photo's palette
}

TEST_F(GifCodecTest, FixturesLoad)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        int frames;
        bool transparent;
        bool compareWithImageMagick;
    };
    const Case cases[] = {
        {"transparent.gif", 200, 150, 1, true, true},
        {"chi.gif", 320, 240, 31, true, true},
        {"dispose_bgnd.gif", 100, 100, 5, false, true},
        {"dispose_prev.gif", 100, 100, 5, false, true},
        {"mixed-disposal.gif", 32, 32, 5, true, false}, // first frame 16x16
        {"first_frame_transparency.gif", 75, 50, 1, true, false},
        {"interlaced.gif", 32, 32, 1, false, true},
        {"alpha_gif_a.gif", 256, 256, 1, true, true},
        {"hopper.gif", 128, 128, 1, false, true},
        {"palette-1c-8b.gif", 157, 151, 1, false, true},
    };
    QStringList compared;
    std::vector<CxImage> loaded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fixtures marked for comparison are decoded by ImageMagick afterwards, in one batch, in
        // the order kept by compared and loaded.
        const QString path = kFixtures + "/gif/" + c.name;
        CxImage img;
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_GIF));
        EXPECT_EQ(img.GetWidth(), c.w);
        EXPECT_EQ(img.GetHeight(), c.h);
        EXPECT_EQ(img.GetNumFrames(), c.frames);
        // A transparent index of 0 or more means the file declares transparency.
        EXPECT_EQ(img.GetTransIndex() >= 0, c.transparent);
        if (c.compareWithImageMagick) {
            compared << path;
            loaded.push_back(img);
        }
    }
    const std::vector<QByteArray> reference = DecodeWithImageMagick(compared, dir.path());
    for (size_t i = 0; i < loaded.size(); ++i)
        ExpectSameAsReference(reference[i], loaded[i], compared[int(i)].toStdString());
}

TEST_F(GifCodecTest, SmallFrameIsPlacedOnTheScreen)
{
    // A 50x50 interlaced frame at +25+0 on a 75x50 screen: the uncovered left
    // part is transparent, the frame matches ImageMagick's decode of it.
    const QString path = kFixtures + "/gif/first_frame_transparency.gif";
    CxImage img;
    ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_GIF));
    // Every 7th row of the 25 uncovered columns is sampled.
    for (uint32_t y = 0; y < 50; y += 7)
        for (uint32_t x = 0; x < 25; ++x)
            ASSERT_TRUE(SeenAt(img, x, y).transparent) << x << "," << y;
    RgbaPixels im;
    ASSERT_TRUE(ReadWithImageMagick(path, &im));
    // ImageMagick returns the frame at its own 50x50 size, so our column is offset by 25. Only red
    // is compared for visible pixels.
    ASSERT_EQ(im.width, 50u);
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 50; ++x) {
            const Seen s = SeenAt(img, x + 25, y);
            ASSERT_EQ(im.at(x, y)[3] == 0, s.transparent) << x << "," << y;
            if (!s.transparent) {
                ASSERT_EQ(im.at(x, y)[0], s.r) << x << "," << y;
            }
        }
}

TEST_F(GifCodecTest, LaterFramesCanBeSelected)
{
    const QString path = kFixtures + "/gif/dispose_bgnd.gif";
    CxImage img;
    // Frames count from 0: frame 4 is the last of 5, and frame 5 is past the end, so that load
    // fails.
    img.SetFrame(4);
    ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetNumFrames(), 5);
    img.SetFrame(5);
    EXPECT_FALSE(img.Load(path, CXIMAGE_FORMAT_GIF));
}

TEST_F(GifCodecTest, BrokenInputFailsCleanly)
{
    const QByteArray good = ReadAll(kFixtures + "/gif/hopper.gif");
    ASSERT_GT(good.size(), 2000);
    QByteArray huge = good; // a 65535 x 65535 screen with a frame of that size
    // Bytes 6 to 9 are the logical screen's width and height, both set to 65535.
    huge[6] = huge[7] = huge[8] = huge[9] = char(0xFF);
    // The image descriptor is the first ',' after the 13-byte header and a 256-entry colour table
    // of 3 bytes per entry. Its bytes 5 to 8 are the frame's width and height.
    const int desc = good.indexOf(',', 13 + 3 * 256);
    ASSERT_GT(desc, 0);
    huge[desc + 5] = huge[desc + 6] = huge[desc + 7] = huge[desc + 8] = char(0xFF);
    // The inputs are: nothing, the signature alone, the header and screen descriptor, half the
    // file, the huge sizes, and a 14-byte file.
    const QByteArray cases[] = {
        QByteArray(),  good.left(6),
        good.left(13), good.left(good.size() / 2),
        huge,          QByteArray("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14)};
    for (const QByteArray& bytes : cases) {
        CxImage img;
        // Starting from a valid 2x2 image shows that a failed decode leaves the image invalid
        // rather than keeping the old picture.
        ASSERT_TRUE(img.Create(2, 2, 8));
        EXPECT_FALSE(DecodeBytes(bytes, img, CXIMAGE_FORMAT_GIF)) << bytes.size();
        EXPECT_FALSE(img.IsValid());
    }
}

TEST_F(GifCodecTest, TooLargeToWriteIsRefused)
{
    CxImage wide;
    // 70000 columns exceed GIF's 16-bit width field. The refused save must leave no file behind.
    ASSERT_TRUE(wide.Create(70000, 1, 8));
    EXPECT_FALSE(wide.Save(Path(QStringLiteral("wide.gif")), CXIMAGE_FORMAT_GIF));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("wide.gif"))));
}

TEST_F(GifCodecTest, MisnamedFilesLoadThroughDetection)
{
    CxImage img;
    // The format argument is only a hint. Content detection finds GIF and PNG, and GetType reports
    // the real format.
    ASSERT_TRUE(img.Load(kFixtures + "/gif/hopper.gif", CXIMAGE_FORMAT_TIF));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_GIF));
    ASSERT_TRUE(img.Load(kFixtures + "/png/basn0g08.png", CXIMAGE_FORMAT_GIF));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_PNG));
}

} // namespace

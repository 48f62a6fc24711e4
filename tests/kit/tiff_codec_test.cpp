/*
 * Tests of the TIFF codec that check what CxImage loads and saves against libtiff read directly
 * and against ImageMagick's decoding. Helpers near the top build inputs: patterned CxImages, raw
 * pages written with libtiff, hand-built sparse files and directory chains with edited links.
 * Other helpers read results back: first-directory tags, libtiff's RGBA raster, and the worst
 * per-channel difference. Each test writes into the fixture's temporary directory through Path and
 * reuses fixed file names, so each case overwrites the file of the case before it.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/kit/codecs/tiff_codec.h"
#include "engine/kit/page_reader.h"
#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

namespace {

// Every fixture path below is built under this directory, which comes from a compile-time
// definition.
const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

// Largest difference of any channel (alpha included) from the reference.
int WorstDifference(const QByteArray& ref, const CxImage& img)
{
    // A reference of the wrong length yields 1000. That is larger than any channel difference can
    // be (255), so any tolerance fails, as it should when a decoder produced other dimensions.
    if (size_t(ref.size()) != size_t(img.GetWidth()) * img.GetHeight() * 4)
        return 1000;
    int worst = 0;
    // The reference is packed RGBA, four bytes a pixel, with row y matching row y from the top as
    // PixelColorTop addresses it.
    const auto* rgba = reinterpret_cast<const uint8_t*>(ref.constData());
    for (uint32_t y = 0; y < img.GetHeight(); ++y)
        for (uint32_t x = 0; x < img.GetWidth(); ++x) {
            const uint8_t* p = rgba + (size_t(y) * img.GetWidth() + x) * 4;
            const RGBQUAD c = img.PixelColorTop(x, y);
            // Pixels fully transparent in both images are skipped, so their colour channels need
            // not agree.
            if (p[3] == 0 && c.rgbReserved == 0)
                continue;
            worst = std::max({worst, std::abs(p[0] - c.rgbRed), std::abs(p[1] - c.rgbGreen),
                              std::abs(p[2] - c.rgbBlue), std::abs(p[3] - c.rgbReserved)});
        }
    return worst;
}

// Builds a test image. At 8 bits or fewer it is an index pattern (x / 3 + y / 2) mod the colour
// count; at 4 bits, pixel (7, 5) gets 2 + 2 = 4. Unless grey is set, the palette gets distinct
// entries (i*7, 255-i, i*3) truncated to bytes, so entry 40 has red 280 mod 256 = 24. With grey
// set, the palette is left as Create made it. Above 8 bits the three bytes of each pixel are set
// from x, y and 128 + x - y, wrapping mod 256.
CxImage Pattern(uint32_t w, uint32_t h, uint32_t bpp, bool grey = false)
{
    CxImage img;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(img.Create(w, h, bpp));
    if (bpp <= 8) {
        const uint32_t n = img.GetNumColors();
        if (!grey)
            for (uint32_t i = 0; i < n; ++i)
                img.SetPaletteColor(uint8_t(i),
                                    {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0});
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                img.SetPixelIndexTop(x, y, uint8_t((x / 3 + y / 2) % n));
    } else {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                // Only 24-bit images are made above 8 bits here: three bytes a pixel on each scan
                // line.
                uint8_t* p = img.ScanLine(y) + 3 * x;
                p[0] = uint8_t(x * 2);
                p[1] = uint8_t(y * 3);
                p[2] = uint8_t(128 + x - y);
            }
    }
    return img;
}

// Compares two images channel by channel, alpha included, with no pixels skipped; a difference in
// size yields 1000 so that any tolerance fails.
int MaxPixelDifference(const CxImage& a, const CxImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return 1000;
    int worst = 0;
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (uint32_t x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = a.PixelColorTop(x, y), q = b.PixelColorTop(x, y);
            worst = std::max({worst, std::abs(p.rgbRed - q.rgbRed),
                              std::abs(p.rgbGreen - q.rgbGreen), std::abs(p.rgbBlue - q.rgbBlue),
                              std::abs(p.rgbReserved - q.rgbReserved)});
        }
    return worst;
}

// The tags of the first directory, read with libtiff itself.
struct Tags {
    // A field stays zero when its tag is absent or the file cannot be opened. bps and spp instead
    // take libtiff's defaults when the tag is absent.
    uint16_t compression = 0, photometric = 0, bps = 0, spp = 0, unit = 0;
    float xres = 0, yres = 0;
    // The number of directories libtiff finds by following the chain of links.
    int pages = 0;
};

// On a file libtiff cannot open, every field stays zero, so checks against expected tags fail
// instead of crashing.
Tags ReadTags(const QString& path)
{
    Tags t;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return t;
    // TIFFGetField writes only when the tag is present, which is why each field needs its zero
    // initialiser.
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.unit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t.yres);
    // Counted before closing, while the handle still reads the chain.
    t.pages = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return t;
}

// A one-page TIFF written with libtiff itself: 1, 4 or 8 bits a sample,
// rows of packed samples, with a colour map for a palette page.
struct RawPage {
    uint32_t width, height;
    uint16_t bps, photometric, compression;
    std::vector<uint8_t> rows;      // (width * bps + 7) / 8 bytes a row
    std::vector<uint16_t> colormap; // red, green and blue entries one after another
};

// Writes the page as one strip, a scanline at a time. Orientation is written as given, and the
// resolution (unit inch) only when xres is positive. It returns false when the file cannot be
// opened or any scanline write fails.
bool WriteRawTiff(const QString& path, const RawPage& page, uint16_t orientation = 1,
                  float xres = 0, float yres = 0)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bps);
    // Three samples only for RGB, one otherwise. bps is per sample, so a 16-bit RGB row of width w
    // takes w * 6 bytes.
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL,
                 uint16_t(page.photometric == PHOTOMETRIC_RGB ? 3 : 1));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    // One strip holds every row.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height);
    if (xres > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    if (!page.colormap.empty()) {
        // The colour map is split into thirds. The six entries {65535, 0, 65535, 0, 65535, 0} give
        // red, green and blue {65535, 0} each: entry 0 white, entry 1 black.
        const size_t n = page.colormap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, page.colormap.data(), page.colormap.data() + n,
                     page.colormap.data() + 2 * n);
    }
    // The row length is derived from the buffer, so rows must hold exactly height rows of equal
    // length. At width 61 and 1 bit: (61 + 7) / 8 = 8 bytes, times 17 rows = 136 bytes.
    const size_t rowBytes = page.rows.size() / page.height;
    bool ok = true;
    std::vector<uint8_t> row(rowBytes);
    // Writing stops at the first failing scanline; TIFFWriteScanline reports failure with a
    // negative result.
    for (uint32_t y = 0; y < page.height && ok; ++y) {
        // TIFFWriteScanline takes a non-const buffer, so each row is copied out of the const page
        // first.
        std::copy_n(page.rows.begin() + std::ptrdiff_t(y * rowBytes), rowBytes, row.begin());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// Samples of `bps` bits, a pattern that changes along both axes, packed.
std::vector<uint8_t> PackedPattern(uint32_t w, uint32_t h, uint16_t bps)
{
    // Rounded up to whole bytes: 61 samples of 4 bits take (244 + 7) / 8 = 31 bytes.
    const size_t rowBytes = (size_t(w) * bps + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * h, 0);
    const uint32_t levels = 1u << bps;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Squaring x makes neighbouring samples differ unevenly along the row. At 4 bits, x =
            // 5 and y = 2 give (25 + 6) mod 16 = 15.
            const uint32_t v = (x * x + 3 * y) % levels;
            const size_t bit = size_t(x) * bps;
            // Samples are packed from the most significant bit. At 4 bits, x = 1 has bit 4, so the
            // shift is 8 - 4 - 4 = 0 and it lands in the low nibble. For the 1, 4 and 8 bits used
            // here, a sample never crosses a byte boundary.
            rows[y * rowBytes + bit / 8] |= uint8_t(v << (8 - bps - bit % 8));
        }
    return rows;
}

// libtiff's own RGBA reading of the first page, rows from the top.
RgbaPixels ReadWithLibtiff(const QString& path)
{
    RgbaPixels out;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return out;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out.height);
    std::vector<uint32_t> raster(size_t(out.width) * out.height);
    // Asking for ORIENTATION_TOPLEFT makes libtiff apply the file's Orientation tag and deliver
    // rows from the top. The final 0 lets reading continue past errors.
    if (TIFFReadRGBAImageOriented(tif, out.width, out.height, raster.data(), ORIENTATION_TOPLEFT,
                                  0)) {
        // Each raster word is unpacked into R, G, B, A bytes in that order, the layout the
        // comparisons expect.
        for (uint32_t v : raster)
            out.rgba.insert(out.rgba.end(), {uint8_t(TIFFGetR(v)), uint8_t(TIFFGetG(v)),
                                             uint8_t(TIFFGetB(v)), uint8_t(TIFFGetA(v))});
    } else {
        // On failure the size is zeroed, so a comparison against it fails on dimensions.
        out.width = out.height = 0;
    }
    TIFFClose(tif);
    return out;
}

// The base fixture supplies the temporary directory (dir) and Path, which names files inside it.
class TiffCodecTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // Quiet libtiff in the test's own direct reads as the codec does.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }
};

// Each fixture is loaded and checked for size, depth, alpha, page count and detected type. The
// cases that have a tolerance are then decoded by ImageMagick in one call and compared pixel by
// pixel.
TEST_F(TiffCodecTest, FixturesLoadAndMatchImageMagick)
{
    struct Case {
        const char* name;
        uint32_t w, h, bpp;
        bool alpha;
        int pages;
        int tolerance; // -1: not compared
    };
    // The 16-bit RGB file loads at 24 bits and may differ by one level per channel; JPEG tiles are
    // allowed 8. Cases marked -1 are checked only for their shape.
    const Case cases[] = {
        {"multipage.tiff", 10, 10, 1, false, 3, 0},
        {"g4-multi.tiff", 3307, 4677, 1, false, 3, -1},
        {"rgb-3c-8b.tiff", 157, 151, 24, false, 1, 0},
        {"rgb-3c-16b.tiff", 157, 151, 24, false, 1, 1},
        {"palette-1c-4b.tiff", 157, 151, 4, false, 1, 0},
        {"miniswhite-1c-1b.tiff", 157, 151, 1, false, 1, 0},
        {"minisblack-2c-8b-alpha.tiff", 64, 64, 24, true, 1, -1}, // ImageMagick drops its alpha
        {"quad-tile.jpg.tiff", 512, 384, 24, false, 1, 8},
        {"hopper_lzw.tif", 128, 128, 24, false, 1, 0},
        {"tiff_adobe_deflate.tif", 278, 374, 24, false, 1, 0},
        {"g4_orientation_6.tif", 590, 88, 1, false, 1, -1}, // stored 88 x 590, turned upright
        {"tiff_16bit_RGBa.tiff", 100, 40, 24, true, 1, -1},
        {"hopper_bigtiff.tif", 128, 128, 24, false, 1, 0},
        {"tiff_tiled_cmyk_jpeg.tif", 100, 100, 24, false, 1, -1},
    };
    QStringList compared;
    // Copies kept in the same order as compared, so loaded[i] pairs with reference[i].
    std::vector<CxImage> loaded;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = kFixtures + "/tiff/" + c.name;
        CxImage img;
        // ASSERT stops the whole test at the first fixture that fails to load, since later indices
        // would no longer pair up.
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_TIF));
        EXPECT_EQ(img.GetWidth(), c.w);
        EXPECT_EQ(img.GetHeight(), c.h);
        EXPECT_EQ(img.GetBpp(), c.bpp);
        EXPECT_EQ(img.AlphaIsValid(), c.alpha);
        EXPECT_EQ(img.GetNumFrames(), c.pages);
        EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_TIF));
        if (c.tolerance >= 0) {
            compared << path;
            loaded.push_back(img);
        }
    }
    // The result is indexed in the order of compared.
    const std::vector<QByteArray> reference = DecodeWithImageMagick(compared, dir.path());
    size_t i = 0;
    for (const Case& c : cases)
        if (c.tolerance >= 0) {
            // i advances only over compared cases, in step with how they were collected.
            EXPECT_LE(WorstDifference(reference[i], loaded[i]), c.tolerance) << c.name;
            ++i;
        }
}

TEST_F(TiffCodecTest, PagesAreSelectedByFrame)
{
    // Page 1 green (0,128,0) 10x10, page 2 red 10x10, page 3 blue 20x20.
    struct Case {
        int32_t frame;
        uint32_t size;
        uint8_t r, g, b;
    };
    const QString path = kFixtures + "/tiff/multipage.tiff";
    // Frames count from zero; the centre pixel of each page carries its colour.
    for (const Case c : {Case{0, 10, 0, 128, 0}, Case{1, 10, 255, 0, 0}, Case{2, 20, 0, 0, 255}}) {
        CxImage img;
        img.SetFrame(c.frame);
        ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_TIF)) << c.frame;
        EXPECT_EQ(img.GetWidth(), c.size);
        // Every page reports the file's total of three frames, not its own index.
        EXPECT_EQ(img.GetNumFrames(), 3);
        const RGBQUAD p = img.PixelColorTop(c.size / 2, c.size / 2);
        EXPECT_EQ(p.rgbRed, c.r) << c.frame;
        EXPECT_EQ(p.rgbGreen, c.g) << c.frame;
        EXPECT_EQ(p.rgbBlue, c.b) << c.frame;
    }
    CxImage beyond;
    // Frame 3 is one past the last page and must fail.
    beyond.SetFrame(3);
    EXPECT_FALSE(beyond.Load(path, CXIMAGE_FORMAT_TIF));
}

namespace {

// Three 4 x 4 grey pages of values 10, 20 and 30, written by libtiff; the
// offsets of their directories.
QByteArray ThreePages(std::vector<uint32_t>* offsets, const QString& path)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return {};
    for (int page = 0; page < 3; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        const std::vector<uint8_t> row(4, uint8_t(10 * (page + 1)));
        for (uint32_t y = 0; y < 4; ++y)
            TIFFWriteScanline(tif, const_cast<uint8_t*>(row.data()), y, 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return {};
    // do-while, so the first directory, current right after opening, is recorded before advancing.
    do
        offsets->push_back(uint32_t(TIFFCurrentDirOffset(tif)));
    while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return ReadAll(path);
}

// Rewrites the 4-byte little-endian next-directory link of the classic directory at offset
// `directory`. The link follows a 2-byte entry count and 12 bytes per entry, so a directory at
// offset 8 with 8 entries has its link at 8 + 2 + 96 = 106.
void SetLink(QByteArray& file, uint32_t directory, uint32_t target)
{
    const auto* d = reinterpret_cast<const uint8_t*>(file.constData());
    const uint32_t at = directory + 2 + (d[directory] | d[directory + 1] << 8) * 12;
    for (int i = 0; i < 4; ++i)
        file[qsizetype(at) + i] = char(target >> (8 * i));
}

} // namespace

namespace {

// A classic TIFF of 8 x 8 grey pages, one value each, whose directories and
// strips lie at the given offsets; the file is sparse: nothing else is written.
bool WriteSparseTiff(const QString& path, const std::vector<std::pair<uint64_t, uint8_t>>& pages)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    // Each piece is written at an absolute offset. Seeking past the end leaves a hole, and fseeko
    // with off_t reaches offsets past 2 GiB where off_t is 64 bits.
    const auto put = [f](uint64_t at, const QByteArray& bytes) {
        return fseeko(f, off_t(at), SEEK_SET) == 0 &&
               std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) == size_t(bytes.size());
    };
    const auto le16 = [](uint32_t v) {
        return QByteArray(1, char(v)) + QByteArray(1, char(v >> 8));
    };
    // Little-endian 32 bits as the low half then the high half.
    const auto le32 = [&](uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    // A directory entry with a count of 1. A SHORT (type 3) value sits in the first two bytes of
    // the 4-byte field, padded with zero; other types fill all four bytes.
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        return le16(tag) + le16(type) + le32(1) + (type == 3 ? le16(value) + le16(0) : le32(value));
    };
    // Little-endian header with magic 42. Offsets are written as 32 bits, so every page must lie
    // below 4 GiB.
    bool ok = put(0, QByteArray("II*\0", 4) + le32(uint32_t(pages[0].first)));
    for (size_t i = 0; i < pages.size(); ++i) {
        // The strip sits 128 bytes after its directory, which takes 2 + 9 * 12 + 4 = 114 bytes, so
        // the two never overlap.
        const uint64_t at = pages[i].first, strip = at + 128;
        // The last directory links to 0, which ends the chain.
        const uint64_t next = i + 1 < pages.size() ? pages[i + 1].first : 0;
        // Nine entries in ascending tag order: width, length and bits 8; no compression;
        // min-is-black; strip offset; one sample; 8 rows a strip; 64 bytes a strip (8 x 8).
        const QByteArray directory = le16(9) + entry(256, 3, 8) + entry(257, 3, 8) +
                                     entry(258, 3, 8) + entry(259, 3, 1) + entry(262, 3, 1) +
                                     entry(273, 4, uint32_t(strip)) + entry(277, 3, 1) +
                                     entry(278, 3, 8) + entry(279, 4, 64) + le32(uint32_t(next));
        ok = ok && put(at, directory) && put(strip, QByteArray(64, char(pages[i].second)));
    }
    // The file is closed even after a failed write, and both results must be good.
    return (std::fclose(f) == 0) && ok;
}

} // namespace

TEST_F(TiffCodecTest, PagesPastTwoGigabytesAreReadFromTheFile)
{
    // Directories and strips past 2 GiB and past 3.5 GiB: a 3.5 GiB file of
    // a few hundred bytes on the disk.
    const uint64_t kGiB = uint64_t(1) << 30;
    const QString path = Path(QStringLiteral("archive.tif"));
    // Page one just past 2 GiB with value 40, page two at 3.5 GiB with value 200.
    ASSERT_TRUE(WriteSparseTiff(path, {{2 * kGiB + 4096, 40}, {3 * kGiB + kGiB / 2, 200}}));
    // The logical size must pass 3 GiB, which shows both pages were placed where asked.
    ASSERT_GT(QFileInfo(path).size(), qint64(3 * kGiB));

    CxImage first;
    ASSERT_TRUE(first.Load(path, CXIMAGE_FORMAT_TIF));
    EXPECT_EQ(first.GetWidth(), 8u);
    EXPECT_EQ(first.GetNumFrames(), 2);
    EXPECT_EQ(first.PixelColorTop(3, 3).rgbRed, 40);
    // One reader serves both pages, each chosen by SetFrame before Load.
    CxPageReader reader;
    ASSERT_TRUE(reader.Open(path));
    for (const auto& [frame, value] : {std::pair{0, 40}, std::pair{1, 200}}) {
        CxImage page;
        page.SetFrame(frame);
        ASSERT_TRUE(reader.Load(page, CXIMAGE_FORMAT_TIF)) << frame;
        EXPECT_EQ(page.PixelColorTop(7, 7).rgbRed, value) << frame;
    }
    // The file is never held whole: the estimate is the page's, not the file's.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads exactly n bytes at offset and fails on a short read, so the estimate sees only the
    // bytes it asks for.
    const ReadFileAt read = [&file](uint64_t offset, uint8_t* out, size_t n) {
        return file.seek(qint64(offset)) &&
               file.read(reinterpret_cast<char*>(out), qint64(n)) == qint64(n);
    };
    const std::optional<uint64_t> estimate =
        CxImage::EstimateDecodeBytes(read, uint64_t(file.size()), CXIMAGE_FORMAT_TIF, true);
    ASSERT_TRUE(estimate.has_value());
    // Under 1 MiB, far below the file's 3.5 GiB.
    EXPECT_LT(*estimate, uint64_t(1) << 20);
    file.close();
    ASSERT_TRUE(QFile::remove(path));

    // A format decoded from memory is still read whole, up to 2 GiB: past that
    // it is refused unread.
    const QString png = Path(QStringLiteral("large.png"));
    const QByteArray small = ReadAll(kFixtures + "/png/basn2c08.png");
    ASSERT_FALSE(small.isEmpty());
    QFile large(png);
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.write(small) == small.size() &&
                large.resize(qint64(2 * kGiB) + 1));
    large.close();
    CxImage refused;
    EXPECT_FALSE(refused.Load(png, CXIMAGE_FORMAT_PNG));
    ASSERT_TRUE(QFile::remove(png));
}

TEST_F(TiffCodecTest, PagesAreCountedAsLibtiffCountsThem)
{
    std::vector<uint32_t> d;
    // d receives the three directory offsets; whole is the unedited file.
    const QByteArray whole = ThreePages(&d, Path("three.tif"));
    ASSERT_EQ(d.size(), 3u);
    const uint32_t end = uint32_t(whole.size());
    const struct {
        const char* name;
        std::vector<std::pair<int, uint32_t>> links; // directory, new link
        int pages;
    } cases[] = {
        {"whole", {}, 3},
        {"the last links back to the first", {{2, d[0]}}, 3},
        {"the last links to itself", {{2, d[2]}}, 3},
        {"the second links back to the first", {{1, d[0]}}, 2},
        {"the first links past the end", {{0, end + 100}}, 1},
        {"the second links to a count whose link is past the end", {{1, end - 2}}, 2},
    };
    for (const auto& c : cases) {
        QByteArray file = whole;
        // Offsets come from the unedited file and stay valid, since editing links moves no bytes.
        for (const auto& [directory, target] : c.links)
            SetLink(file, d[size_t(directory)], target);
        const QString path = Path(QStringLiteral("chain.tif"));
        ASSERT_TRUE(WriteAll(path, file));
        // "m" turns off libtiff's memory mapping, so the count comes from ordinary reads of the
        // edited file.
        TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        ASSERT_NE(tif, nullptr) << c.name;
        const int libtiff = int(TIFFNumberOfDirectories(tif));
        TIFFClose(tif);
        EXPECT_EQ(libtiff, c.pages) << c.name;

        // Pages asked for out of order, from one reader.
        CxPageReader reader;
        ASSERT_TRUE(reader.Open(path));
        // Pages asked for last, first, then middle: for three pages 2, 0, 1; for one page 0, 0, 0.
        // Page p holds the value 10 * (p + 1).
        for (int32_t page : {c.pages - 1, 0, c.pages / 2}) {
            CxImage image;
            image.SetFrame(page);
            ASSERT_TRUE(reader.Load(image, CXIMAGE_FORMAT_TIF)) << c.name << " page " << page;
            EXPECT_EQ(image.GetNumFrames(), c.pages) << c.name;
            EXPECT_EQ(image.PixelColorTop(1, 1).rgbRed, 10 * (page + 1)) << c.name;
        }
        CxImage beyond;
        beyond.SetFrame(c.pages);
        // One past the counted pages fails even when the chain loops back to pages that exist.
        EXPECT_FALSE(reader.Load(beyond, CXIMAGE_FORMAT_TIF)) << c.name;
    }
}

TEST_F(TiffCodecTest, EveryCompressionRoundTripsEveryDepth)
{
    struct Image {
        const char* label;
        CxImage image;
        bool bilevel, jpegable;
    };
    std::vector<Image> images;
    CxImage bw;
    // A 1-bit image from Create, marked bilevel: the only image expected to get Group 4 when
    // compression is chosen automatically.
    ASSERT_TRUE(bw.Create(61, 17, 1));
    for (uint32_t y = 0; y < 17; ++y)
        for (uint32_t x = 0; x < 61; ++x)
            bw.SetPixelIndexTop(x, y, uint8_t((x * x + y) % 3 == 0));
    images.push_back({"black and white", bw, true, false});
    images.push_back({"1-bit palette", Pattern(61, 17, 1), false, false});
    images.push_back({"4-bit palette", Pattern(61, 17, 4), false, false});
    images.push_back({"8-bit palette", Pattern(61, 17, 8), false, false});
    images.push_back({"8-bit grey", Pattern(61, 17, 8, true), false, true});
    images.push_back({"24-bit", Pattern(61, 17, 24), false, true});
    CxImage rgba = Pattern(61, 17, 24);
    ASSERT_TRUE(rgba.AlphaCreate());
    for (uint32_t y = 0; y < 17; ++y)
        for (uint32_t x = 0; x < 61; ++x)
            rgba.AlphaLine(y)[x] = uint8_t(x * 4);
    images.push_back({"24-bit + alpha", rgba, false, false});

    // 0 asks the codec to choose; the others are libtiff's codes for none, LZW, JPEG, Adobe
    // deflate, PackBits and deflate.
    for (uint32_t code : {0u, 1u, 5u, 7u, 8u, 32773u, 32946u}) {
        for (Image& im : images) {
            SCOPED_TRACE(std::string(im.label) + " compression " + std::to_string(code));
            im.image.SetCodecOption(code, CXIMAGE_FORMAT_TIF);
            im.image.SetJpegQuality(95);
            const QString path = Path(QStringLiteral("c.tif"));
            ASSERT_TRUE(im.image.Save(path, CXIMAGE_FORMAT_TIF));
            const Tags t = ReadTags(path);
            uint16_t want = uint16_t(code);
            // The automatic choice is Group 4 for bilevel images and LZW otherwise. JPEG asked for
            // an image that is neither grey nor plain 24-bit is written as LZW instead.
            if (code == 0)
                want = im.bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
            else if (code == 7 && !im.jpegable)
                want = COMPRESSION_LZW;
            EXPECT_EQ(t.compression, want);
            CxImage back;
            ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_TIF));
            // The depth must survive only for paletted images without alpha.
            if (im.image.GetBpp() <= 8 && !im.image.AlphaIsValid()) {
                EXPECT_EQ(back.GetBpp(), im.image.GetBpp());
            }
            EXPECT_EQ(back.AlphaIsValid(), im.image.AlphaIsValid());
            // JPEG may differ by 12 per channel; every other compression must be exact.
            EXPECT_LE(MaxPixelDifference(im.image, back), want == COMPRESSION_JPEG ? 12 : 0);
        }
    }
}

TEST_F(TiffCodecTest, MultipageEncodeWritesEveryPage)
{
    CxImage a = Pattern(30, 20, 24), b = Pattern(11, 7, 4), c = Pattern(64, 3, 8, true);
    CxImage* pages[] = {&a, &b, &c};
    const QString path = Path(QStringLiteral("multi.tif"));
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "w+b");
    ASSERT_NE(f, nullptr);
    // All three pages, each of its own size and depth, are written into one open stream with one
    // compression.
    ASSERT_TRUE(EncodeTiffPages(f, pages, 3, COMPRESSION_ADOBE_DEFLATE));
    std::fclose(f);
    EXPECT_EQ(ReadTags(path).pages, 3);
    // identify prints one line per page, each naming the format.
    EXPECT_EQ(RunImageMagick(QStringLiteral("identify"), {path}).count(QStringLiteral("TIFF")), 3);
    for (int i = 0; i < 3; ++i) {
        CxImage back;
        back.SetFrame(i);
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_TIF)) << i;
        EXPECT_EQ(back.GetNumFrames(), 3);
        EXPECT_EQ(MaxPixelDifference(*pages[i], back), 0) << i;
        EXPECT_EQ(back.GetBpp(), pages[i]->GetBpp()) << i;
    }
    // "w+b" truncates the file, so the failing calls below start from an empty stream.
    f = std::fopen(QFile::encodeName(path).constData(), "w+b");
    // Zero pages is refused.
    EXPECT_FALSE(EncodeTiffPages(f, pages, 0, 0));
    CxImage empty;
    CxImage* withEmpty[] = {&a, &empty};
    // One page never created makes the whole call fail.
    EXPECT_FALSE(EncodeTiffPages(f, withEmpty, 2, 0));
    std::fclose(f);
}

namespace {

// The tags of a classic TIFF's first directory, in file order.
std::vector<uint16_t> FirstDirectoryTags(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (size < 8)
        return {};
    // The first byte picks the byte order: 'I' little-endian, anything else big-endian.
    const bool intel = d[0] == 'I';
    const auto u16 = [&](size_t at) {
        return intel ? uint16_t(d[at] | d[at + 1] << 8) : uint16_t(d[at] << 8 | d[at + 1]);
    };
    // The first directory's offset is built from two 16-bit halves in file byte order;
    // little-endian bytes 08 00 00 00 give 8.
    const size_t ifd =
        intel ? size_t(u16(4)) | size_t(u16(6)) << 16 : size_t(u16(4)) << 16 | size_t(u16(6));
    if (ifd + 2 > size)
        return {};
    std::vector<uint16_t> tags;
    // The loop stops at the entry count or at the first entry that would run past the file's end.
    for (size_t i = 0, n = u16(ifd); i < n && ifd + 2 + i * 12 + 2 <= size; ++i)
        tags.push_back(u16(ifd + 2 + i * 12));
    return tags;
}

} // namespace

// Pages written as they come: where fewer come than were announced (a page
// of the source could not be read), every page number tells the count made;
// a single page made is written as a file of one page is.
TEST_F(TiffCodecTest, PagesWrittenOneByOneNumberThePagesMade)
{
    CxImage a = Pattern(30, 20, 24), b = Pattern(11, 7, 4), c = Pattern(64, 3, 8, true);
    // Five slots reuse three images, so up to five pages can be added.
    const CxImage* pages[] = {&a, &b, &c, &a, &b};
    const struct {
        int expected, added;
    } cases[] = {{5, 5}, {5, 4}, {3, 2}, {4, 1}, {1, 1}};
    for (const auto& k : cases) {
        const QString path = Path(QStringLiteral("pages.tif"));
        FILE* f = std::fopen(QFile::encodeName(path).constData(), "w+b");
        ASSERT_NE(f, nullptr);
        {
            // The writer lives in its own block, so it is destroyed before the stream is closed.
            TiffPageWriter writer(f, COMPRESSION_LZW, k.expected);
            for (int i = 0; i < k.added; ++i)
                ASSERT_TRUE(writer.Add(*pages[i])) << k.expected << " " << i;
            if (k.added == k.expected) { // no page past those announced
                // Adding past the announced count fails.
                EXPECT_FALSE(writer.Add(a));
            }
            ASSERT_TRUE(writer.Finish());
        }
        std::fclose(f);
        TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
        ASSERT_NE(tif, nullptr);
        int page = 0;
        do {
            uint16_t index = 0, count = 0;
            const bool numbered = TIFFGetField(tif, TIFFTAG_PAGENUMBER, &index, &count) != 0;
            // PAGENUMBER and SUBFILETYPE are written only when more than one page was made, and
            // the count is the number made, not the number announced.
            EXPECT_EQ(numbered, k.added > 1) << k.expected << " " << page;
            if (numbered) {
                EXPECT_EQ(index, page);
                EXPECT_EQ(count, k.added) << k.expected << " " << page;
            }
            uint32_t subfile = 0;
            const bool typed = TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile) != 0;
            EXPECT_EQ(typed, k.added > 1) << k.expected << " " << page;
            if (typed) {
                EXPECT_EQ(subfile, uint32_t(FILETYPE_PAGE));
            }
            CxImage back;
            back.SetFrame(page);
            // Each page is loaded by its frame and must match the image added at that place
            // exactly.
            ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_TIF));
            EXPECT_EQ(MaxPixelDifference(*pages[page], back), 0) << page;
            ++page;
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        EXPECT_EQ(page, k.added);
        if (k.added == 1) { // the same tags as the page saved alone
            CxImage alone = *pages[0];
            alone.SetCodecOption(COMPRESSION_LZW, CXIMAGE_FORMAT_TIF);
            const QString single = Path(QStringLiteral("single.tif"));
            ASSERT_TRUE(alone.Save(single, CXIMAGE_FORMAT_TIF));
            // Tags compared in file order, so a one-page file from the writer must list the same
            // tags as a plain save with the same compression.
            EXPECT_EQ(FirstDirectoryTags(path), FirstDirectoryTags(single)) << k.expected;
            // Keeps two empty lists, for example from files that could not be read, from passing
            // as equal.
            EXPECT_FALSE(FirstDirectoryTags(single).empty());
        }
    }
    // Nothing added is no file.
    FILE* f = std::fopen(QFile::encodeName(Path(QStringLiteral("none.tif"))).constData(), "w+b");
    ASSERT_NE(f, nullptr);
    {
        // No compression and two pages announced; finishing with nothing added must fail.
        TiffPageWriter writer(f, 0, 2);
        EXPECT_FALSE(writer.Finish());
    }
    std::fclose(f);
}

TEST_F(TiffCodecTest, ResolutionIsWrittenAndRead)
{
    struct Case {
        int32_t x, y, wantX, wantY;
    };
    // Non-positive values (0 and -3) are both written and read back as 96.
    for (const Case c : {Case{300, 200, 300, 200}, Case{0, -3, 96, 96}}) {
        CxImage img = Pattern(8, 8, 24);
        img.SetXDPI(c.x);
        img.SetYDPI(c.y);
        const QString path = Path(QStringLiteral("dpi.tif"));
        ASSERT_TRUE(img.Save(path, CXIMAGE_FORMAT_TIF));
        const Tags t = ReadTags(path);
        EXPECT_EQ(t.unit, RESUNIT_INCH);
        EXPECT_FLOAT_EQ(t.xres, float(c.wantX));
        CxImage back;
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_TIF));
        EXPECT_EQ(back.GetXDPI(), c.wantX);
        EXPECT_EQ(back.GetYDPI(), c.wantY);
    }
    // Centimetres are turned into inches.
    const QString cm = Path(QStringLiteral("cm.tif"));
    TIFF* tif = TIFFOpen(QFile::encodeName(cm).constData(), "w");
    ASSERT_NE(tif, nullptr);
    // A 4 x 1 min-is-black 8-bit page whose resolution is given per centimetre.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 50.0f);
    uint8_t row[4] = {0, 80, 160, 240};
    TIFFWriteScanline(tif, row, 0, 0);
    TIFFClose(tif);
    CxImage back;
    ASSERT_TRUE(back.Load(cm, CXIMAGE_FORMAT_TIF));
    // 100 per cm * 2.54 = 254 per inch, and 50 per cm gives 127.
    EXPECT_EQ(back.GetXDPI(), 254);
    EXPECT_EQ(back.GetYDPI(), 127);
    EXPECT_EQ(back.GetBpp(), 8u);
    // Min-is-black grey loads as 8 bits whose index equals the stored sample.
    EXPECT_EQ(back.ScanLine(0)[2], 160);
}

TEST_F(TiffCodecTest, BrokenInputFailsCleanly)
{
    const QByteArray good = ReadAll(kFixtures + "/tiff/rgb-3c-8b.tiff");
    ASSERT_GT(good.size(), 1000);
    // A minimal little-endian file whose only page is 100000 x 100000.
    QByteArray huge("II*\0\x08\0\0\0", 8);
    // Little-endian: low byte then high byte.
    const auto put16 = [&](uint16_t v) { huge.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto put32 = [&](uint32_t v) {
        put16(uint16_t(v));
        put16(uint16_t(v >> 16));
    };
    put16(6);
    // Width and length as LONG, bits and photometric as SHORT, one strip at offset 8 of one byte.
    // put32 on little-endian leaves each SHORT in the first two bytes of its field.
    const uint16_t tags[6][2] = {{256, 4}, {257, 4}, {258, 3}, {262, 3}, {273, 4}, {279, 4}};
    const uint32_t values[6] = {100000, 100000, 8, 1, 8, 1};
    for (int i = 0; i < 6; ++i) {
        put16(tags[i][0]);
        put16(tags[i][1]);
        put32(1);
        put32(values[i]);
    }
    // No next directory.
    put32(0);
    // Empty input, a bare header, a header with its offset and nothing after it, a file cut to a
    // third, a big-endian header whose directory offset is beyond any file, and the huge page.
    const QByteArray cases[] = {QByteArray(),
                                good.left(4),
                                good.left(8),
                                good.left(good.size() / 3),
                                QByteArray("MM\0*\xFF\xFF\xFF\xFF", 8),
                                huge};
    for (const QByteArray& bytes : cases) {
        CxImage img;
        // Starting from a valid image shows that a failed decode leaves it invalid instead of
        // keeping the old picture.
        EXPECT_TRUE(img.Create(2, 2, 24));
        EXPECT_FALSE(DecodeBytes(bytes, img, CXIMAGE_FORMAT_TIF)) << bytes.size();
        EXPECT_FALSE(img.IsValid());
    }
}

TEST_F(TiffCodecTest, MisnamedFilesLoadThroughDetection)
{
    CxImage img;
    // The format named is only a hint: the content is detected, and GetType reports what was
    // found.
    ASSERT_TRUE(img.Load(kFixtures + "/tiff/hopper_lzw.tif", CXIMAGE_FORMAT_JPG));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_TIF));
    ASSERT_TRUE(img.Load(kFixtures + "/gif/hopper.gif", CXIMAGE_FORMAT_TIF));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_GIF));
}

// Black and white or grey with white at 0 (fax and scanner files, palettes
// that list white first) load as the grey ramp, so they are written back as
// what they are: Group 4 for black and white, grey rather than a palette,
// and one component as JPEG.
TEST_F(TiffCodecTest, MinIsWhiteLoadsAsBilevelOrGrey)
{
    const struct {
        const char* label;
        uint16_t bps, photometric, compression;
        std::vector<uint16_t> colormap;
        // The compression and photometric a save with the automatic choice must write.
        uint16_t wantCompression, wantPhotometric;
    } cases[] = {
        {"min-is-white Group 4",
         1,
         PHOTOMETRIC_MINISWHITE,
         COMPRESSION_CCITTFAX4,
         {},
         COMPRESSION_CCITTFAX4,
         PHOTOMETRIC_MINISWHITE},
        {"min-is-white uncompressed",
         1,
         PHOTOMETRIC_MINISWHITE,
         COMPRESSION_NONE,
         {},
         COMPRESSION_CCITTFAX4,
         PHOTOMETRIC_MINISWHITE},
        {"palette white, black",
         1,
         PHOTOMETRIC_PALETTE,
         COMPRESSION_LZW,
         {65535, 0, 65535, 0, 65535, 0},
         COMPRESSION_CCITTFAX4,
         PHOTOMETRIC_MINISWHITE},
        {"min-is-white 4-bit",
         4,
         PHOTOMETRIC_MINISWHITE,
         COMPRESSION_LZW,
         {},
         COMPRESSION_LZW,
         PHOTOMETRIC_MINISBLACK},
        {"min-is-white 8-bit",
         8,
         PHOTOMETRIC_MINISWHITE,
         COMPRESSION_LZW,
         {},
         COMPRESSION_LZW,
         PHOTOMETRIC_MINISBLACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString source = Path(QStringLiteral("source.tif"));
        // Fields in RawPage order: width, height, bps, photometric, compression, rows, colour map.
        ASSERT_TRUE(WriteRawTiff(source, {61, 17, c.bps, c.photometric, c.compression,
                                          PackedPattern(61, 17, c.bps), c.colormap}));
        CxImage img;
        ASSERT_TRUE(img.Load(source, CXIMAGE_FORMAT_TIF));
        // The loaded depth equals the stored bits: 1, 4 or 8.
        EXPECT_EQ(img.GetBpp(), c.bps);
        EXPECT_TRUE(img.IsGrayScale());
        // libtiff as the reference: ImageMagick reads 4-bit min-is-white as min-is-black.
        ExpectPixelsMatch(img, ReadWithLibtiff(source), 0, AlphaCheck::ColourOnly, "source");

        const QString tiff = Path(QStringLiteral("auto.tif"));
        // 0 makes the codec choose the compression, which the case's wanted values then check.
        img.SetCodecOption(0, CXIMAGE_FORMAT_TIF);
        ASSERT_TRUE(img.Save(tiff, CXIMAGE_FORMAT_TIF));
        const Tags t = ReadTags(tiff);
        EXPECT_EQ(t.compression, c.wantCompression);
        EXPECT_EQ(t.photometric, c.wantPhotometric);
        // The bits a sample are kept when written back.
        EXPECT_EQ(t.bps, c.bps);
        ExpectPixelsMatch(img, ReadWithLibtiff(tiff), 0, AlphaCheck::ColourOnly, "written");

        const QString jpeg = Path(QStringLiteral("out.jpg"));
        ASSERT_TRUE(img.Save(jpeg, CXIMAGE_FORMAT_JPG));
        // JPEG written from the grey image has a single grey channel.
        EXPECT_EQ(IdentifyFormat(jpeg, QStringLiteral("%[channels]")), QStringLiteral("gray"));
    }
}

// The Orientation tag is applied on reading, on every way a page is read
// (palette and grey indices, 8-bit RGB, libtiff's RGBA reader for 16 bits);
// a turn by a quarter exchanges the resolutions too.
TEST_F(TiffCodecTest, OrientationIsAppliedOnReading)
{
    const uint32_t w = 11, h = 4;
    // Six bytes a pixel fills 16-bit RGB; smaller layouts take a prefix through first().
    std::vector<uint8_t> bytes(size_t(w) * h * 6);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = uint8_t(k * 37 + 11);
    const auto first = [&](size_t n) {
        return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
    };
    const struct {
        const char* label;
        RawPage page;
    } layouts[] = {
        {"black and white",
         {w, h, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4, PackedPattern(w, h, 1), {}}},
        {"8-bit grey", {w, h, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, first(w * h), {}}},
        {"8-bit RGB", {w, h, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, first(w * h * 3), {}}},
        {"16-bit RGB", {w, h, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, bytes, {}}},
    };
    for (const auto& layout : layouts) {
        const QString path = Path(QStringLiteral("o.tif"));
        // Orientation 1 gives the reference layout that every turned load is checked against.
        ASSERT_TRUE(WriteRawTiff(path, layout.page, 1));
        CxImage stored; // orientation 1: as stored
        ASSERT_TRUE(stored.Load(path, CXIMAGE_FORMAT_TIF));
        for (uint16_t n = 1; n <= 8; ++n) {
            SCOPED_TRACE(std::string(layout.label) + " orientation " + std::to_string(n));
            // Resolutions 100 and 200 differ, so an exchange is visible.
            ASSERT_TRUE(WriteRawTiff(path, layout.page, n, 100, 200));
            CxImage img;
            ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_TIF));
            // Orientations 5 to 8 exchange the axes: width and height, and the two resolutions,
            // swap.
            const bool turned = n >= 5;
            ASSERT_EQ(img.GetWidth(), turned ? h : w);
            ASSERT_EQ(img.GetHeight(), turned ? w : h);
            EXPECT_EQ(img.GetBpp(), stored.GetBpp());
            EXPECT_EQ(img.GetXDPI(), turned ? 200 : 100);
            EXPECT_EQ(img.GetYDPI(), turned ? 100 : 200);
            // Where each shown pixel (row r, column c) was stored (row i, column j).
            for (uint32_t r = 0; r < img.GetHeight(); ++r)
                for (uint32_t c = 0; c < img.GetWidth(); ++c) {
                    // Stored row and column for each shown pixel. For n = 6 with h = 4, shown (0,
                    // 0) comes from stored row 3, column 0.
                    const uint32_t i = n == 1 || n == 2   ? r
                                       : n == 3 || n == 4 ? h - 1 - r
                                       : n == 5 || n == 8 ? c
                                                          : h - 1 - c;
                    const uint32_t j = n == 1 || n == 4   ? c
                                       : n == 2 || n == 3 ? w - 1 - c
                                       : n == 5 || n == 6 ? r
                                                          : w - 1 - r;
                    // PixelColorTop takes the column first, so the stored pixel is looked up as
                    // (j, i).
                    const RGBQUAD want = stored.PixelColorTop(j, i), got = img.PixelColorTop(c, r);
                    ASSERT_EQ(got.rgbRed, want.rgbRed) << r << "," << c;
                    ASSERT_EQ(got.rgbGreen, want.rgbGreen) << r << "," << c;
                    ASSERT_EQ(got.rgbBlue, want.rgbBlue) << r << "," << c;
                }
        }
    }

    // A fax page stored on its side, as ImageMagick shows it turned upright.
    const QString fax = kFixtures + "/tiff/g4_orientation_6.tif";
    CxImage upright;
    ASSERT_TRUE(upright.Load(fax, CXIMAGE_FORMAT_TIF));
    RgbaPixels reference;
    reference.width = upright.GetWidth();
    reference.height = upright.GetHeight();
    // ImageMagick turns the page upright with -auto-orient; its RGBA bytes become the reference in
    // the loaded image's dimensions.
    const QByteArray rgba = DecodeWithImageMagick({fax}, dir.path(), {"-auto-orient"})[0];
    // The reference must have exactly the loaded image's dimensions before pixels are compared.
    ASSERT_EQ(size_t(rgba.size()), size_t(reference.width) * reference.height * 4);
    reference.rgba.assign(rgba.begin(), rgba.end());
    ExpectPixelsMatch(upright, reference, 0, AlphaCheck::ColourOnly, "g4_orientation_6.tif");
}

} // namespace

/*
 * Writes TIFFs of chosen shapes with libtiff, or builds one byte by byte, and checks CxImage's
 * decode estimate against a real decode of the same file. The estimate comes from the whole file
 * held in memory and read through a bounds-checked callback. The real figure comes from HeldWhile,
 * which runs the load in a child process, so each measurement starts from a fresh heap. The first
 * test needs the estimate to stay within 4 MiB above the held memory and below twice that memory
 * plus 4 MiB. The second test checks that repeated ImageWidth and ImageLength entries give the
 * same width to libtiff and CxImage, and that the estimate uses that width.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <QByteArray>
#include <QFile>

#include "engine/kit/page_reader.h"
#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/little_endian.h"
#include "support/resident_peak.h"

// The estimate of a TIFF's decode against the memory the decode really holds,
// measured in a child process: its peak resident size over its size before.

namespace {

// Used for the 4 MiB slack and for the MiB figures in the failure messages.
constexpr uint64_t kMiB = uint64_t(1) << 20;

// The peak resident bytes `load` adds, run in a child; 0 when it failed.
uint64_t HeldWhile(const std::function<bool()>& load)
{
    const std::optional<ResidentPeak> peak = PeakWhile(load);
    // Callers assert that the result is above zero, so a missing peak or one not marked done fails
    // the case instead of passing the bounds trivially.
    return peak && peak->done ? peak->bytes : 0;
}

// Cases fill these fields by position in declaration order, so reordering the fields silently
// changes every case. The defaults give one 8-bit grey, Deflate, top-left page in a single strip.
struct Shape {
    uint32_t width, height;
    uint16_t bps = 8, spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    uint32_t rowsPerStrip = 0; // 0: the whole page in one strip
    uint32_t tile = 0;         // a tile side, or 0 for strips
    uint16_t orientation = ORIENTATION_TOPLEFT;
    // WriteTiff writes this many identical directories.
    int pages = 1;
};

// Pages of a gentle ramp, written by libtiff.
bool WriteTiff(const QString& path, const Shape& s)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    bool ok = true;
    // The loop stops at the first write that fails, but the file is still closed and false is
    // returned.
    for (int page = 0; page < s.pages && ok; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bps);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.spp);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
        // Marks the last sample as unassociated alpha, so 4 samples read as RGB with alpha and 2
        // as grey with alpha.
        if (s.spp == 4 || s.spp == 2) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        // Only multiples of 8 are used here, so 16 bits give 2 bytes a sample.
        const size_t sampleBytes = s.bps / 8;
        if (s.tile) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
            // One buffer the size libtiff reports for a tile is written to every tile, edge tiles
            // included. Its bytes step every 4096, so the content is not constant.
            std::vector<uint8_t> tile(size_t(TIFFTileSize(tif)));
            for (size_t i = 0; i < tile.size(); ++i)
                tile[i] = uint8_t(i / 4096);
            for (uint32_t t = 0; t < TIFFNumberOfTiles(tif) && ok; ++t)
                ok = TIFFWriteEncodedTile(tif, t, tile.data(), tmsize_t(tile.size())) >= 0;
        } else {
            // Zero means one strip for the whole page, for example 3000 rows in one strip.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip ? s.rowsPerStrip : s.height);
            std::vector<uint8_t> row(size_t(s.width) * s.spp * sampleBytes);
            for (uint32_t y = 0; y < s.height && ok; ++y) {
                // Each row is one value that steps every 64 rows. For 4000 rows the value reaches
                // 62, well within a byte.
                std::memset(row.data(), int(y / 64), row.size());
                ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
            }
        }
        // Ends the current page so the next pass starts a new directory.
        ok = ok && TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return ok;
}

// A grey page whose directory gives ImageWidth and ImageLength twice: first
// `first` a side, then `second`. Its one Deflate strip holds first x first samples.
QByteArray RepeatedSides(uint32_t first, uint32_t second)
{
    // The strip holds first × first bytes. For (3000, 1) that is 9,000,000 bytes, which matches
    // the first sides and not the second.
    std::vector<uint8_t> samples(size_t(first) * first, 0x40);
    uLongf packedSize = compressBound(uLong(samples.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, samples.data(), uLong(samples.size()), 9);
    // Standard TIFF tags in ascending order, with 256 and 257 each given twice. Type 3 is SHORT
    // and type 4 is LONG. 259 = 8 selects Deflate, 262 = 1 is min-is-black, and 279 is the packed
    // size set by compress2.
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {
        {256, 4, first},
        {256, 4, second},
        {257, 4, first},
        {257, 4, second},
        {258, 3, 8},
        {259, 3, 8},
        {262, 3, 1},
        {273, 4, 0 /* below */},
        {277, 3, 1},
        {278, 4, first},
        {279, 4, uint32_t(packedSize)},
    };
    const uint32_t count = sizeof entries / sizeof entries[0];
    // The strip starts right after the directory: 8 header bytes + 2 for the count + 12 per entry
    // + 4 for the next-directory offset. With 11 entries that is 146.
    const uint32_t stripAt = 8 + 2 + count * 12 + 4;
    // Little-endian magic 42, followed by the first directory at offset 8.
    QByteArray file("II*\0", 4);
    Put32(file, 8);
    Put16(file, uint16_t(count));
    for (const auto& e : entries) {
        Put16(file, e.tag);
        Put16(file, e.type);
        // Each entry has a count of 1, so its value fits in the 4-byte field itself.
        Put32(file, 1);
        const uint32_t value = e.tag == 273 ? stripAt : e.value;
        // SHORT values sit in the first two bytes of the field, padded with two zero bytes.
        if (e.type == 3) {
            Put16(file, uint16_t(value));
            Put16(file, 0);
        } else {
            Put32(file, value);
        }
    }
    // A next-directory offset of 0 ends the chain after one page.
    Put32(file, 0);
    return file + QByteArray(reinterpret_cast<const char*>(packed.data()), qsizetype(packedSize));
}

// Returns nullopt when the file cannot be opened; otherwise it passes on whatever
// EstimateDecodeBytes returns. everyPage asks for an estimate that covers reading every page.
std::optional<uint64_t> Estimate(const QString& path, bool everyPage)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    const ReadFileAt read = [&bytes](uint64_t offset, uint8_t* out, size_t n) {
        // Checking offset against the size first means offset + n is never computed, so it cannot
        // overflow. A read of zero bytes at the very end still succeeds.
        if (offset > uint64_t(bytes.size()) || n > uint64_t(bytes.size()) - offset)
            return false;
        std::memcpy(out, bytes.constData() + offset, n);
        return true;
    };
    return CxImage::EstimateDecodeBytes(read, uint64_t(bytes.size()), CXIMAGE_FORMAT_TIF,
                                        everyPage);
}

// Every page loaded one after another, each let go before the next, as a
// conversion to TIFF reads them.
bool LoadEveryPage(const QString& path)
{
    CxPageReader reader;
    if (!reader.Open(path))
        return false;
    // Starts at 1 and is replaced after each load by the page's own frame count, so the first load
    // reveals how many pages there are.
    int32_t count = 1;
    for (int32_t i = 0; i < count; ++i) {
        CxImage page;
        page.SetFrame(i);
        if (!reader.Load(page, CXIMAGE_FORMAT_TIF))
            return false;
        count = page.GetNumFrames();
    }
    return true;
}

class TiffMemoryTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // Null handlers silence libtiff's messages during these tests.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }
};

} // namespace

TEST_F(TiffMemoryTest, TheEstimateCoversWhatTheDecodeHolds)
{
    if (!kResidentSizeIsTheHeap)
        GTEST_SKIP() << "the sanitizer's allocator decides the resident size";
    // Allocator and page granularity beside the figures.
    constexpr uint64_t kSlack = 4 * kMiB;
    // everyPage is set only for the 12-page case. That case is estimated for all pages and loaded
    // page by page through LoadEveryPage.
    const struct {
        const char* name;
        Shape shape;
        bool everyPage = false;
    } cases[] = {
        {"rgba, one strip", {3000, 3000, 8, 4, PHOTOMETRIC_RGB}},
        {"rgb, strips of 8 rows", {3000, 3000, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 8}},
        {"16-bit rgb, one strip", {2000, 2000, 16, 3, PHOTOMETRIC_RGB}},
        {"16-bit grey, one strip", {3000, 3000, 16, 1}},
        {"grey, one strip", {4000, 4000, 8, 1}},
        {"grey, uncompressed, one strip",
         {3000, 3000, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE}},
        {"rgb, tiles", {3000, 3000, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 0, 256}},
        {"16-bit rgba, tiles",
         {2000, 2000, 16, 4, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 0, 512}},
        {"rgb turned",
         {3000, 2000, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 16, 0, ORIENTATION_RIGHTTOP}},
        {"pages, one after another",
         {1000, 1000, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, 0, 0, ORIENTATION_TOPLEFT, 12},
         true},
    };
    for (const auto& c : cases) {
        const QString path = Path(QString::fromUtf8(c.name) + ".tif");
        ASSERT_TRUE(WriteTiff(path, c.shape)) << c.name;
        const std::optional<uint64_t> estimate = Estimate(path, c.everyPage);
        ASSERT_TRUE(estimate.has_value()) << c.name;
        const uint64_t held =
            c.everyPage ? HeldWhile([&] { return LoadEveryPage(path); }) : HeldWhile([&] {
                CxImage image;
                return image.Load(path, CXIMAGE_FORMAT_TIF);
            });
        ASSERT_GT(held, 0u) << c.name;
        // Bounds on both sides: for example, if the decode holds 40 MiB, the estimate must lie
        // between 36 and 84 MiB.
        EXPECT_LE(held, *estimate + kSlack)
            << c.name << ": held " << held / kMiB << " MiB, estimated " << *estimate / kMiB;
        EXPECT_LE(*estimate, 2 * held + kSlack)
            << c.name << ": held " << held / kMiB << " MiB, estimated " << *estimate / kMiB;
    }
}

TEST_F(TiffMemoryTest, RepeatedSidesAreReadAsLibtiffReadsThem)
{
    // libtiff takes the first of two ImageWidth (and ImageLength) entries.
    const QByteArray file = RepeatedSides(3000, 1);
    const QString path = Path("repeated.tif");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(file), file.size());
    f.close();

    // libtiff itself decides which entry wins, which is the reference CxImage must follow.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFClose(tif);
    EXPECT_EQ(width, 3000u);

    CxImage image;
    ASSERT_TRUE(image.Load(path, CXIMAGE_FORMAT_TIF));
    EXPECT_EQ(image.GetWidth(), 3000u);
    const std::optional<uint64_t> estimate = Estimate(path, false);
    ASSERT_TRUE(estimate.has_value());
    // 3000 × 3000 × 2 = 18,000,000 bytes: the 9,000,000-byte page plus its 9,000,000-byte strip.
    // An estimate built from the 1 × 1 sides would fall far short.
    EXPECT_GE(*estimate, uint64_t(3000) * 3000 * 2); // the page and its strip
    // On sanitizer builds the test stops here, before measuring.
    if (!kResidentSizeIsTheHeap)
        return;
    const uint64_t held = HeldWhile([&] {
        CxImage loaded;
        return loaded.Load(path, CXIMAGE_FORMAT_TIF);
    });
    ASSERT_GT(held, 0u);
    // Only the upper bound is checked, since this file is not one of the calibrated shapes.
    EXPECT_GE(*estimate + 4 * kMiB, held);
}

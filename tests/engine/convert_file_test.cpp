/*
 * Drives ConvertFile, and the lower-level LoadForConversion and ProcessImage, end to end on real
 * files, checking the results with ImageMagick, libtiff and byte comparisons. A fixture gives each
 * test default options, a temporary folder and a BatchTestHost whose format field picks the output
 * format; one large camera-like JPEG is made per suite for the tests that need a big input.
 * Options are changed only under OptionsLock and snapshotted before direct calls. The cases cover
 * multipage TIFF pages and memory, reduced JPEG decoding, unreadable inputs, unwritable outputs
 * and a full disk simulated in a forked child.
 */
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <vector>

#include <QTemporaryDir>

#include "engine/batch_test_host.h"
#include "engine/convert_file.h"
#include "engine/kit/codecs/tiff_codec.h"
#include "engine/kit/ximage.h"
#include "support/camera_jpeg.h"
#include "support/imagemagick.h"
#include "support/resident_peak.h"

namespace {

const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);
// Format texts as the host hands them to the converter; kOriginal keeps the source's own format,
// so a TIFF source is written as TIFF again.
const QString kTif = QStringLiteral("TIF (*.tif) TIFF Bitmap");
const QString kJpg = QStringLiteral("JPG (*.jpg) JPEG Bitmap");
const QString kBmp = QStringLiteral("BMP (*.bmp) Windows Bitmap");
const QString kOriginal = QStringLiteral("Use the original format");

class ConvertFileTest : public ::testing::Test {
protected:
    // A busy 3264 x 2448 camera-like JPEG, made once for the suite.
    static void SetUpTestSuite()
    {
        // Held through a static pointer so the folder outlives each test and is removed only in
        // TearDownTestSuite.
        made = new QTemporaryDir;
        ASSERT_TRUE(
            MakeCameraJpeg(LargeJpeg(), {.width = 3264, .height = 2448, .picture = kBusyPicture}));
    }
    static void TearDownTestSuite()
    {
        delete made;
        made = nullptr;
    }
    static QString LargeJpeg() { return made->filePath(QStringLiteral("large.jpg")); }
    static inline QTemporaryDir* made = nullptr;

    // Destroyed in reverse order, so the options are reset once more after the host and folder are
    // gone.
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    BatchTestHost host;

    // Sets both sides and both percent flags together under the options lock, since conversions
    // read the shared record; with percent true, 50 halves each side.
    static void SetSize(int32_t w, int32_t h, bool percent)
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nWidth = w;
        theOptions.m_nHeight = h;
        theOptions.m_bWidthPercent = percent;
        theOptions.m_bHeightPercent = percent;
    }

    // Three pages of different sizes and colours.
    QString MakeThreePageTiff(const QString& name)
    {
        // RGBQUAD fields run blue, green, red, so the pages are a red 40 x 30, a green 60 x 20 and
        // a blue 20 x 20.
        const uint32_t sizes[3][2] = {{40, 30}, {60, 20}, {20, 20}};
        const RGBQUAD colours[3] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
        CxImage pages[3];
        CxImage* pointers[3];
        for (int i = 0; i < 3; ++i) {
            // EXPECT rather than ASSERT, since ASSERT macros only compile in functions returning
            // void.
            EXPECT_TRUE(pages[i].Create(sizes[i][0], sizes[i][1], 24));
            for (uint32_t y = 0; y < sizes[i][1]; ++y)
                for (uint32_t x = 0; x < sizes[i][0]; ++x) {
                    uint8_t* p = pages[i].ScanLine(y) + 3 * x;
                    p[0] = colours[i].rgbBlue;
                    p[1] = colours[i].rgbGreen;
                    p[2] = colours[i].rgbRed;
                }
            pointers[i] = &pages[i];
        }
        const QString path = dir.filePath(name);
        std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "w+b");
        EXPECT_TRUE(f);
        // Compression 1 is libtiff's COMPRESSION_NONE, so pages are stored uncompressed.
        EXPECT_TRUE(EncodeTiffPages(f, pointers, 3, 1));
        std::fclose(f);
        return path;
    }

    static QStringList PageSizes(const QString& path)
    {
        // identify prints one "w h" line per page; SkipEmptyParts drops the empty piece after the
        // last newline.
        return RunImageMagick("identify", {"-format", "%w %h\n", path})
            .split(u'\n', Qt::SkipEmptyParts);
    }
};

uint32_t Read(const QByteArray& b, qsizetype at, int bytes, bool little)
{
    // Assembles an unsigned value from `bytes` bytes in either byte order: for big-endian {0x01,
    // 0x02}, step 0 reads the second byte (0x02) and step 1 shifts the first up by 8, giving
    // 0x0102.
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint32_t byte = uint8_t(b[at + (little ? i : bytes - 1 - i)]);
        v |= byte << (8 * i);
    }
    return v;
}

// Gives page `page` of a classic TIFF a Compression value no reader knows.
bool BreakPage(QByteArray& b, int page)
{
    // A classic TIFF begins with "II" for little-endian or "MM" for big-endian, and bytes 4 to 7
    // hold the first directory's offset.
    const bool little = b.startsWith("II");
    qsizetype ifd = Read(b, 4, 4, little);
    for (int i = 0; i < page && ifd > 0; ++i)
        ifd = Read(b, ifd + 2 + 12 * qsizetype(Read(b, ifd, 2, little)), 4, little);
    if (ifd <= 0 || ifd + 2 > b.size())
        return false;
    const uint32_t entries = Read(b, ifd, 2, little);
    for (uint32_t e = 0; e < entries; ++e) {
        const qsizetype at = ifd + 2 + 12 * qsizetype(e);
        if (Read(b, at, 2, little) == 259) { // Compression, SHORT, value in place
            // An entry holds tag, type, count and a 4-byte value field at offset 8; a SHORT sits
            // in the first two bytes of that field, written here in the file's own byte order so
            // both orders read back as the same number.
            b[at + 8] = char(little ? 0x60 : 0xEA);
            b[at + 9] = char(little ? 0xEA : 0x60);
            return true;
        }
    }
    return false;
}

TEST_F(ConvertFileTest, MultipageTiffKeepsEveryProcessedPage)
{
    const QString source = MakeThreePageTiff("three.tif");
    ASSERT_EQ(PageSizes(source), QStringList({"40 30", "60 20", "20 20"}));
    // At 50% each page halves: 40 x 30 becomes 20 x 15, 60 x 20 becomes 30 x 10 and 20 x 20
    // becomes 10 x 10.
    SetSize(50, 50, true);
    for (const QString& format : {kTif, kOriginal}) {
        host.format = format;
        const QString output = dir.filePath("out.tif");
        ASSERT_EQ(ConvertFile(host, source, output).result, ConvertResult::Written);
        // The colour check then prints each page's pixel at (5, 5) as red, green and blue values
        // from 0 to 255 run together, one space-separated group per page.
        EXPECT_EQ(PageSizes(output), QStringList({"20 15", "30 10", "10 10"}));
        // Each page keeps its own colour (red, green, blue).
        EXPECT_EQ(RunImageMagick("identify", {"-format",
                                              "%[fx:int(255*p{5,5}.r)]"
                                              "%[fx:int(255*p{5,5}.g)]"
                                              "%[fx:int(255*p{5,5}.b)] ",
                                              output}),
                  "25500 02550 00255 ");
        // Removed so the next format starts with no output file in place.
        QFile::remove(output);
    }
    // Written as JPEG: the first page only.
    host.format = kJpg;
    const QString jpeg = dir.filePath("out.jpg");
    ASSERT_EQ(ConvertFile(host, source, jpeg).result, ConvertResult::Written);
    // A JPEG holds one page, so only the first page's halved size, 20 x 15, remains.
    EXPECT_EQ(PageSizes(jpeg), QStringList({"20 15"}));
}

// Every page is placed on a canvas of exactly the size asked for, whether it
// takes margins only or is fitted first.
TEST_F(ConvertFileTest, EveryPageTakesTheWholeCanvas)
{
    const QString source = MakeThreePageTiff("three.tif");
    // At 100% the pages keep their sizes: 40 x 30 fits inside 45 x 33 and gets margins, while 60 x
    // 20 is wider than the canvas and is fitted first.
    SetSize(100, 100, true);
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_bUseCanvas = true;
        theOptions.m_nCanvasWidth = 45;
        theOptions.m_nCanvasHeight = 33;
    }
    host.format = kTif;
    const QString output = dir.filePath("out.tif");
    ASSERT_EQ(ConvertFile(host, source, output).result, ConvertResult::Written);
    EXPECT_EQ(PageSizes(output), QStringList({"45 33", "45 33", "45 33"}));
}

TEST_F(ConvertFileTest, MultipageTiffLeavesOutAPageThatCannotBeRead)
{
    QByteArray bytes = FileBytes(MakeThreePageTiff("three.tif"));
    // Page 1 is the second, green 60 x 20 page; with default 100% sizes the other two come out
    // unchanged.
    ASSERT_TRUE(BreakPage(bytes, 1));
    const QString source = dir.filePath("broken.tif");
    ASSERT_TRUE(WriteBytes(source, bytes));
    host.format = kTif;
    const QString output = dir.filePath("out.tif");
    ASSERT_EQ(ConvertFile(host, source, output).result, ConvertResult::Written);
    EXPECT_EQ(PageSizes(output), QStringList({"40 30", "20 20"}));
    // Each page's number counts the pages written, not those of the source.
    TIFF* tif = TIFFOpen(QFile::encodeName(output).constData(), "r");
    ASSERT_NE(tif, nullptr);
    // PAGENUMBER carries two values, the page's index and the total count, which must read 0/2 and
    // 1/2.
    for (uint16_t page = 0; page < 2; ++page) {
        uint16_t index = 0, count = 0;
        ASSERT_TRUE(TIFFSetDirectory(tif, page));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_PAGENUMBER, &index, &count));
        EXPECT_EQ(index, page);
        EXPECT_EQ(count, 2);
    }
    TIFFClose(tif);
}

// Each page is written as soon as it is made: enlarged pages are held one at
// a time, not all until the file is written.
TEST_F(ConvertFileTest, MultipageTiffHoldsOneProcessedPageAtATime)
{
    if (!kResidentSizeIsTheHeap)
        GTEST_SKIP() << "the sanitizer's allocator decides the resident size";
    constexpr int kPages = 16;
    constexpr uint32_t kSide = 600;
    CxImage page;
    ASSERT_TRUE(page.Create(kSide, kSide, 24));
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            uint8_t* p = page.ScanLine(y) + 3 * x;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x + y);
        }
    std::vector<CxImage*> pointers(kPages, &page);
    const QString source = dir.filePath("pages.tif");
    std::FILE* f = std::fopen(QFile::encodeName(source).constData(), "w+b");
    ASSERT_TRUE(f);
    // The same pixels are written 16 times; LZW keeps the source file small compared with the
    // pages it decodes to.
    ASSERT_TRUE(EncodeTiffPages(f, pointers.data(), kPages, COMPRESSION_LZW));
    ASSERT_EQ(std::fclose(f), 0);
    // Freed before measuring so only memory taken during the conversion counts toward the peak.
    page.Destroy();

    // At 200% each 600 x 600 page becomes 1200 x 1200.
    SetSize(200, 200, true);
    host.format = kTif;
    const QString output = dir.filePath("out.tif");
    const std::optional<ResidentPeak> peak = PeakWhile(
        [&] { return ConvertFile(host, source, output).result == ConvertResult::Written; });
    ASSERT_TRUE(peak.has_value());
    // A peak is trusted only when one was measured and `done` is set.
    ASSERT_TRUE(peak->done);
    EXPECT_EQ(PageSizes(output).size(), kPages);
    EXPECT_EQ(PageSizes(output).front(), QStringLiteral("1200 1200"));
    // An enlarged page is 4.1 MiB; held all together they were 66 MiB.
    const uint64_t enlarged = uint64_t(2 * kSide) * (2 * kSide) * 3;
    EXPECT_LT(peak->bytes, 4 * enlarged) << peak->bytes / 1024 << " KiB held";
}

TEST_F(ConvertFileTest, OwnFolderMultipageTiffReadsEveryPageBeforeReplacing)
{
    const QString source = MakeThreePageTiff("own.tif");
    SetSize(50, 50, true);
    host.format = kOriginal;
    // Source and output are one path, so every page has to be read before the file is replaced.
    ASSERT_EQ(ConvertFile(host, source, source).result, ConvertResult::Written);
    EXPECT_EQ(PageSizes(source), QStringList({"20 15", "30 10", "10 10"}));
}

TEST_F(ConvertFileTest, GifAsJpegIsLaidOnWhiteWithTheChosenQuality)
{
    // The fixture is a 200 x 150 GIF with transparent areas.
    const QString source = kFixtures + "/gif/transparent.gif";
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nJpegQuality = 30;
    }
    const QString output = dir.filePath("t.jpg");
    ASSERT_EQ(ConvertFile(host, source, output).result, ConvertResult::Written);
    // %Q reports the JPEG quality the file was saved with, which must match the 30 set above.
    EXPECT_EQ(IdentifyFormat(output, "%m %w %h %Q"), "JPEG 200 150 30");

    RgbaPixels in, out;
    ASSERT_TRUE(ReadWithImageMagick(source, &in));
    ASSERT_TRUE(ReadWithImageMagick(output, &out));
    int transparent = 0, white = 0;
    // Away from edges, where the JPEG's blocks smear the neighbouring colours.
    for (uint32_t y = 2; y + 2 < in.height; ++y)
        for (uint32_t x = 2; x + 2 < in.width; ++x) {
            // A pixel counts only if it and every pixel within two steps of it have alpha 0.
            bool inner = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    inner = inner && in.at(x + dx, y + dy)[3] == 0;
            if (!inner)
                continue;
            ++transparent;
            const uint8_t* p = out.at(x, y);
            // Each channel above 215 counts as white, leaving room for error at quality 30.
            white += p[0] > 215 && p[1] > 215 && p[2] > 215;
        }
    // At least 100 such pixels are required so the 95% share does not rest on a handful.
    ASSERT_GT(transparent, 100);
    EXPECT_GT(white, transparent * 95 / 100);
}

// Peak signal-to-noise ratio of two images of one size and depth, in dB.
double Psnr(const CxImage& a, const CxImage& b)
{
    double se = 0;
    // n is the bytes of pixel data per row, so the error is averaged per channel byte and row
    // padding is left out.
    const size_t n = size_t(b.GetWidth()) * b.GetBpp() / 8;
    for (uint32_t y = 0; y < b.GetHeight(); ++y) {
        const uint8_t* p = a.ScanLine(y);
        const uint8_t* q = b.ScanLine(y);
        for (size_t i = 0; i < n; ++i)
            se += double(p[i] - q[i]) * double(p[i] - q[i]);
    }
    const double mse = se / (double(n) * b.GetHeight());
    // The floor on the mean error keeps identical images finite at about 138 dB; a mean squared
    // error of 6.5 gives about 40 dB, the bar the tests use.
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

TEST_F(ConvertFileTest, ReducedJpegDecodeMatchesAFullDecode)
{
    const QString source = LargeJpeg(); // 3264 x 2448
    // Absolute pixels, not percentages: the result must be 640 x 480.
    SetSize(640, 480, false);
    SizingSwitches switches;
    switches.keepAspect = true;
    const OptionsRecord options = SnapshotOptions();

    CxImage reduced(0);
    std::optional<SourceSize> from;
    // `from` receives the source's full size when a reduced decode was used.
    ASSERT_TRUE(LoadForConversion(reduced, source, CXIMAGE_FORMAT_JPG, switches, options, &from));
    ASSERT_TRUE(from.has_value());
    EXPECT_EQ(from->width, 3264u);
    // 1/4 (816 x 612) keeps less than twice the target: 1/2.
    EXPECT_EQ(reduced.GetWidth(), 3264u / 2);
    EXPECT_EQ(reduced.GetHeight(), 2448u / 2);
    // ProcessImage is given the full source size so it sizes as if it had the whole image.
    ASSERT_TRUE(ProcessImage(reduced, switches, options, from));

    CxImage full(0);
    ASSERT_TRUE(full.Load(source, CXIMAGE_FORMAT_JPG));
    ASSERT_TRUE(ProcessImage(full, switches, options));

    ASSERT_EQ(reduced.GetWidth(), full.GetWidth());
    ASSERT_EQ(reduced.GetHeight(), full.GetHeight());
    ASSERT_EQ(reduced.GetBpp(), full.GetBpp());
    const double psnr = Psnr(reduced, full);
    EXPECT_GE(psnr, 40.0);
    // Stored in the test report so the measured quality can be followed across runs.
    RecordProperty("psnr", std::to_string(psnr));
}

// Black and white columns one pixel wide, which the DCT scaling turns grey:
// nearest and box take whole source pixels and must see the real ones; every
// other method stays within the noise of a full decode.
TEST_F(ConvertFileTest, ReducedJpegDecodeOnlyWhereItCannotBeTold)
{
    CxImage stripes(0);
    // Eight bits per pixel, one byte each, so a row of 2400 pixels alternates 0 and 255.
    ASSERT_TRUE(stripes.Create(2400, 1600, 8));
    for (uint32_t y = 0; y < 1600; ++y)
        for (uint32_t x = 0; x < 2400; ++x)
            stripes.ScanLine(y)[x] = (x & 1) ? 255 : 0;
    // Quality 100 keeps the one-pixel stripes close to exact in a full decode.
    stripes.SetJpegQuality(100);
    const QString source = dir.filePath("stripes.jpg");
    ASSERT_TRUE(stripes.Save(source, CXIMAGE_FORMAT_JPG));
    SetSize(300, 200, false);
    const SizingSwitches switches{};

    // Each interpolation method from 1 to 18 is run through both a reduced and a full decode.
    for (uint32_t method = 1; method <= 18; ++method) {
        SCOPED_TRACE(method);
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_nInterpolation = method;
        }
        const OptionsRecord options = SnapshotOptions();
        CxImage loaded(0);
        std::optional<SourceSize> from;
        ASSERT_TRUE(
            LoadForConversion(loaded, source, CXIMAGE_FORMAT_JPG, switches, options, &from));
        ASSERT_TRUE(ProcessImage(loaded, switches, options, from));
        CxImage full(0);
        ASSERT_TRUE(full.Load(source, CXIMAGE_FORMAT_JPG));
        ASSERT_TRUE(ProcessImage(full, switches, options));
        ASSERT_EQ(loaded.GetWidth(), 300u);
        ASSERT_EQ(loaded.GetHeight(), 200u);
        ASSERT_EQ(full.GetWidth(), 300u);
        ASSERT_EQ(loaded.GetBpp(), full.GetBpp());
        // Nearest and box must get no reduced decode; each 300-pixel row is compared byte for
        // byte, one byte per pixel.
        if (method == IM_NEAREST_NEIGHBOUR || method == IM_BOX) {
            EXPECT_FALSE(from.has_value());
            size_t differing = 0;
            for (uint32_t y = 0; y < 200; ++y)
                differing += std::memcmp(loaded.ScanLine(y), full.ScanLine(y), 300) != 0;
            EXPECT_EQ(differing, 0u);
        } else {
            EXPECT_TRUE(from.has_value());
            EXPECT_GE(Psnr(loaded, full), 40.0);
        }
    }
}

TEST_F(ConvertFileTest, WhatCannotBeReadWritesNothing)
{
    ASSERT_TRUE(WriteBytes(dir.filePath("text.jpg"), "this is not an image"));
    ASSERT_TRUE(WriteBytes(dir.filePath("empty.png"), ""));
    // Text under an image name, an empty file, a missing file, a short bitmap and a folder must
    // each give NotLoaded.
    const QString sources[] = {dir.filePath("text.jpg"), dir.filePath("empty.png"),
                               dir.filePath("missing.jpg"), kFixtures + "/other/shortfile.bmp",
                               dir.path()};
    QTemporaryDir out;
    for (const QString& source : sources) {
        SCOPED_TRACE(source.toStdString());
        const QString output = out.filePath("x.jpg");
        EXPECT_EQ(ConvertFile(host, source, output).result, ConvertResult::NotLoaded);
        EXPECT_FALSE(QFile::exists(output));
    }
    // Hidden files are listed too, so a temporary left behind would fail the test.
    EXPECT_TRUE(QDir(out.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST_F(ConvertFileTest, UnwritableOutputChangesNothing)
{
    const QString source = dir.filePath("a.bmp");
    ASSERT_TRUE(MakeTestImage(source, 30, 20, RGBQUAD{9, 9, 9, 0}, CXIMAGE_FORMAT_BMP));
    ASSERT_TRUE(WriteBytes(dir.filePath("file"), "x"));
    // One output lies in a folder that does not exist, the other under a path whose parent is a
    // regular file.
    for (const QString& output : {dir.filePath("missing/a.jpg"), dir.filePath("file/a.jpg")})
        EXPECT_EQ(ConvertFile(host, source, output).result, ConvertResult::NotWritten);
    // A folder in the output's place is not replaced.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.jpg"));
    EXPECT_EQ(ConvertFile(host, source, dir.filePath("taken.jpg")).result,
              ConvertResult::NotWritten);
    EXPECT_TRUE(QFileInfo(dir.filePath("taken.jpg")).isDir());
    EXPECT_TRUE(LeftoverTemporaries(dir.path()).isEmpty());
}

// In a child process: files may grow to `bytes` only, as on a full disk. Ends
// the process with 0 when the conversion reported the output as not written.
void ConvertWithFileSizeLimit(ConversionHost& host, const QString& source, const QString& output,
                              rlim_t bytes)
{
    // Soft and hard limits are both set, so the child cannot raise the limit again.
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
    const ConvertOutcome o = ConvertFile(host, source, output);
    // _Exit ends the child at once without running exit handlers or static destructors, leaving
    // the exit code as the only result the parent sees.
    std::_Exit(o.result == ConvertResult::NotWritten ? 0 : 1);
}

TEST_F(ConvertFileTest, FullDiskKeepsTheFileItWouldReplace)
{
    // The fast style forks and runs the statement directly, so the child inherits the host, the
    // options and the suite's large JPEG.
    GTEST_FLAG_SET(death_test_style, "fast");
    const QString source = LargeJpeg();
    SetSize(25, 25, true);
    for (const QString& format : {kJpg, kBmp, kTif}) {
        SCOPED_TRACE(format.toStdString());
        host.format = format;
        // The output name takes the format's first three letters: large.jpg, large.bmp or
        // large.tif.
        const QString output = dir.filePath("large." + format.left(3).toLower());
        const QByteArray old(4096, 'o');
        // 4096 bytes of 'o' stand in for the file that must survive the failed write unchanged.
        ASSERT_TRUE(WriteBytes(output, old));
        // The child may write 16 KiB per file; the output needs far more.
        EXPECT_EXIT(ConvertWithFileSizeLimit(host, source, output, 16 * 1024),
                    ::testing::ExitedWithCode(0), "");
        EXPECT_EQ(FileBytes(output), old);
        EXPECT_TRUE(LeftoverTemporaries(dir.path()).isEmpty());
    }
    // Without the limit the same conversion is written.
    host.format = kJpg;
    // At 25% the output is 816 x 612, written normally once no size limit applies.
    EXPECT_EQ(ConvertFile(host, source, dir.filePath("large.jpg")).result, ConvertResult::Written);
}

} // namespace

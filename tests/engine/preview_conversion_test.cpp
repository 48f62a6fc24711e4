/*
 * Tests the preview conversion. Each test sets sizes and switches in the shared options under
 * OptionsLock, makes or picks a source, and converts it through the fixture's own decode budget,
 * then checks the image shown. SetUp points TMPDIR at the fixture's temporary folder and TearDown
 * puts back the value saved when the fixture was built, so TempFiles can see anything the preview
 * wrote there.
 */
#include <chrono>
#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include <QDir>
#include <QTemporaryDir>

#include "engine/batch_test_host.h"
#include "engine/decode_budget.h"
#include "engine/preview_conversion.h"
#include "engine/process_image.h"
#include "support/camera_jpeg.h"

namespace {

const QString kFixtures = QStringLiteral(KADREL_FIXTURES_DIR);

// Points the temporary folder at a fresh folder for the test, so that what the
// preview leaves behind can be seen.
class PreviewTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir temp;
    QTemporaryDir sources;
    // Read when the fixture is constructed, which is before SetUp overrides TMPDIR, so it holds
    // the value from outside the test.
    QByteArray savedTmpdir = qgetenv("TMPDIR");
    BatchTestHost host;
    // A budget private to the fixture, with a capacity of 256 << 20 = 268435456, so tests can hold
    // it or read its counters without touching the process's own budget.
    DecodeBudget budget{256 << 20};

    // The process's budget is left alone: it is made with the limits of the
    // first process that asks (a later test caps its child's).
    std::optional<CxImage> Preview(const QString& path)
    {
        return ConvertForPreviewWithin(budget, host, path);
    }

    void SetUp() override { qputenv("TMPDIR", QFile::encodeName(temp.path())); }
    void TearDown() override
    {
        // An empty saved value is taken as unset, so TMPDIR is removed rather than set to an empty
        // string.
        if (savedTmpdir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmpdir);
    }
    QStringList TempFiles() const
    {
        // Hidden entries are listed too, so a dot-file left behind still counts; dot and dot-dot
        // are excluded, so an untouched folder gives an empty list.
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static void SetSize(int32_t w, int32_t h)
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nWidth = w;
        theOptions.m_nHeight = h;
        // The percent flags are cleared so that width and height are read as pixels.
        theOptions.m_bWidthPercent = false;
        theOptions.m_bHeightPercent = false;
    }
};

// Compares three bytes a pixel over a's width and height, so both images must be 24-bit and b at
// least as large. The floor on the mean square error keeps identical images finite: 10 log10(65025
// / 1e-9) is about 138 dB.
double Psnr(const CxImage& a, const CxImage& b)
{
    double se = 0;
    const size_t n = size_t(a.GetWidth()) * 3;
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (size_t i = 0; i < n; ++i) {
            const double d = double(a.ScanLine(y)[i]) - double(b.ScanLine(y)[i]);
            se += d * d;
        }
    const double mse = se / (double(n) * a.GetHeight());
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// A 640 x 480 source with the aspect kept comes out 200 wide and, at 4:3, 150 high, even though
// height priority and a 500 x 500 canvas are set.
TEST_F(PreviewTest, WidthIsTheGivenSideAndNoCanvas)
{
    SetSize(200, 300);
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_bUseCanvas = true;
        theOptions.m_nCanvasWidth = 500;
        theOptions.m_nCanvasHeight = 500;
    }
    host.switches.keepAspect = true;
    host.switches.heightPriority = true;
    const QString source = sources.filePath("camera.jpg");
    ASSERT_TRUE(MakeCameraJpeg(source, {.width = 640, .height = 480}));
    const auto shown = Preview(source);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->GetWidth(), 200u);
    EXPECT_EQ(shown->GetHeight(), 150u);
    EXPECT_EQ(shown->GetType(), uint32_t(CXIMAGE_FORMAT_JPG));
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(PreviewTest, SmartCropIsExactlyTheBox)
{
    SetSize(301, 100); // covered by 301 x 225: an odd excess in height
    host.switches.smartCrop = true;
    const QString source = sources.filePath("camera.jpg");
    ASSERT_TRUE(MakeCameraJpeg(source, {.width = 640, .height = 480}));
    const auto shown = Preview(source);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->GetWidth(), 301u);
    EXPECT_EQ(shown->GetHeight(), 100u);
}

TEST_F(PreviewTest, ShowsTheCodecsLosses)
{
    SetSize(320, 240);
    const QString source = sources.filePath("camera.jpg");
    ASSERT_TRUE(MakeCameraJpeg(source, {.width = 640, .height = 480}));
    CxImage processed(0);
    ASSERT_TRUE(processed.Load(source, CXIMAGE_FORMAT_JPG));
    // The reference is the same processing without the codec's round trip, so the PSNR measures
    // only what the preview's encode loses.
    ASSERT_TRUE(ProcessImage(processed, host.switches, SnapshotOptions()));

    double psnr[2];
    const uint8_t qualities[2] = {10, 95};
    for (int i = 0; i < 2; ++i) {
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_nJpegQuality = qualities[i];
        }
        const auto shown = Preview(source);
        ASSERT_TRUE(shown.has_value());
        ASSERT_EQ(shown->GetWidth(), processed.GetWidth());
        psnr[i] = Psnr(*shown, processed);
    }
    // Quality 10 must lose at least 8 dB more than quality 95.
    EXPECT_LT(psnr[0] + 8, psnr[1]);
}

TEST_F(PreviewTest, TransparentGifAsJpegShowsWhite)
{
    SetSize(200, 150);
    const auto shown = Preview(kFixtures + "/gif/transparent.gif");
    ASSERT_TRUE(shown.has_value());
    // At 24 bits there is no alpha left, so the transparent corner must have been filled with
    // near-white.
    ASSERT_EQ(shown->GetBpp(), 24u);
    // The corners of this image are transparent.
    const RGBQUAD corner = shown->PixelColorTop(1, 1);
    EXPECT_GT(corner.rgbRed, 230);
    EXPECT_GT(corner.rgbGreen, 230);
    EXPECT_GT(corner.rgbBlue, 230);
}

// The conversion is a decode of a whole file: it waits for its grant while
// others hold the budget, and then shows its image.
TEST_F(PreviewTest, WaitsForItsGrantWhileTheBudgetIsHeld)
{
    const QString source = sources.filePath("held.png");
    ASSERT_TRUE(MakeTestImage(source, 400, 300, RGBQUAD{40, 80, 120, 0}, CXIMAGE_FORMAT_PNG));
    SetSize(200, 150);
    // Holding the whole capacity makes the preview's request wait.
    std::optional<DecodeBudget::Grant> held = budget.Acquire(budget.Capacity());
    auto preview = std::async(std::launch::async, [&] { return Preview(source); });
    bool waited = false;
    // Polls at most 2000 times at 5 ms, about ten seconds, for the preview to be counted as
    // waiting.
    for (int i = 0; i < 2000 && !waited; ++i) { // a watchdog, not a time limit
        waited = budget.Waiting() == 1;
        if (!waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The grant must be released before get, or the preview would wait forever and get would never
    // return.
    held.reset();
    EXPECT_TRUE(waited);
    const std::optional<CxImage> shown = preview.get();
    ASSERT_TRUE(shown && shown->IsValid());
    EXPECT_EQ(shown->GetWidth(), 200u);
    // Zero in use shows that the preview gave its grant back.
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST_F(PreviewTest, NothingToShowLeavesNoTemporaryFile)
{
    EXPECT_FALSE(Preview(QString()).has_value()); // empty list
    EXPECT_FALSE(Preview(temp.filePath("missing.jpg")).has_value());
    EXPECT_TRUE(TempFiles().isEmpty());
}

} // namespace

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "core/command_line_options.h"
#include "engine/batch_run.h"
#include "engine/batch_test_host.h"
#include "engine/command_line_converter.h"
#include "engine/convert_file.h"
#include "engine/preview_conversion.h"
#include "support/address_space_limit.h"

// A result that cannot be made at the size asked for, because the memory for
// it runs out, fails its file on every road: the converter ends with 3, the
// conversion writes nothing and the batch counts the file failed, the preview
// shows an empty image. None of them passes the unresized image off as done.
namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
// Room for a 400 x 300 image, its conversion and its save; not for a
// 15000 x 15000 one (644 MiB).
constexpr uint64_t kHeadroom = 256 * kMiB;

const QString kJpg = QStringLiteral("JPG (*.jpg) JPEG Bitmap");
const QString kTif = QStringLiteral("TIF (*.tif) TIFF Bitmap");

enum class Road { Converter, Conversion, TiffPages, Batch, Preview };

const char* Name(Road road)
{
    switch (road) {
    case Road::Converter:
        return "converter";
    case Road::Conversion:
        return "conversion";
    case Road::TiffPages:
        return "TIFF pages";
    case Road::Batch:
        return "batch";
    case Road::Preview:
        return "preview";
    }
    return "";
}

struct Size {
    int32_t width = 0, height = 0; // the target in pixels; 0: the image's own
    int32_t canvas = 0;            // a square canvas; 0: none
};

// The output format's extension and its format entry; JPEG as the road's own
// when none is named. A named JPEG is progressive, so that its encoder holds
// every coefficient of the image.
struct Output {
    const char* ext = nullptr;
    const char* entry = nullptr;
};
const Output kBmp{"bmp", "BMP (*.bmp) Windows Bitmap"};
const Output kJp2{"jp2", "JP2 (*.jp2) JPEG 2000"};
const Output kProgressiveJpg{"jpg", "JPG (*.jpg) JPEG Bitmap"};
const Output kJpeg{"jpeg", nullptr}; // the converter's switch for a PNG's JPEG

class UnmadeResult : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    QString jpeg, tiff, png, out;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        jpeg = dir.filePath(QStringLiteral("small.jpg"));
        tiff = dir.filePath(QStringLiteral("pages.tif"));
        ASSERT_TRUE(MakeTestImage(jpeg, 400, 300, RGBQUAD{40, 80, 120, 0}, CXIMAGE_FORMAT_JPG));
        ASSERT_TRUE(MakeTestImage(tiff, 400, 300, RGBQUAD{40, 80, 120, 0}, CXIMAGE_FORMAT_TIF));
        // Half transparent: a JPEG of it is laid on white first, a copy of its own.
        png = dir.filePath(QStringLiteral("clear.png"));
        QImage clear(400, 300, QImage::Format_ARGB32);
        clear.fill(QColor(40, 80, 120, 128));
        ASSERT_TRUE(clear.save(png));
    }

    QStringList Outputs() const
    {
        return QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static void SetOptions(const Size& size, const Output& output = {})
    {
        std::lock_guard g(OptionsLock());
        if (output.ext)
            theOptions.m_nJpegFlags = 24; // progressive, optimised
        if (size.width > 0) {
            theOptions.m_nWidth = size.width;
            theOptions.m_nHeight = size.height;
            theOptions.m_bWidthPercent = false;
            theOptions.m_bHeightPercent = false;
        }
        theOptions.m_bUseCanvas = size.canvas > 0;
        theOptions.m_nCanvasWidth = size.canvas;
        theOptions.m_nCanvasHeight = size.canvas;
    }

    // Runs in the capped child. 0 when the road reported a result of the
    // expected width (0: a failure); the road's own figure otherwise.
    int Convert(Road road, const Size& size, uint32_t expectedWidth, const Output& output = {},
                bool transparent = false)
    {
        SetOptions(size, output);
        BatchTestHost host;
        host.destination = out;
        host.format = road == Road::TiffPages ? kTif : kJpg;
        if (output.entry)
            host.format = QString::fromLatin1(output.entry);
        const QString source = road == Road::TiffPages ? tiff : transparent ? png : jpeg;
        const bool made = expectedWidth != 0;
        switch (road) {
        case Road::Converter: {
            QString switches;
            if (size.width > 0)
                switches += QStringLiteral(" -w %1 -h %2").arg(size.width).arg(size.height);
            if (size.canvas > 0)
                switches += QStringLiteral(" -cw %1 -ch %1").arg(size.canvas);
            if (output.ext)
                switches += QStringLiteral(" -outformat ") + QLatin1String(output.ext);
            CommandLineOptions cmd;
            cmd.SplitCommandLine(
                QStringLiteral("-in \"%1\" -out \"%2\"%3").arg(source, out, switches));
            const int status = RunCommandLineConverter(cmd);
            return status == (made ? kConverterWritten : kConverterTooLarge) ? 0 : 10 + status;
        }
        case Road::Conversion:
        case Road::TiffPages: {
            const QString target =
                out + (road == Road::TiffPages ? QStringLiteral("/pages.tif")
                       : output.ext  ? QStringLiteral("/small.") + QLatin1String(output.ext)
                       : transparent ? QStringLiteral("/clear.jpg")
                                     : QStringLiteral("/small.jpg"));
            const ConvertResult result = ConvertFile(host, source, target).result;
            return result == (made ? ConvertResult::Written : ConvertResult::NotMade)
                       ? 0
                       : 10 + int(result);
        }
        case Road::Batch: {
            host.addPath(source);
            BatchRun::Settings settings;
            settings.workersPerGroup = 1;
            settings.stopPause = std::chrono::milliseconds(10);
            BatchRun run(host, settings);
            if (run.OnStart() != StartOutcome::Started)
                return 2;
            run.Wait();
            const std::vector<int> expected{made ? 0 : 1};
            return host.closingFailedCounts == expected ? 0 : 3;
        }
        case Road::Preview: {
            const std::optional<CxImage> shown = ConvertForPreview(host, source);
            if (!shown)
                return 4; // shown as a file that could not be loaded
            return shown->GetWidth() == expectedWidth && shown->IsValid() == made ? 0 : 5;
        }
        }
        return 1;
    }
};

TEST_F(UnmadeResult, ASizeTheMemoryCannotHoldFailsTheFileOnEveryRoad)
{
    if (!kAddressSpaceCapWorks)
        GTEST_SKIP() << "the sanitizer's reservations leave no address space to cap";
    const struct {
        Road road;
        Size size;
        uint32_t width; // of the result; 0: the file fails
        Output output{};
        bool transparent = false; // the half-transparent PNG, laid on white for its JPEG
    } cases[] = {
        // Within the room: each road makes its result.
        {Road::Converter, {800, 600, 0}, 800},
        {Road::Converter, {0, 0, 900}, 900},
        {Road::Conversion, {800, 600, 0}, 800},
        {Road::Conversion, {0, 0, 900}, 900},
        {Road::TiffPages, {800, 600, 0}, 800},
        {Road::Batch, {800, 600, 0}, 800},
        {Road::Batch, {0, 0, 900}, 900},
        {Road::Preview, {800, 600, 0}, 800},
        // The resample or the canvas runs out of memory.
        {Road::Converter, {15000, 15000, 0}, 0},
        {Road::Converter, {0, 0, 15000}, 0},
        {Road::Conversion, {15000, 15000, 0}, 0},
        {Road::Conversion, {0, 0, 15000}, 0},
        {Road::TiffPages, {15000, 15000, 0}, 0},
        {Road::TiffPages, {0, 0, 15000}, 0},
        {Road::Batch, {15000, 15000, 0}, 0},
        {Road::Batch, {0, 0, 15000}, 0},
        {Road::Preview, {15000, 15000, 0}, 0}, // the preview adds no canvas
        // The 147 MiB image is made: a format written as it goes is written,
        // one whose encoder holds the image again runs out in the save.
        {Road::Converter, {7000, 7000, 0}, 7000, kBmp},
        {Road::Converter, {7000, 7000, 0}, 0, kJp2},
        {Road::Converter, {7000, 7000, 0}, 0, kProgressiveJpg},
        {Road::Conversion, {7000, 7000, 0}, 7000, kBmp},
        {Road::Conversion, {7000, 7000, 0}, 0, kJp2},
        {Road::Conversion, {7000, 7000, 0}, 0, kProgressiveJpg},
        // The batch's worker takes room of its own: a smaller image.
        {Road::Batch, {6000, 6000, 0}, 6000, kBmp},
        {Road::Batch, {6000, 6000, 0}, 0, kJp2},
        // The image is made; its copy on white is not.
        {Road::Converter, {800, 600, 0}, 800, kJpeg, true},
        {Road::Conversion, {800, 600, 0}, 800, {}, true},
        {Road::Converter, {6500, 6500, 0}, 0, kJpeg, true},
        {Road::Conversion, {6500, 6500, 0}, 0, {}, true},
        // The preview holds the image while it reads the file back: empty.
        {Road::Preview, {7000, 7000, 0}, 0, kBmp},
        {Road::Preview, {7000, 7000, 0}, 0, kJp2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << Name(c.road) << " " << c.size.width << "x" << c.size.height << " canvas "
                     << c.size.canvas << " " << (c.output.ext ? c.output.ext : "")
                     << (c.transparent ? " transparent" : ""));
        const int status = RunWithAddressSpaceCap(
            kHeadroom, [&] { return Convert(c.road, c.size, c.width, c.output, c.transparent); });
        EXPECT_EQ(status, 0) << kEscapedException << ": an exception left the road";
        // A failed file leaves nothing behind, no temporary either.
        const bool writes = c.road != Road::Preview && c.width != 0;
        EXPECT_EQ(Outputs().size(), writes ? 1 : 0) << Outputs().join(u' ').toStdString();
        for (const QString& name : Outputs())
            QFile::remove(out + u'/' + name);
    }
}

// A size beyond the kit's limits fails the batch's file as it fails the
// converter's: nothing is written and the closing question counts it.
TEST_F(UnmadeResult, TheBatchCountsASizeBeyondTheKitsLimitsFailed)
{
    const Size sizes[] = {{30000, 10000, 0}, {1048577, 1, 0}, {0, 0, 1048577}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message()
                     << size.width << "x" << size.height << " canvas " << size.canvas);
        SetOptions(size);
        BatchTestHost host;
        host.destination = out;
        host.addPath(jpeg);
        BatchRun::Settings settings;
        settings.workersPerGroup = 1;
        settings.stopPause = std::chrono::milliseconds(10);
        BatchRun run(host, settings);
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();
        EXPECT_EQ(host.closingFailedCounts, std::vector<int>{1});
        EXPECT_EQ(Outputs(), QStringList{});
    }
}

} // namespace

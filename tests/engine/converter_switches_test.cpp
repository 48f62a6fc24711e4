/*
 * Runs RunCommandLineConverter in this process on a camera JPEG of 100 x 75 that is made once per
 * suite, then checks the size fields, canvas fields, colour, interpolation and flags it left in
 * theOptions, and the size of the file it wrote. SetUp copies theOptions under OptionsLock and
 * TearDown writes that copy back, so each case starts from the record as the test found it. Run
 * takes its snapshot of the record only after the converter has returned, and tests read that
 * snapshot instead of the live record.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/command_line_options.h"
#include "core/options_record.h"
#include "engine/command_line_converter.h"
#include "support/camera_jpeg.h"
#include "support/imagemagick.h"

namespace {

// Runs the converter in this process on `switches` and reports what it left in
// the options record; restores the record afterwards.
class ConverterSwitches : public ::testing::Test {
protected:
    // The source is written once and only read afterwards, because every output goes into the
    // per-test dir instead, so all cases see the same 100 x 75 input.
    static void SetUpTestSuite()
    {
        // The directory is static and on the heap, so it lives from suite setup to suite teardown,
        // longer than any one test's fixture.
        made = new QTemporaryDir;
        kSource = made->filePath(QStringLiteral("camera.jpg"));
        ASSERT_TRUE(MakeCameraJpeg(kSource, {.width = 100, .height = 75}));
    }
    static void TearDownTestSuite()
    {
        delete made;
        made = nullptr;
    }
    static inline QTemporaryDir* made = nullptr;
    static inline QString kSource; // 100 x 75

    void SetUp() override
    {
        // Taking the copy under OptionsLock keeps the snapshot consistent with anything else that
        // touches theOptions under the same lock.
        ASSERT_TRUE(dir.isValid());
        std::lock_guard lock(OptionsLock());
        saved = theOptions;
    }
    void TearDown() override
    {
        std::lock_guard lock(OptionsLock());
        theOptions = saved;
    }
    // Puts -in and -out before the given switches, so every case converts the same source into
    // dir; the status is passed on as it is, and 0 counts as success in the cases below.
    int Run(const QString& switches)
    {
        CommandLineOptions cmd;
        cmd.SplitCommandLine(
            QStringLiteral("-in \"%1\" -out \"%2\" %3").arg(kSource, dir.path(), switches));
        const int status = RunCommandLineConverter(cmd);
        std::lock_guard lock(OptionsLock());
        after = theOptions;
        return status;
    }
    // The output keeps the source's file name inside dir; "%w %h" gives a string such as "60 45".
    QString OutputSize() const
    {
        return IdentifyFormat(dir.filePath(QStringLiteral("camera.jpg")), QStringLiteral("%w %h"));
    }
    QTemporaryDir dir;
    OptionsRecord saved;
    OptionsRecord after;
};

// Example "-w 60 -h 10 -aspect -heightPriority": the height wins, so the width becomes 100 * 10 /
// 75 = 13.3, truncated to 13, giving "13 10". With "-h 50 -aspect", 75 * 50 / 100 = 37.5 becomes
// 37.
TEST_F(ConverterSwitches, SizeDefaultsAndResults)
{
    const struct {
        const char* switches;
        int32_t width, height;
        const char* output;
    } cases[] = {
        // Neither side: width 0, height the image's; nothing is resampled.
        {"", 0, 75, "100 75"},
        {"-h 50", 100, 50, "100 50"},
        {"-h 50 -aspect", 50, 50, "50 37"},
        {"-w 60", 60, 75, "60 75"},
        {"-w 60 -aspect", 60, 60, "60 45"},
        {"-w 60 -h 10 -aspect -heightPriority", 60, 10, "13 10"},
        {"-w 40 -h 40 -smartCrop", 40, 40, "40 40"}, // cut from 53 x 40
        {"-w 90 -h 40 -smartCrop", 90, 40, "90 40"}, // cut from 90 x 67
        // The canvas is exactly the size asked for, an odd shortfall or not.
        {"-w 100 -h 75 -cw 400 -ch 300", 100, 75, "400 300"},
        {"-w 101 -h 75 -cw 400 -ch 300", 101, 75, "400 300"},
        {"-w 60 -h 60 -aspect -cw 81 -ch 81", 60, 60, "81 81"},
        {"-w 400 -h 300 -aspect -notSmaller", 400, 300, "100 75"},
        {"-w 60 -h 200 -switchSides", 60, 200, "200 60"},
        // Arguments read as the C runtime reads integers.
        {"-w 60px -h +30x", 60, 30, "60 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        {
            std::lock_guard lock(OptionsLock());
            // Both percent flags are set before every run, so the checks after it show that the
            // run itself cleared them.
            theOptions.m_bWidthPercent = true; // a run clears the units
            theOptions.m_bHeightPercent = true;
        }
        ASSERT_EQ(Run(QString::fromUtf8(c.switches)), 0);
        EXPECT_EQ(after.m_nWidth, c.width);
        EXPECT_EQ(after.m_nHeight, c.height);
        EXPECT_EQ(OutputSize(), QString::fromUtf8(c.output));
        EXPECT_FALSE(after.m_bWidthPercent);
        EXPECT_FALSE(after.m_bHeightPercent);
    }
}

// From the table: the canvas is used only when both sides are non-zero. A colour without '#' is
// ignored. Short hex fills the leading channels and zeroes the rest, and a pair that is not hex
// reads as 0. A bare "-interpolation" leaves the 5 that is otherwise seen.
TEST_F(ConverterSwitches, CanvasInterpolationAndNeverEnlarge)
{
    const struct {
        const char* switches;
        bool useCanvas;
        int32_t cw, ch;
        COLORREF colour;
        uint32_t interpolation;
        bool noEnlarge;
    } cases[] = {
        {"", false, 0, 0, RGB(255, 255, 255), 5, false},
        {"-cw 200", false, 200, 0, RGB(255, 255, 255), 5, false},
        {"-cw 200 -ch 100", true, 200, 100, RGB(255, 255, 255), 5, false},
        {"-cw 0 -ch 100", false, 0, 100, RGB(255, 255, 255), 5, false},
        {"-cc #FF0000", false, 0, 0, RGB(255, 0, 0), 5, false},
        {"-cw 9 -ch 9 -cc #00ff80", true, 9, 9, RGB(0, 255, 0x80), 5, false},
        {"-cc FF0000", false, 0, 0, RGB(255, 255, 255), 5, false},
        {"-cc #12", false, 0, 0, RGB(0x12, 0, 0), 5, false},
        {"-cc #1234", false, 0, 0, RGB(0x12, 0x34, 0), 5, false},
        {"-cc #GG34zz", false, 0, 0, RGB(0, 0x34, 0), 5, false},
        {"-interpolation 7 -notSmaller", false, 0, 0, RGB(255, 255, 255), 7, true},
        {"-interpolation", false, 0, 0, RGB(255, 255, 255), 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        ASSERT_EQ(Run(QString::fromUtf8(c.switches)), 0);
        EXPECT_EQ(after.m_bUseCanvas, c.useCanvas);
        EXPECT_EQ(after.m_nCanvasWidth, c.cw);
        EXPECT_EQ(after.m_nCanvasHeight, c.ch);
        EXPECT_EQ(after.m_crCanvas, c.colour);
        EXPECT_EQ(after.m_nInterpolation, c.interpolation);
        EXPECT_EQ(after.m_bNoEnlarge, c.noEnlarge);
    }
}

// A missing source gives kConverterLoadFailed and a missing output folder gives
// kConverterSaveFailed; neither run may leave anything in dir.
TEST_F(ConverterSwitches, FailuresReportAStatusAndWriteNothing)
{
    CommandLineOptions missing;
    missing.SplitCommandLine(QStringLiteral("-in /nonexistent/a.jpg -out \"%1\"").arg(dir.path()));
    EXPECT_EQ(RunCommandLineConverter(missing), kConverterLoadFailed);

    CommandLineOptions noFolder;
    noFolder.SplitCommandLine(
        QStringLiteral("-in \"%1\" -out \"%2/missing\"").arg(kSource, dir.path()));
    EXPECT_EQ(RunCommandLineConverter(noFolder), kConverterSaveFailed);

    // Hidden entries are listed too, so a leftover temporary file would also fail the check.
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

} // namespace

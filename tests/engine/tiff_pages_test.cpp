#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <tiffio.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/batch_run.h"
#include "engine/batch_test_host.h"
#include "engine/convert_file.h"
#include "engine/decode_budget.h"
#include "engine/kit/codecs/tiff_codec.h"
#include "engine/kit/ximage.h"
#include "support/little_endian.h"

// A TIFF of very many pages: converted to TIFF in time that grows with its
// pages, and stopped between two of them.

namespace {

using namespace std::chrono_literals;

const QString kTif = QStringLiteral("TIF (*.tif) TIFF Bitmap");

// Page i's one grey sample.
uint8_t PageValue(int i)
{
    return uint8_t(i * 7 % 251);
}

// `pages` pages of one grey pixel each, written directly: libtiff takes
// seconds to write tens of thousands of directories.
bool WriteTinyPages(const QString& path, int pages)
{
    constexpr uint32_t kEntries = 9;
    constexpr uint32_t kPage = 2 + 2 + kEntries * 12 + 4; // sample, pad, directory
    QByteArray file("II*\0", 4);
    Put32(file, 8 + 2);
    file.reserve(8 + qsizetype(pages) * kPage);
    for (int i = 0; i < pages; ++i) {
        const uint32_t at = uint32_t(file.size()); // the sample, then the directory at + 2
        file.append(char(PageValue(i)));
        file.append('\0');
        const struct {
            uint16_t tag, type;
            uint32_t value;
        } entries[kEntries] = {{256, 4, 1},  {257, 4, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                               {273, 4, at}, {277, 3, 1}, {278, 4, 1}, {279, 4, 1}};
        Put16(file, kEntries);
        for (const auto& e : entries) {
            Put16(file, e.tag);
            Put16(file, e.type);
            Put32(file, 1);
            if (e.type == 3) {
                Put16(file, uint16_t(e.value));
                Put16(file, 0);
            } else {
                Put32(file, e.value);
            }
        }
        Put32(file, i + 1 < pages ? at + kPage + 2 : 0);
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

class TiffPagesTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;

    void SetUp() override
    {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }
};

// The output's pages, with their samples checked one by one.
int CheckedPages(const QString& path)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return -1;
    int pages = 0;
    do {
        uint8_t v = 0;
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        if (w != 1 || h != 1 || TIFFReadScanline(tif, &v, 0, 0) < 0 || v != PageValue(pages))
            break;
        ++pages;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

} // namespace

TEST_F(TiffPagesTest, EveryPageIsKeptAndCostsTheSameReadsHoweverManyComeFirst)
{
    ConversionChoices choices;
    choices.format = kTif;
    // The reads of the file a page takes: measured on few pages and on many.
    double readsPerPage[2] = {0, 0};
    const int counts[2] = {1000, 20000};
    for (int i = 0; i < 2; ++i) {
        const QString source = dir.filePath(QStringLiteral("pages%1.tif").arg(counts[i]));
        const QString output = dir.filePath(QStringLiteral("out%1.tif").arg(counts[i]));
        ASSERT_TRUE(WriteTinyPages(source, counts[i]));
        const uint64_t before = TiffFileReads();
        ASSERT_EQ(ConvertFile(choices, source, output).result, ConvertResult::Written);
        readsPerPage[i] = double(TiffFileReads() - before) / counts[i];
        EXPECT_EQ(CheckedPages(output), counts[i]);
    }
    EXPECT_GT(readsPerPage[0], 0);
    // Reaching a page by counting the directories before it would take
    // twenty times the reads a page here.
    EXPECT_LT(readsPerPage[1], readsPerPage[0] * 1.25)
        << readsPerPage[0] << " reads a page of 1000, " << readsPerPage[1] << " of 20000";
}

TEST_F(TiffPagesTest, AStopEndsAFileOfManyPagesBetweenTwoOfThem)
{
    // Hours for the page-by-page reopening, about a minute when each page costs
    // the same: in either case far longer than the watchdog.
    const QString source = dir.filePath("many.tif");
    ASSERT_TRUE(WriteTinyPages(source, 400000));
    for (const bool closing : {false, true}) {
        BatchTestHost host;
        host.destination = dir.filePath(closing ? "closed" : "stopped");
        ASSERT_TRUE(QDir().mkpath(host.destination));
        host.format = kTif;
        host.addPath(source);
        DecodeBudget budget(1); // the file runs alone under the whole budget
        BatchRun::Settings settings;
        settings.workersPerGroup = 2;
        settings.stopPause = 10ms;
        settings.budget = &budget;
        auto run = std::make_unique<BatchRun>(host, settings);
        ASSERT_EQ(run->OnStart(), StartOutcome::Started);
        const uint64_t started = TiffFileReads();
        // Well into its pages.
        for (int i = 0; i < 3000 && TiffFileReads() - started < 20000; ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_GE(TiffFileReads() - started, 20000u);

        auto ended = std::async(std::launch::async, [&] {
            if (closing) {
                run.reset(); // as the window does when it closes
            } else {
                EXPECT_EQ(run->OnStart(), StartOutcome::Stopped);
                run->Wait();
            }
        });
        EXPECT_EQ(ended.wait_for(10s), std::future_status::ready) << "closing " << closing;
        ended.get();
        EXPECT_FALSE(QFile::exists(host.destination + "/many.tif"));
        EXPECT_EQ(host.closingQuestions, 0);
        EXPECT_EQ(budget.InUse(), 0u);
    }
}

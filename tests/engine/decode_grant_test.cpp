#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <sys/inotify.h>
#include <thread>
#include <tiffio.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/batch_run.h"
#include "engine/batch_test_host.h"
#include "engine/decode_budget.h"
#include "engine/kit/codecs/tiff_codec.h"
#include "platform/file_name.h"

namespace {

using namespace std::chrono_literals;

constexpr uint64_t kMiB = uint64_t(1) << 20;

// An image of exactly `mib` MiB (even, or below 4), as a decoder would make it.
bool MakeFrame(CxImage& image, uint32_t mib)
{
    return image.Create(1024, mib * 1024, 8);
}

// Runs Acquire on its own thread and holds the grant until told.
class Holder {
public:
    Holder(DecodeBudget& budget, uint64_t bytes)
        : m_thread([this, &budget, bytes] {
              const DecodeBudget::Grant grant = budget.Acquire(bytes);
              m_granted = true;
              while (!m_release)
                  std::this_thread::sleep_for(1ms);
          })
    {
        while (!m_granted)
            std::this_thread::sleep_for(1ms);
    }
    ~Holder()
    {
        m_release = true;
        m_thread.join();
    }
    void release() { m_release = true; }

private:
    std::atomic<bool> m_granted{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

bool WaitingBecomes(const DecodeBudget& budget, int count)
{
    for (int i = 0; i < 5000; ++i) {
        if (budget.Waiting() == count)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Ends the test program when `body` has not returned within the time: a
// deadlock is a failure, not a hang.
template <class Body> void WithWatchdog(std::chrono::seconds limit, Body body)
{
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting after " << limit.count() << " s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    done.get();
}

} // namespace

TEST(DecodeGrant, ADecodeLargerThanItsGrantGrowsWhenThereIsRoom)
{
    DecodeBudget budget(20 * kMiB);
    uint64_t heldDuring = 0;
    int runs = 0;
    const bool done = RunWithinBudget(budget, 1 * kMiB, [&] {
        ++runs;
        CxImage image;
        const bool made = MakeFrame(image, 8);
        heldDuring = budget.InUse();
        return ReadAttempt(made);
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(heldDuring, 8 * kMiB);
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(DecodeGrant, AGrowThatDoesNotFitWaitsForOthersAndGoesBeforeNewRequests)
{
    DecodeBudget budget(20 * kMiB);
    auto holder = std::make_unique<Holder>(budget, 16 * kMiB);
    std::atomic<bool> done{false};
    std::thread decode([&] {
        done = RunWithinBudget(budget, 1 * kMiB, [&] {
            CxImage image;
            return ReadAttempt(MakeFrame(image, 8) && budget.InUse() <= 20 * kMiB);
        });
    });
    ASSERT_TRUE(WaitingBecomes(budget, 1)); // the grow
    // A request that came later and would fit beside the holder waits behind the grow.
    std::atomic<bool> laterGranted{false};
    std::thread later([&] {
        const DecodeBudget::Grant grant = budget.Acquire(2 * kMiB);
        laterGranted = true;
    });
    ASSERT_TRUE(WaitingBecomes(budget, 2));
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done);
    EXPECT_FALSE(laterGranted);
    holder.reset();
    decode.join();
    later.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(laterGranted);
    EXPECT_EQ(budget.InUse(), 0u);
}

// Each holds 8 MiB of 20 and then needs 14: neither fits while the other
// holds. The younger gives way and runs again after the older; both finish.
TEST(DecodeGrant, TwoGrowingDecodesNeverWaitOnEachOtherForEver)
{
    for (int round = 0; round < 20; ++round) {
        DecodeBudget budget(20 * kMiB);
        std::latch bothHold(2);
        std::atomic<int> runs{0};
        std::atomic<bool> overCommitted{false};
        bool results[2] = {};
        WithWatchdog(60s, [&] {
            std::thread decodes[2];
            for (int i = 0; i < 2; ++i)
                decodes[i] = std::thread([&, i] {
                    results[i] = RunWithinBudget(budget, 8 * kMiB, [&] {
                        if (runs++ < 2)
                            bothHold.arrive_and_wait();
                        CxImage image;
                        const bool made = MakeFrame(image, 14);
                        if (budget.InUse() > 20 * kMiB)
                            overCommitted = true;
                        return ReadAttempt(made);
                    });
                });
            for (std::thread& t : decodes)
                t.join();
        });
        EXPECT_TRUE(results[0]);
        EXPECT_TRUE(results[1]);
        EXPECT_EQ(runs, 3); // one of them ran again
        EXPECT_FALSE(overCommitted);
        EXPECT_EQ(budget.InUse(), 0u);
        EXPECT_EQ(budget.Waiting(), 0);
    }
}

// Many decoders, each lying by a different amount, all on one small budget.
TEST(DecodeGrant, ManyGrowingDecodesAllFinishWithinTheBudget)
{
    DecodeBudget budget(24 * kMiB);
    std::atomic<int> done{0};
    std::atomic<bool> overCommitted{false};
    WithWatchdog(120s, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 6; ++i) {
                    const uint32_t mib = uint32_t(2 + 2 * ((t + i) % 6));
                    const bool ok = RunWithinBudget(budget, kMiB * (1 + (t % 3)), [&] {
                        CxImage first, second;
                        if (!MakeFrame(first, mib) || !MakeFrame(second, 2))
                            return ReadAttempt(false);
                        if (budget.InUse() > 24 * kMiB)
                            overCommitted = true;
                        return ReadAttempt(true);
                    });
                    if (ok)
                        ++done;
                }
            });
        for (std::thread& t : threads)
            t.join();
    });
    EXPECT_EQ(done, 48);
    EXPECT_FALSE(overCommitted);
    EXPECT_EQ(budget.InUse(), 0u);
}

TEST(DecodeGrant, MoreThanTheProcessCanEverHaveFailsAtOnceAndTheNextDecodeRuns)
{
    DecodeBudget budget(4 * kMiB, 8 * kMiB);
    int runs = 0;
    EXPECT_FALSE(RunWithinBudget(budget, 1 * kMiB, [&] {
        ++runs;
        CxImage image;
        return ReadAttempt(MakeFrame(image, 10));
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(budget.InUse(), 0u);
    // Beyond the capacity, within the ceiling: it runs alone.
    EXPECT_TRUE(RunWithinBudget(budget, 1 * kMiB, [&] {
        CxImage image;
        return ReadAttempt(MakeFrame(image, 6));
    }));
}

// A work that gave way is run again only when it says so: one that went on
// and was done (or failed) after its grow was refused is never repeated.
// Whatever it asks after the refusal is refused too, even within its grant.
TEST(DecodeGrant, OnlyAnAttemptThatSaysItGaveWayRunsAgain)
{
    const struct {
        Attempt afterGivingWay;
        int runs;
        bool done;
    } cases[] = {
        {Attempt::Done, 1, true},
        {Attempt::Failed, 1, false},
        {Attempt::GaveWay, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.afterGivingWay));
        DecodeBudget budget(64 * kMiB);
        std::atomic<int> gaveWay{0};
        budget.SetGrowGivesWay([&] {
            ++gaveWay;
            return true;
        });
        int runs = 0;
        bool smallBefore = false, smallAfter = true;
        const bool done = RunWithinBudget(budget, 1 * kMiB, [&] {
            ++runs;
            CxImage small, large;
            smallBefore = small.Create(64, 64, 8);
            if (MakeFrame(large, 8))
                return Attempt::Done; // the run again holds what the first needed
            CxImage later;
            smallAfter = later.Create(64, 64, 8);
            return c.afterGivingWay;
        });
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(gaveWay, 1);
        EXPECT_TRUE(smallBefore);
        EXPECT_FALSE(smallAfter);
        EXPECT_EQ(budget.InUse(), 0u);
    }
}

class GrantedConversionTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    BatchTestHost host;
    QString out;

    void SetUp() override
    {
        out = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
        host.destination = out;
    }

    static BatchRun::Settings OnBudget(DecodeBudget& budget)
    {
        BatchRun::Settings s;
        s.workersPerGroup = 2;
        s.stopPause = 10ms;
        s.budget = &budget;
        return s;
    }

    QString OutputOf(const QString& source, const char* extension) const
    {
        return out + u'/' + QFileInfo(source).completeBaseName() + extension;
    }
};

TEST_F(GrantedConversionTest, AFileBeyondWhatCanEverBeHadFailsAndTheRestConvert)
{
    const QString big = dir.filePath("big.png");
    ASSERT_TRUE(MakeTestImage(big, 2000, 2000, RGBQUAD{10, 20, 30, 0}, CXIMAGE_FORMAT_PNG));
    host.addPath(big);
    QStringList small;
    for (int i = 0; i < 3; ++i) {
        small << dir.filePath(QStringLiteral("small%1.png").arg(i));
        ASSERT_TRUE(
            MakeTestImage(small.back(), 300, 200, RGBQUAD{40, 50, 60, 0}, CXIMAGE_FORMAT_PNG));
        host.addPath(small.back());
    }
    DecodeBudget budget(4 * kMiB, 8 * kMiB);
    BatchRun run(host, OnBudget(budget));
    ASSERT_EQ(run.OnStart(), StartOutcome::Started);
    run.Wait();
    EXPECT_FALSE(QFile::exists(OutputOf(big, ".jpg")));
    for (const QString& p : small)
        EXPECT_TRUE(QFile::exists(OutputOf(p, ".jpg"))) << p.toStdString();
    EXPECT_EQ(host.closingFailedCounts, std::vector<int>({1}));
    EXPECT_EQ(budget.InUse(), 0u);
}

// What a file holds after processing counts: a 200 % enlargement of one image,
// and each page of a TIFF at its processed size. With another decode
// holding most of the budget the conversion waits for it, and then converts.
TEST_F(GrantedConversionTest, TheProcessedSizeIsHeldWithinTheBudget)
{
    const QString single = dir.filePath("single.png");
    ASSERT_TRUE(MakeTestImage(single, 1000, 1000, RGBQUAD{10, 20, 30, 0}, CXIMAGE_FORMAT_PNG));
    const QString pages = dir.filePath("pages.tif");
    {
        std::vector<CxImage> images(3);
        std::vector<CxImage*> pointers;
        for (CxImage& image : images) {
            ASSERT_TRUE(image.Create(1000, 1000, 24));
            pointers.push_back(&image);
        }
        std::FILE* f = std::fopen(EncodeFileName(pages).constData(), "w+b");
        ASSERT_NE(f, nullptr);
        const bool written = EncodeTiffPages(f, pointers.data(), 3, COMPRESSION_LZW);
        ASSERT_EQ(std::fclose(f), 0);
        ASSERT_TRUE(written);
    }
    const struct {
        QString source;
        QString format;
        const char* extension;
        uint32_t pages;
    } cases[] = {
        {single, QStringLiteral("JPG (*.jpg) JPEG Bitmap"), ".jpg", 1},
        {pages, QStringLiteral("TIF (*.tif) TIFF Bitmap"), ".tif", 3},
    };
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_nWidth = 200;
        theOptions.m_nHeight = 200;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        host.format = c.format;
        host.addPath(c.source);
        // The estimate of either fits beside the holder; the enlarged images do not.
        DecodeBudget budget(24 * kMiB);
        auto holder = std::make_unique<Holder>(budget, 16 * kMiB);
        BatchRun run(host, OnBudget(budget));
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        EXPECT_TRUE(WaitingBecomes(budget, 1));
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(QFile::exists(OutputOf(c.source, c.extension)));
        holder.reset();
        run.Wait();
        CxImage written;
        for (uint32_t page = 0; page < c.pages; ++page) {
            written.SetFrame(int32_t(page));
            ASSERT_TRUE(written.Load(OutputOf(c.source, c.extension)));
            EXPECT_EQ(written.GetWidth(), 2000u);
        }
        if (c.pages > 1) {
            EXPECT_EQ(written.GetNumFrames(), int32_t(c.pages));
        }
        EXPECT_EQ(budget.InUse(), 0u);
        host.removePath(c.source);
    }
}

namespace {

// A source of `pages` pages, each 80 x 60 larger than the one before, from
// 400 x 300: a colour with a black diagonal.
bool MakeSource(const QString& path, int pages)
{
    if (pages == 1)
        return MakeTestImage(path, 400, 300, RGBQUAD{40, 50, 60, 0}, CXIMAGE_FORMAT_PNG);
    std::vector<CxImage> images{size_t(pages)};
    std::vector<CxImage*> pointers;
    for (uint32_t p = 0; p < uint32_t(pages); ++p) {
        const uint32_t w = 400 + 80 * p, h = 300 + 60 * p;
        if (!images[p].Create(w, h, 24))
            return false;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const bool line = (x * h / w) == y;
                uint8_t* px = images[p].ScanLine(y) + 3 * x;
                px[0] = line ? 0 : 40;
                px[1] = line ? 0 : 50;
                px[2] = line ? 0 : 60;
            }
        pointers.push_back(&images[p]);
    }
    std::FILE* f = std::fopen(EncodeFileName(path).constData(), "w+b");
    if (!f)
        return false;
    const bool written = EncodeTiffPages(f, pointers.data(), uint32_t(pages), COMPRESSION_LZW);
    return std::fclose(f) == 0 && written;
}

} // namespace

// Every grow gives way, so every file's first attempt is refused part of what
// it asks: the logo, larger than the source (halved after it, as in the
// fault this guards), the enlarged image, or a later and larger page. Whether
// the outputs replace their sources or go to a folder of their own, each
// source is put in place once, every page sized once and carrying its logo.
TEST_F(GrantedConversionTest, AFileWhoseDecodeGaveWayIsWrittenOnceAndWhole)
{
    const QString logo = dir.filePath("logo.png");
    ASSERT_TRUE(MakeTestImage(logo, 1000, 120, RGBQUAD{0, 0, 255, 0}, CXIMAGE_FORMAT_PNG));
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_bWidthPercent = theOptions.m_bHeightPercent = true;
        theOptions.m_ImageWatermark.m_nTransparency = 0;
        theOptions.m_ImageWatermark.m_nPosition = 0; // top left
        theOptions.m_ImageWatermark.m_nOffsetX = theOptions.m_ImageWatermark.m_nOffsetY = 0;
    }
    host.format = QStringLiteral("Original format");
    host.answers = std::vector<int>(8, 1); // each run replaces every existing file
    const struct {
        bool overwrite;
        bool withLogo;
        int32_t percent;
        int pages; // a TIFF kept page by page when more than one
    } cases[] = {
        {true, true, 50, 1},    {true, false, 200, 1}, {false, true, 50, 1},
        {false, false, 200, 1}, {true, true, 50, 3},   {false, true, 50, 3},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("overwrite %1, logo %2, pages %3")
                         .arg(c.overwrite)
                         .arg(c.withLogo)
                         .arg(c.pages)
                         .toStdString());
        const QString sources = dir.filePath(QStringLiteral("sources%1").arg(round));
        const QString outputs =
            c.overwrite ? sources : dir.filePath(QStringLiteral("out%1").arg(round));
        ++round;
        ASSERT_TRUE(QDir().mkpath(sources) && QDir().mkpath(outputs));
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_nWidth = theOptions.m_nHeight = c.percent;
            SetFixedText(theOptions.m_ImageWatermark.m_szImagePath, c.withLogo ? logo : QString());
        }
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            names << QString::fromLatin1(c.pages > 1 ? "s%1.tif" : "s%1.png").arg(i);
            ASSERT_TRUE(MakeSource(sources + u'/' + names.back(), c.pages));
            host.addPath(sources + u'/' + names.back());
        }
        {
            const auto g = host.lock();
            host.destination = c.overwrite ? host.overwriteDir : outputs;
        }
        // What is put in place under the outputs' names, as the folder saw it.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(
            inotify_add_watch(watch, EncodeFileName(outputs).constData(), IN_CREATE | IN_MOVED_TO),
            0);

        DecodeBudget budget(256 * kMiB);
        std::atomic<int> gaveWay{0};
        budget.SetGrowGivesWay([&] {
            ++gaveWay;
            return true;
        });
        {
            BatchRun run(host, OnBudget(budget));
            ASSERT_EQ(run.OnStart(), StartOutcome::Started);
            run.Wait();
        }
        std::map<QString, int> placed;
        alignas(inotify_event) char events[64 * 1024];
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len > 0)
                    ++placed[QString::fromUtf8(e->name)];
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        ::close(watch);

        EXPECT_GE(gaveWay, names.size());
        EXPECT_EQ(host.closingFailedCounts.back(), 0);
        // All four were written (each put in place once, below), nothing else beside them.
        EXPECT_EQ(QDir(outputs).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
        const auto scaled = [&](uint32_t v) { return v * uint32_t(c.percent) / 100; };
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            host.removePath(sources + u'/' + name);
            EXPECT_EQ(placed[name], 1);
            for (int page = 0; page < c.pages; ++page) {
                SCOPED_TRACE(page);
                CxImage written;
                written.SetFrame(page);
                ASSERT_TRUE(written.Load(outputs + u'/' + name));
                if (c.pages > 1) {
                    EXPECT_EQ(written.GetNumFrames(), c.pages);
                }
                const bool sizedOnce = written.GetWidth() == scaled(400 + 80 * uint32_t(page)) &&
                                       written.GetHeight() == scaled(300 + 60 * uint32_t(page));
                EXPECT_TRUE(sizedOnce) << written.GetWidth() << " x " << written.GetHeight();
                if (!sizedOnce)
                    continue;
                // Points of the full-size page: in the logo's top left corner,
                // and below it on the source.
                const uint8_t* corner = written.ScanLine(scaled(20)) + 3 * scaled(60);
                const uint8_t* source = written.ScanLine(scaled(160)) + 3 * scaled(300);
                EXPECT_NEAR(corner[2], c.withLogo ? 255 : 60, 2);
                EXPECT_NEAR(corner[0], c.withLogo ? 0 : 40, 2);
                EXPECT_NEAR(source[2], 60, 2);
                EXPECT_NEAR(source[0], 40, 2);
            }
        }
        EXPECT_EQ(budget.InUse(), 0u);
    }
}

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QTemporaryDir>

#include "engine/batch_test_host.h"
#include "engine/decode_budget.h"
#include "platform/file_name.h"
#include "support/codec_test_util.h"

namespace {

using namespace std::chrono_literals;

// Runs Acquire on its own thread; tells whether it was granted.
class Requester {
public:
    Requester(DecodeBudget& budget, uint64_t bytes)
        : m_thread([this, &budget, bytes] {
              DecodeBudget::Grant grant = budget.Acquire(bytes);
              m_granted = true;
              while (!m_release)
                  std::this_thread::sleep_for(1ms);
          })
    {}
    ~Requester()
    {
        m_release = true;
        m_thread.join();
    }
    bool granted() const { return m_granted; }
    void release() { m_release = true; }
    bool waitGranted() const
    {
        for (int i = 0; i < 2000 && !m_granted; ++i)
            std::this_thread::sleep_for(1ms);
        return m_granted;
    }

private:
    std::atomic<bool> m_granted{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

bool WaitingBecomes(const DecodeBudget& budget, int count)
{
    for (int i = 0; i < 2000; ++i) {
        if (budget.Waiting() == count)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

} // namespace

TEST(DecodeBudget, ADecodeThatDoesNotFitWaitsForOthersToFinish)
{
    DecodeBudget budget(100);
    Requester a(budget, 60);
    ASSERT_TRUE(a.waitGranted());
    Requester b(budget, 30);
    ASSERT_TRUE(b.waitGranted()); // 90 fit
    Requester c(budget, 50);
    ASSERT_TRUE(WaitingBecomes(budget, 1));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(c.granted());
    b.release(); // 60 + 50 still too much
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(c.granted());
    a.release();
    EXPECT_TRUE(c.waitGranted());
    EXPECT_EQ(budget.InUse(), 50u);
}

TEST(DecodeBudget, ADecodeLargerThanTheBudgetRunsAloneAndIsNotPassedOver)
{
    DecodeBudget budget(100);
    Requester small(budget, 10);
    ASSERT_TRUE(small.waitGranted());
    Requester huge(budget, 500);
    ASSERT_TRUE(WaitingBecomes(budget, 1));
    Requester later(budget, 10); // would fit, but comes after the large one
    ASSERT_TRUE(WaitingBecomes(budget, 2));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(huge.granted());
    EXPECT_FALSE(later.granted());

    small.release();
    ASSERT_TRUE(huge.waitGranted());
    EXPECT_EQ(budget.InUse(), 500u);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(later.granted()); // alone means alone
    huge.release();
    EXPECT_TRUE(later.waitGranted());
}

TEST(DecodeBudget, AGrantIsGivenBackWhenItsDecodeThrows)
{
    DecodeBudget budget(100);
    EXPECT_THROW(
        {
            const DecodeBudget::Grant grant = budget.Acquire(80);
            throw std::bad_alloc();
        },
        std::bad_alloc);
    EXPECT_EQ(budget.InUse(), 0u);
    Requester next(budget, 80);
    EXPECT_TRUE(next.waitGranted());

    // A grant moved on is given back once, by its last holder.
    DecodeBudget::Grant moved;
    {
        DecodeBudget::Grant first = budget.Acquire(0);
        moved = std::move(first);
    }
    EXPECT_EQ(budget.InUse(), 80u);
}

TEST(DecodeBudget, ManyThreadsOfMixedSizesAllFinishWithinTheBudget)
{
    constexpr uint64_t kCapacity = 1000;
    DecodeBudget budget(kCapacity);
    std::atomic<int> holders{0};
    std::atomic<bool> overCommitted{false};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random{unsigned(t)};
            for (int i = 0; i < 150; ++i) {
                // Now and then one larger than the whole budget.
                const uint64_t bytes = random() % 20 == 0 ? 3000 : random() % 600;
                const DecodeBudget::Grant grant = budget.Acquire(bytes);
                const int together = ++holders;
                if (together > 1 && budget.InUse() > kCapacity)
                    overCommitted = true;
                std::this_thread::yield();
                --holders;
            }
            ++done;
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(done, 12);
    EXPECT_FALSE(overCommitted);
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_EQ(budget.Waiting(), 0);
}

TEST(DecodeBudget, TheProcessBudgetIsAQuarterOfTheMemoryAndAtLeastOneGiB)
{
    const uint64_t memory = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGE_SIZE));
    EXPECT_EQ(DecodeBudget::DefaultCapacity(), std::max<uint64_t>(uint64_t(1) << 30, memory / 4));
    EXPECT_EQ(&DecodeBudget::Process(), &DecodeBudget::Process());
}

TEST(DecodeEstimate, TheHeaderGivesTheDecodedSizeOfEachFormat)
{
    QTemporaryDir dir;
    constexpr uint32_t kW = 300, kH = 200;
    const struct {
        const char* name;
        uint32_t format;
    } cases[] = {
        {"a.png", CXIMAGE_FORMAT_PNG}, {"a.jpg", CXIMAGE_FORMAT_JPG}, {"a.gif", CXIMAGE_FORMAT_GIF},
        {"a.bmp", CXIMAGE_FORMAT_BMP}, {"a.tif", CXIMAGE_FORMAT_TIF}, {"a.pcx", CXIMAGE_FORMAT_PCX},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(MakeTestImage(path, kW, kH, RGBQUAD{10, 20, 30, 0}, c.format)) << c.name;
        const uint64_t estimate = EstimateDecodeBytes(path);
        // At least what the image takes in the kit, and not wildly more.
        const uint64_t least = c.format == CXIMAGE_FORMAT_GIF ? kW * kH : kW * kH * 3;
        EXPECT_GE(estimate, least) << c.name;
        EXPECT_LE(estimate, std::max<uint64_t>(kW * kH * 16, 16 << 20)) << c.name;
    }
}

TEST(DecodeEstimate, AHugeDeclaredImageInATinyFileIsEstimatedFromItsHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.png");
    const QByteArray ihdr = Be32Bytes(16384) + Be32Bytes(16384) + QByteArray("\x08\x02\0\0\0", 5);
    ASSERT_TRUE(WriteBytes(path, QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr)));
    EXPECT_GE(EstimateDecodeBytes(path), uint64_t(16384) * 16384 * 3);
}

TEST(DecodeEstimate, NoRegularFileIsNothingToDecode)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(mkfifo(EncodeFileName(fifo).constData(), 0600), 0);
    EXPECT_EQ(EstimateDecodeBytes(fifo), 0u); // and does not block
    EXPECT_EQ(EstimateDecodeBytes(dir.filePath("missing.png")), 0u);
    EXPECT_EQ(EstimateDecodeBytes(dir.path()), 0u);
    // A file whose header tells nothing: guessed from its size.
    const QString text = dir.filePath("text.png");
    ASSERT_TRUE(WriteBytes(text, QByteArray(4096, 'x')));
    EXPECT_GE(EstimateDecodeBytes(text), 4096u);
}

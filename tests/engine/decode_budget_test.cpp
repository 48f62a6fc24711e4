/*
 * Tests DecodeBudget, a byte capacity that decodes share. Acquire blocks until the request fits
 * beside what is in use, and it returns a Grant that gives the bytes back when destroyed or moved
 * from. Requests are served in order of arrival, and one larger than the capacity waits until it
 * can run alone. The file also checks how DecodeCapacity derives the capacity from memory limits,
 * and how EstimateDecodeBytes reads the decoded size from a file's header without reading or
 * opening more than it must. Requester and WaitingBecomes poll in 1 ms steps, up to 2000 tries.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QTemporaryDir>

#include "engine/batch_test_host.h"
#include "engine/convert_file.h"
#include "engine/decode_budget.h"
#include "engine/kit/codecs/tiff_codec.h"
#include "platform/file_name.h"
#include "platform/memory_limits.h"
#include "support/address_space_limit.h"
#include "support/codec_test_util.h"
#include "support/special_files.h"

namespace {

using namespace std::chrono_literals;

// What a file whose header gives no figure counts as.
constexpr uint64_t kUnknown = uint64_t(7) << 30;

// Runs Acquire on its own thread; tells whether it was granted.
class Requester {
public:
    // The thread starts at once and holds its grant until released. m_thread is declared after the
    // two flags, so both are built before the thread can touch them.
    Requester(DecodeBudget& budget, uint64_t bytes)
        : m_thread([this, &budget, bytes] {
              DecodeBudget::Grant grant = budget.Acquire(bytes);
              m_granted = true;
              while (!m_release)
                  std::this_thread::sleep_for(1ms);
          })
    {}
    // Join waits for Acquire to return too, so destroying a Requester that has not been granted
    // blocks until it is.
    ~Requester()
    {
        m_release = true;
        m_thread.join();
    }
    bool granted() const { return m_granted; }
    void release() { m_release = true; }
    // Returns false only after about 2 s without a grant, so a slow machine does not make a test
    // fail.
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

// Polls Waiting() until it equals count, which shows that a request has reached its wait and is
// not merely yet to run.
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

// Trace: 60 is granted and 30 fits beside it (90). 50 would make 140 > 100, so it waits. After b
// goes, 60 + 50 = 110 is still too much; only after a goes does 50 run, alone.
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

// 500 exceeds the capacity of 100, so it waits until nothing is in use. The later 10 would fit
// beside small but queues behind it.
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
    // While the 500 runs, InUse is already past the capacity, so even a request of 10 has to wait.
    EXPECT_FALSE(later.granted()); // alone means alone
    huge.release();
    EXPECT_TRUE(later.waitGranted());
}

// The grant is destroyed during stack unwinding and gives its 80 back, which the next request of
// 80 proves by being granted.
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
        // A request of 0 fits beside the 80 that next holds. After the move, first gives nothing
        // back when it leaves scope, so InUse stays at 80.
        DecodeBudget::Grant first = budget.Acquire(0);
        moved = std::move(first);
    }
    EXPECT_EQ(budget.InUse(), 80u);
}

// Twelve threads each make 150 requests up to 599 bytes, with about one in twenty asking for 3000.
// Over-commit is flagged only when more than one holder is in, because a grant above the capacity
// alone is allowed.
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

// The capacity is a quarter of the least of the limits given. From physical memory alone it is
// never below 1 GiB (2 GiB and 0 both give 1 GiB), but a smaller explicit limit is followed: 1 GiB
// of address space gives 256 MiB.
TEST(DecodeBudget, TheCapacityIsAQuarterOfTheLeastLimitInForce)
{
    constexpr uint64_t kGiB = uint64_t(1) << 30;
    const std::optional<uint64_t> none;
    const struct {
        uint64_t physical;
        std::optional<uint64_t> addressSpace, controlGroup;
        uint64_t expected;
    } cases[] = {
        {24 * kGiB, none, none, 6 * kGiB},
        {2 * kGiB, none, none, kGiB}, // at least 1 GiB of physical memory
        {24 * kGiB, uint64_t(2000000) * 1024, none, uint64_t(2000000) * 1024 / 4},
        {24 * kGiB, none, 8 * kGiB, 2 * kGiB},
        {24 * kGiB, 6 * kGiB, 3 * kGiB, 3 * kGiB / 4},
        {24 * kGiB, 64 * kGiB, 40 * kGiB, 6 * kGiB},
        {2 * kGiB, kGiB, none, kGiB / 4}, // a limit below the floor is kept to
        {0, none, none, kGiB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeCapacity(c.physical, c.addressSpace, c.controlGroup), c.expected)
            << c.physical << " " << c.addressSpace.value_or(0) << " " << c.controlGroup.value_or(0);
    // Process() hands back the same object on every call.
    EXPECT_EQ(&DecodeBudget::Process(), &DecodeBudget::Process());
}

// As under `ulimit -v 2000000`: the budget is a quarter of the address space.
TEST(DecodeBudget, TheProcessBudgetKeepsToTheAddressSpaceLimit)
{
    // Sanitizer builds reserve their own address space, so the cap cannot be applied and the test
    // is skipped.
    if (!kAddressSpaceCapWorks)
        GTEST_SKIP() << "the sanitizers reserve the address space themselves";
    constexpr uint64_t kLimit = uint64_t(2000000) * 1024;
    // The limit is set in a forked child, so it never constrains the test process. The alarm
    // bounds the child's run time, _exit skips the parent's exit handlers, and 100 marks a
    // setrlimit that failed.
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        const rlimit limit{rlim_t(kLimit), rlim_t(kLimit)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(100);
        // The child exits 0 only if both the default capacity and the process memory limit keep
        // within the 2000000 KiB cap.
        const bool kept =
            DecodeBudget::DefaultCapacity() <= kLimit / 4 && ProcessMemoryLimit() <= kLimit;
        ::_exit(kept ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Each format is made at 300 x 200. The estimate must be at least 180000 bytes (60000 for GIF, at
// one byte per pixel) and at most 32 bytes per pixel, which is 1920000.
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
        {"a.tga", CXIMAGE_FORMAT_TGA}, {"a.ras", CXIMAGE_FORMAT_RAS}, {"a.ppm", CXIMAGE_FORMAT_PNM},
        {"a.jp2", CXIMAGE_FORMAT_JP2}, {"a.j2k", CXIMAGE_FORMAT_JPC},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(MakeTestImage(path, kW, kH, RGBQUAD{10, 20, 30, 0}, c.format)) << c.name;
        const uint64_t estimate = EstimateDecodeBytes(path, c.format, kUnknown);
        // At least what the image takes in the kit, and not wildly more.
        const uint64_t least = c.format == CXIMAGE_FORMAT_GIF ? kW * kH : kW * kH * 3;
        EXPECT_GE(estimate, least) << c.name;
        EXPECT_LE(estimate, kW * kH * 32) << c.name;
    }
}

// The file holds only a signature and one header chunk with no image data. The estimate must still
// reach 16384 * 16384 * 3 = 805306368 bytes.
TEST(DecodeEstimate, AHugeDeclaredImageInATinyFileIsEstimatedFromItsHeader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.png");
    const QByteArray ihdr = Be32Bytes(16384) + Be32Bytes(16384) + QByteArray("\x08\x02\0\0\0", 5);
    ASSERT_TRUE(WriteBytes(path, QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr)));
    EXPECT_GE(EstimateDecodeBytes(path, CXIMAGE_FORMAT_PNG, kUnknown), uint64_t(16384) * 16384 * 3);
}

// 4096 bytes of 'x' carry no header, so the caller's fallback of 7 GiB comes back unchanged.
TEST(DecodeEstimate, AFileWhoseHeaderGivesNoFigureCountsAsTheWholeBudget)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("text.png");
    ASSERT_TRUE(WriteBytes(text, QByteArray(4096, 'x')));
    EXPECT_EQ(EstimateDecodeBytes(text, CXIMAGE_FORMAT_PNG, kUnknown), kUnknown);
    // 10000 x 10000 in a few bytes: no longer taken for eight times its size.
    const QString stream = dir.filePath("p.j2k");
    ASSERT_TRUE(MakeTestImage(stream, 64, 64, RGBQUAD{10, 20, 30, 0}, CXIMAGE_FORMAT_JPC));
    QByteArray bytes = ReadAll(stream);
    ASSERT_GE(bytes.size(), 16);
    // The edited stream must be estimated at no less than 10000 * 10000 * 3 * 4 = 1.2e9 bytes,
    // however few bytes the file itself holds.
    bytes.replace(8, 8, Be32Bytes(10000) + Be32Bytes(10000)); // SIZ's Xsiz, Ysiz
    ASSERT_TRUE(WriteBytes(stream, bytes));
    EXPECT_GE(EstimateDecodeBytes(stream, CXIMAGE_FORMAT_JPC, kUnknown),
              uint64_t(10000) * 10000 * 3 * 4);
}

// Worked figures: all = 180000 + 90000 + 360000 + 180000 + 120000 = 930000 and largest = 360000.
// The default reads the first page (180000), while Every must land in [360000, 720000) and stay
// below all.
TEST(DecodeEstimate, AMultiPageTiffConvertedWholeCountsItsLargestPage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("pages.tif");
    // Uncompressed, so that the later directories lie past the head of the file.
    // The largest page is neither the first nor the last.
    const uint32_t sides[][2] = {{300, 200}, {200, 150}, {400, 300}, {300, 200}, {400, 100}};
    std::vector<CxImage> pages;
    uint64_t all = 0;
    for (const auto& side : sides) {
        pages.push_back(MakeImage(side[0], side[1], 24));
        all += uint64_t(side[0]) * side[1] * 3;
    }
    const uint64_t largest = 400 * 300 * 3;
    std::vector<CxImage*> pointers;
    for (CxImage& page : pages)
        pointers.push_back(&page);
    {
        std::FILE* f = std::fopen(EncodeFileName(path).constData(), "w+b");
        ASSERT_NE(f, nullptr);
        const bool written = EncodeTiffPages(f, pointers.data(), int(pointers.size()), 1);
        ASSERT_EQ(std::fclose(f), 0);
        ASSERT_TRUE(written);
    }
    // The assertion ensures the file passes 128 KiB, so the later pages lie well into it and are
    // not all near the start.
    ASSERT_GT(ReadAll(path).size(), 64 * 1024 * 2);
    // The file is read as the pages need it, never held whole.
    const uint64_t first = EstimateDecodeBytes(path, CXIMAGE_FORMAT_TIF, kUnknown);
    const uint64_t every =
        EstimateDecodeBytes(path, CXIMAGE_FORMAT_TIF, kUnknown, PagesRead::Every);
    EXPECT_GE(first, 300 * 200 * 3);
    EXPECT_LT(first, 300 * 200 * 8);
    // The pages are read one after another, each let go before the next.
    EXPECT_GE(every, largest);
    EXPECT_LT(every, largest * 2);
    EXPECT_LT(every, all);
    EXPECT_GT(every, first);

    // The batch asks for every page only where the output keeps them all.
    ConversionChoices choices;
    choices.format = QStringLiteral("TIF (*.tif) TIFF Bitmap");
    EXPECT_TRUE(KeepsEveryPage(choices, path));
    choices.format = QStringLiteral("BMP (*.bmp) Windows Bitmap");
    EXPECT_FALSE(KeepsEveryPage(choices, path));
    choices.format = QStringLiteral("TIF (*.tif) TIFF Bitmap");
    EXPECT_FALSE(KeepsEveryPage(choices, dir.filePath("a.png")));
}

// A missing path and a directory both count as nothing to decode. Each special file must return,
// and return 0, within the time that FinishesWithin allows.
TEST(DecodeEstimate, NoRegularFileIsNothingToDecode)
{
    QTemporaryDir dir;
    EXPECT_EQ(EstimateDecodeBytes(dir.filePath("missing.png"), CXIMAGE_FORMAT_PNG, kUnknown), 0u);
    EXPECT_EQ(EstimateDecodeBytes(dir.path(), CXIMAGE_FORMAT_PNG, kUnknown), 0u);
    const std::vector<SpecialFile> special = MakeSpecialFiles(dir.path(), QStringLiteral(".png"));
    ASSERT_FALSE(special.empty());
    for (const SpecialFile& file : special) {
        // It starts at 1, so a 0 proves the call really assigned it.
        uint64_t estimate = 1;
        EXPECT_TRUE(FinishesWithin(
            [&] { estimate = EstimateDecodeBytes(file.path, CXIMAGE_FORMAT_PNG, kUnknown); },
            FifoPaths(special)))
            << file.kind;
        EXPECT_EQ(estimate, 0u) << file.kind;
    }
}

// If EstimateDecodeBytes opened the FIFO for reading, the writer's blocked open would go through
// and set writerIn.
TEST(DecodeEstimate, AFifoIsNotEvenOpened)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(mkfifo(EncodeFileName(fifo).constData(), 0600), 0);
    // A writer waits in its open until some reader opens the FIFO.
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        const int fd = ::open(EncodeFileName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        writerIn = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    });
    std::this_thread::sleep_for(100ms); // the writer is in its open by now
    EXPECT_EQ(EstimateDecodeBytes(fifo, CXIMAGE_FORMAT_PNG, kUnknown), 0u);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(writerIn);
    // Let the writer go.
    const int reader = ::open(EncodeFileName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0)
        ::close(reader);
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "platform/thread_start.h"
#include "ui/file_list/thumbnail_pool.h"
#include "ui_test_util.h"

namespace {

// A reader that holds its first call until released, and records every path.
struct GatedReader {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    bool firstStarted = false;
    std::vector<QString> paths;
    int nice = -100;

    ThumbnailResult Read(const QString& path)
    {
        std::unique_lock l(lock);
        paths.push_back(path);
        nice = getpriority(PRIO_PROCESS, id_t(gettid()));
        firstStarted = true;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
        ThumbnailResult r;
        r.opened = true;
        r.sizeText = path;
        return r;
    }
    void WaitFirst()
    {
        std::unique_lock l(lock);
        cv.wait(l, [this] { return firstStarted; });
    }
    void Open()
    {
        std::lock_guard l(lock);
        open = true;
        cv.notify_all();
    }
};

// The results the pool hands to the GUI thread, in their order.
struct Results {
    std::vector<std::pair<quint64, ThumbnailResult>> got;
    explicit Results(ThumbnailPool& pool)
    {
        QObject::connect(&pool, &ThumbnailPool::ready, &pool,
                         [this](quint64 s, const ThumbnailResult& r) { got.emplace_back(s, r); });
    }
    int count() const { return int(got.size()); }
};

} // namespace

TEST(ThumbnailPool, NewestRequestFirstAndCancelledOnesDropped)
{
    GatedReader reader;
    ThumbnailPool pool(1, [&](const QString& p) { return reader.Read(p); });
    Results ready(pool);
    pool.Request(1, "one");
    reader.WaitFirst();
    pool.Request(2, "two");
    pool.Request(3, "three");
    pool.Request(4, "four");
    pool.Cancel(3);
    reader.Open();
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 3; }));
    EXPECT_EQ(reader.paths, (std::vector<QString>{"one", "four", "two"}));
    EXPECT_EQ(ready.got[0].first, 1u);
    EXPECT_EQ(ready.got[1].first, 4u);
    EXPECT_EQ(ready.got[1].second.sizeText, "four");
    EXPECT_EQ(pool.ReadCount(), 3);
}

TEST(ThumbnailPool, StopDropsPendingRequestsAndDoesNotWaitForARunningRead)
{
    // Held by the read as well: the abandoned read may outlive this scope's pool.
    auto reader = std::make_shared<GatedReader>();
    QObject receiver;
    int delivered = 0;
    std::thread watchdog;
    std::chrono::steady_clock::duration stopping{};
    {
        ThumbnailPool pool(1, [reader](const QString& p) { return reader->Read(p); });
        QObject::connect(&pool, &ThumbnailPool::ready, &receiver, [&] { ++delivered; });
        pool.Request(1, "one");
        reader->WaitFirst();
        pool.Request(2, "two");
        pool.Request(3, "three");
        EXPECT_EQ(pool.PendingCount(), 2);
        // Were Stop to wait for the read, it would wait for this.
        watchdog = std::thread([reader] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            reader->Open();
        });
        const auto start = std::chrono::steady_clock::now();
        pool.Stop();
        stopping = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(pool.PendingCount(), 0);
        pool.Request(4, "four"); // after Stop: ignored
    }
    EXPECT_LT(stopping, std::chrono::seconds(1));
    watchdog.join(); // the held read ends now, after its pool
    ASSERT_TRUE(WaitUntil([&] { return reader.use_count() == 1; }, 5)); // its thread is gone
    WaitUntil([] { return false; }, 0);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(reader->paths, std::vector<QString>{"one"});
}

TEST(ThumbnailPool, ReadsRunBelowTheCallersPriority)
{
    const int own = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (own >= 19)
        GTEST_SKIP() << "the tests already run at nice " << own;
    GatedReader reader;
    reader.Open();
    ThumbnailPool pool(1, [&](const QString& p) { return reader.Read(p); });
    Results ready(pool);
    pool.Request(1, "one");
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 1; }));
    EXPECT_EQ(reader.nice, 19);
}

TEST(ThumbnailPool, AReadThatRunsOutOfMemoryFailsItsFileAndTheThreadServesOn)
{
    QTemporaryDir dir;
    const QString huge = dir.filePath("huge.png");
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not decoded") > 0);
    file.close();
    std::vector<QString> paths;
    ThumbnailPool pool(1, [&](const QString& p) {
        paths.push_back(p);
        if (p == huge)
            throw std::bad_alloc();
        ThumbnailResult r;
        r.opened = true;
        r.sizeText = p;
        r.thumbnail = QImage(4, 3, QImage::Format_RGB32);
        return r;
    });
    Results ready(pool);
    pool.Request(1, huge);
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 1; }));
    pool.Request(2, "next");
    ASSERT_TRUE(WaitUntil([&] { return ready.count() == 2; }));

    const ThumbnailResult& failed = ready.got[0].second;
    EXPECT_EQ(ready.got[0].first, 1u);
    EXPECT_TRUE(failed.thumbnail.isNull());
    EXPECT_TRUE(failed.propertiesText.isEmpty());
    // Stamped as the file is: the list does not ask for it again until it changes.
    EXPECT_TRUE(failed.stamp.exists);
    EXPECT_EQ(failed.stamp, ReadFileStamp(huge));
    EXPECT_EQ(ready.got[1].first, 2u);
    EXPECT_EQ(ready.got[1].second.sizeText, "next");
    EXPECT_FALSE(ready.got[1].second.thumbnail.isNull());
    EXPECT_EQ(paths, (std::vector<QString>{huge, "next"}));
}

// Threads that cannot be started are done without; with none at all a request
// fails its file at once, stamped as a failed read is, and a later request
// tries for a thread again.
TEST(ThumbnailPool, WithoutAThreadARequestFailsItsFileAndALaterOneIsRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("bytes") > 0);
    file.close();
    const struct {
        const char* name;
        ThreadStartFault fault;
        int started; // threads that start before the failures
    } cases[] = {
        {"none, no thread", ThreadStartFault::SystemError, 0},
        {"none, no memory", ThreadStartFault::OutOfMemory, 0},
        {"one of three", ThreadStartFault::SystemError, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> reads{0};
        std::unique_ptr<ThumbnailPool> pool;
        std::unique_ptr<Results> ready;
        {
            const FailingThreadStarts failing("thumbnails", c.fault, c.started);
            pool = std::make_unique<ThumbnailPool>(3, [&](const QString& p) {
                ++reads;
                ThumbnailResult r;
                r.opened = true;
                r.sizeText = p;
                return r;
            });
            ready = std::make_unique<Results>(*pool);
            pool->Request(1, path);
            ASSERT_TRUE(WaitUntil([&] { return ready->count() == 1; }));
            // The constructor gives up at the first refusal; a request with no
            // thread at all tries once more.
            EXPECT_EQ(failing.Failed(), c.started == 0 ? 2 : 1);
        }
        EXPECT_EQ(ready->got[0].first, 1u);
        EXPECT_EQ(ready->got[0].second.opened, c.started > 0);
        if (c.started == 0) {
            EXPECT_EQ(reads, 0);
            EXPECT_EQ(ready->got[0].second.stamp, ReadFileStamp(path));
        }
        pool->Request(2, path);
        ASSERT_TRUE(WaitUntil([&] { return ready->count() == 2; }));
        EXPECT_EQ(ready->got[1].first, 2u);
        EXPECT_TRUE(ready->got[1].second.opened);
        EXPECT_EQ(reads, c.started > 0 ? 2 : 1);
    }
}

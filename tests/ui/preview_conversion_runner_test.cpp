/*
 * Tests for PreviewConversionRunner, which runs a conversion function on its own thread and hands
 * the result to a Done callback on the test's thread. It refuses a second Start while busy and
 * delivers nothing after Drop or destruction. HeldConversion holds its worker at a Gate so each
 * test decides when the conversion ends. Delivery records how often Done ran, what it received and
 * on which thread. Tests spin the event loop with WaitUntil or processEvents so that delivery can
 * arrive.
 */
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <thread>

#include <QCoreApplication>
#include <QTimer>

#include "platform/thread_start.h"
#include "tests/ui/ui_test_util.h"
#include "ui/preview/preview_conversion_runner.h"

namespace {

// Holds the conversion until the test lets it go.
class Gate {
public:
    void Open()
    {
        // Setting the flag under the lock means a Wait that has just seen m_open false cannot miss
        // the notify; notify_all releases every waiter.
        std::lock_guard lock(m_lock);
        m_open = true;
        m_cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_lock);
        // The predicate form survives spurious wakeups and returns at once if Open already ran.
        m_cv.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
};

// A conversion that waits at the gate and then answers a 7 x 5 image; it
// records what it was given and where it ran.
struct HeldConversion {
    Gate gate;
    // These two are atomic because the worker writes them while the test thread polls them. The
    // plain fields are read only after the test has waited on started or on a delivery.
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::thread::id thread;
    QString path, format;
    SizingSwitches switches;

    PreviewConversionRunner::Conversion Function()
    {
        // The lambda captures this, so the HeldConversion must outlive the runner; each test
        // declares it before the runner so it is destroyed after.
        return [this](ConversionHost& host, const QString& p) -> std::optional<CxImage> {
            thread = std::this_thread::get_id();
            path = p;
            format = host.formatText();
            switches = host.sizingSwitches();
            // started is set last, so a test that sees it true also finds thread, path, format and
            // switches filled in.
            started = true;
            gate.Wait();
            CxImage image(0);
            // The 7-pixel width is what the first test checks at the other end.
            EXPECT_TRUE(image.Create(7, 5, 24));
            ended = true;
            return image;
        };
    }
};

struct Delivery {
    int calls = 0;
    std::optional<CxImage> image;
    std::thread::id thread;
    PreviewConversionRunner::Done Function()
    {
        // A nullopt result is stored as it is, so a failed conversion shows as one call with no
        // image.
        return [this](std::optional<CxImage> result) {
            ++calls;
            image = std::move(result);
            thread = std::this_thread::get_id();
        };
    }
};

const QString kFormat = QStringLiteral("PNG (*.png) Portable Network Graphics");

TEST(PreviewConversionRunnerTest, ConvertsOffTheGuiThreadWhileEventsFlow)
{
    HeldConversion conversion;
    Delivery delivery;
    PreviewConversionRunner runner(conversion.Function());
    // Only keepAspect and smartCrop are set; the test later checks that the other two switches
    // arrive false.
    const SizingSwitches switches{.keepAspect = true, .smartCrop = true};
    ASSERT_TRUE(
        runner.Start(QStringLiteral("/pictures/a.jpg"), switches, kFormat, delivery.Function()));
    // One preview at a time.
    Delivery second;
    // Refused because the first conversion is still held at the gate, and second's callback never
    // runs.
    EXPECT_FALSE(runner.Start(QStringLiteral("/pictures/b.jpg"), {}, kFormat, second.Function()));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    // Three ticks while the worker is blocked show that the GUI event loop keeps running during
    // the conversion.
    ASSERT_TRUE(WaitUntil([&] { return conversion.started && ticks >= 3; }));
    EXPECT_EQ(delivery.calls, 0);
    EXPECT_TRUE(runner.IsBusy());

    conversion.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return delivery.calls > 0; }));
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(second.calls, 0);
    EXPECT_FALSE(runner.IsBusy());
    EXPECT_NE(conversion.thread, std::this_thread::get_id());
    EXPECT_EQ(delivery.thread, std::this_thread::get_id());
    ASSERT_TRUE(delivery.image.has_value());
    EXPECT_EQ(delivery.image->GetWidth(), 7u);
    EXPECT_EQ(conversion.path, QStringLiteral("/pictures/a.jpg"));
    EXPECT_EQ(conversion.format, kFormat);
    EXPECT_TRUE(conversion.switches.keepAspect && conversion.switches.smartCrop);
    EXPECT_FALSE(conversion.switches.heightPriority || conversion.switches.noEnlarge);
}

TEST(PreviewConversionRunnerTest, ADroppedConversionEndsUnseen)
{
    HeldConversion conversion;
    Delivery dropped;
    PreviewConversionRunner runner(conversion.Function());
    ASSERT_TRUE(runner.Start(QStringLiteral("a.jpg"), {}, kFormat, dropped.Function()));
    ASSERT_TRUE(WaitUntil([&] { return bool(conversion.started); }));
    // After Drop the runner stays busy until its thread ends, but the dropped callback is never
    // called and a new Start is accepted.
    runner.Drop();
    EXPECT_TRUE(runner.IsBusy()); // its thread still converts
    conversion.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !runner.IsBusy(); }));
    EXPECT_EQ(dropped.calls, 0);

    // The next one is shown again.
    Delivery next;
    ASSERT_TRUE(runner.Start(QStringLiteral("b.jpg"), {}, kFormat, next.Function()));
    ASSERT_TRUE(WaitUntil([&] { return next.calls > 0; }));
    EXPECT_EQ(dropped.calls, 0);
}

TEST(PreviewConversionRunnerTest, DestroyedWhileConvertingWaitsAndDeliversNothing)
{
    HeldConversion conversion;
    Delivery delivery;
    auto runner = std::make_unique<PreviewConversionRunner>(conversion.Function());
    ASSERT_TRUE(runner->Start(QStringLiteral("a.jpg"), {}, kFormat, delivery.Function()));
    ASSERT_TRUE(WaitUntil([&] { return bool(conversion.started); }));
    // Let go a moment after the runner began to go, so that its end has to wait.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        conversion.gate.Open();
    });
    runner.reset();
    EXPECT_TRUE(conversion.ended);
    opener.join();
    // Flushing queued events first means a zero count proves no delivery was posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivery.calls, 0);
}

} // namespace

TEST(PreviewConversionRunnerTest, AConversionThatRunsOutOfMemoryShowsNothingAndTheNextOneRuns)
{
    int attempts = 0;
    PreviewConversionRunner runner(
        [&](ConversionHost&, const QString& path) -> std::optional<CxImage> {
            ++attempts;
            // Even when the conversion throws, Done runs once with no image and the runner is no
            // longer busy.
            if (path == QStringLiteral("huge.png"))
                throw std::bad_alloc();
            CxImage image(0);
            EXPECT_TRUE(image.Create(3, 2, 24));
            return image;
        });
    Delivery failed;
    ASSERT_TRUE(runner.Start(QStringLiteral("huge.png"), {}, kFormat, failed.Function()));
    ASSERT_TRUE(WaitUntil([&] { return failed.calls > 0; }));
    EXPECT_FALSE(failed.image.has_value());
    EXPECT_FALSE(runner.IsBusy());

    Delivery next;
    ASSERT_TRUE(runner.Start(QStringLiteral("small.png"), {}, kFormat, next.Function()));
    ASSERT_TRUE(WaitUntil([&] { return next.calls > 0; }));
    ASSERT_TRUE(next.image.has_value());
    EXPECT_EQ(next.image->GetWidth(), 3u);
    EXPECT_EQ(attempts, 2);
}

TEST(PreviewConversionRunnerTest, AConversionThatCannotGetAThreadIsRefusedAndTheNextOneRuns)
{
    for (const ThreadStartFault fault :
         {ThreadStartFault::SystemError, ThreadStartFault::OutOfMemory}) {
        SCOPED_TRACE(int(fault));
        // Atomic because the worker thread increments it while the test thread reads it.
        std::atomic<int> attempts{0};
        PreviewConversionRunner runner(
            [&](ConversionHost&, const QString&) -> std::optional<CxImage> {
                ++attempts;
                CxImage image(0);
                if (!image.Create(3, 2, 24))
                    return std::nullopt;
                return image;
            });
        Delivery refused;
        {
            // Within this scope the "preview" thread start fails with the given fault: Start
            // returns false, the conversion never runs and Done is never called.
            const FailingThreadStarts failing("preview", fault);
            EXPECT_FALSE(runner.Start(QStringLiteral("a.png"), {}, kFormat, refused.Function()));
            EXPECT_EQ(failing.Failed(), 1);
        }
        EXPECT_FALSE(runner.IsBusy());
        QCoreApplication::processEvents();
        EXPECT_EQ(refused.calls, 0);
        EXPECT_EQ(attempts, 0);

        Delivery next;
        ASSERT_TRUE(runner.Start(QStringLiteral("b.png"), {}, kFormat, next.Function()));
        ASSERT_TRUE(WaitUntil([&] { return next.calls > 0; }));
        ASSERT_TRUE(next.image.has_value());
        EXPECT_EQ(next.image->GetWidth(), 3u);
        EXPECT_EQ(refused.calls, 0);
    }
}

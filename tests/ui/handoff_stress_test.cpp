// The hand-off under every order of events: each step of the client, the server
// and the window is held for a random moment while the client's deadline falls
// anywhere among them. Whatever the order, "taken" is never said of a path the
// window has not handled.
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QObject>
#include <QTemporaryDir>

#include "app/handoff_client.h"
#include "platform/handoff_channel.h"
#include "platform/handoff_steps.h"
#include "ui/intake/pipe_server.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_maxHoldMicroseconds{0};

void HoldForAMoment(HandoffStep)
{
    thread_local std::minstd_rand random(std::random_device{}());
    const int hold = g_maxHoldMicroseconds.load();
    if (hold > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(random() % hold));
}

struct StepHookScope {
    explicit StepHookScope(int maxHoldMicroseconds)
    {
        g_maxHoldMicroseconds = maxHoldMicroseconds;
        SetHandoffStepHook(&HoldForAMoment);
    }
    ~StepHookScope() { SetHandoffStepHook(nullptr); }
};

TEST(HandoffStress, TakenIsNeverSaidOfAPathTheWindowDidNotHandle)
{
    constexpr int kRounds = 2000;
    QTemporaryDir runtime;
    const auto socket = HandoffSocketPath(runtime.path().toStdString());
    std::mutex lock;
    std::set<QString> handled;
    QObject window;
    PipeServer server(&window, [&](const QString& path) {
        std::lock_guard guard(lock);
        handled.insert(path);
        return true;
    });
    ASSERT_TRUE(server.Start(socket));
    const StepHookScope holds(1000);

    struct Counts {
        int taken = 0, notTaken = 0, takenButNotHandled = 0;
    };
    auto client = std::async(std::launch::async, [&] {
        Counts counts;
        std::minstd_rand random(12345);
        for (int round = 0; round < kRounds; ++round) {
            const QString path = QStringLiteral("/round/%1.jpg").arg(round);
            // One attempt; the deadline 1 to 8 ms after the start, among the holds.
            const HandoffTiming timing{0ms, 1, std::chrono::milliseconds(1 + random() % 8)};
            const HandoffOutcome outcome = HandOffToRunningInstance({path}, socket, timing);
            if (outcome != HandoffOutcome::Taken) {
                ++counts.notTaken;
                continue;
            }
            ++counts.taken;
            std::lock_guard guard(lock);
            if (!handled.count(path))
                ++counts.takenButNotHandled;
        }
        return counts;
    });
    // The window's thread, itself held now and then.
    std::minstd_rand random(54321);
    while (client.wait_for(0s) != std::future_status::ready) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
    }
    const Counts counts = client.get();
    EXPECT_EQ(counts.takenButNotHandled, 0);
    // Both ends of the race were reached, not only one.
    EXPECT_GT(counts.taken, kRounds / 20);
    EXPECT_GT(counts.notTaken, kRounds / 20);
    std::printf("%d taken, %d not taken of %d rounds\n", counts.taken, counts.notTaken, kRounds);
}

} // namespace

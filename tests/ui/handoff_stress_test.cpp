// The hand-off under every order of events: each step of the client, the server
// and the window is held for a random moment while the client's deadline falls
// anywhere among them. Whatever the order, the client says "taken" exactly of
// the paths the window lists: never of one it did not list, and never "not
// handed over" of one it did.
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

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

TEST(HandoffStress, TakenIsSaidExactlyOfThePathsTheWindowLists)
{
    constexpr int kRounds = 2000;
    QTemporaryDir runtime;
    const auto socket = HandoffSocketPath(runtime.path().toStdString());
    std::mutex lock;
    std::set<QString> handled;
    QObject window;
    PipeServer server(&window, [&](const QString& path) -> PipeServer::Action {
        return [&, path] {
            std::lock_guard guard(lock);
            handled.insert(path);
        };
    });
    ASSERT_TRUE(server.Start(socket));
    const StepHookScope holds(1000);

    auto client = std::async(std::launch::async, [&] {
        std::vector<bool> taken;
        std::minstd_rand random(12345);
        for (int round = 0; round < kRounds; ++round) {
            const QString path = QStringLiteral("/round/%1.jpg").arg(round);
            // One attempt; the deadline 1 to 8 ms after the start, among the holds.
            const HandoffTiming timing{0ms, 1, std::chrono::milliseconds(1 + random() % 8)};
            taken.push_back(HandOffToRunningInstance({path}, socket, timing) ==
                            HandoffOutcome::Taken);
        }
        return taken;
    });
    // The window's thread, itself held now and then.
    std::minstd_rand random(54321);
    while (client.wait_for(0s) != std::future_status::ready) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
    }
    const std::vector<bool> taken = client.get();
    // What is still queued for the window finds its client gone.
    std::this_thread::sleep_for(100ms);
    QCoreApplication::processEvents();

    int takenCount = 0, takenButNotListed = 0, notTakenButListed = 0;
    std::lock_guard guard(lock);
    for (int round = 0; round < kRounds; ++round) {
        const bool listed = handled.count(QStringLiteral("/round/%1.jpg").arg(round)) != 0;
        takenCount += taken[size_t(round)];
        takenButNotListed += taken[size_t(round)] && !listed;
        notTakenButListed += !taken[size_t(round)] && listed;
    }
    EXPECT_EQ(takenButNotListed, 0);
    EXPECT_EQ(notTakenButListed, 0);
    // Both ends of the race were reached, not only one.
    EXPECT_GT(takenCount, kRounds / 20);
    EXPECT_GT(kRounds - takenCount, kRounds / 20);
    std::printf("%d taken, %d not taken of %d rounds\n", takenCount, kRounds - takenCount, kRounds);
}

} // namespace

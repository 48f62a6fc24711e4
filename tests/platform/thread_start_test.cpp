#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/thread_start.h"
#include "support/sanitized.h"

namespace {

TEST(StartThread, AnExceptionThatLeavesTheBodyEndsThatThreadOnly)
{
    const struct {
        const char* name;
        std::function<void()> fault;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"a system error",
         [] { throw std::system_error(std::make_error_code(std::errc::io_error)); }},
        {"a standard exception", [] { throw std::runtime_error("lost"); }},
        {"anything else", [] { throw 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> ran{false};
        Thread thread = StartThread("test", [&] {
            ran = true;
            c.fault();
        });
        ASSERT_TRUE(thread.joinable());
        thread.join();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(thread.joinable());
    }
}

// Only the starts asked for fail, the way the system fails them; their bodies never run.
TEST(FailingThreadStarts, FailsTheChosenStartsOfItsRole)
{
    const struct {
        const char* name;
        const char* role; // "" for every role
        int skip, count;
        // Started in this order: a, b, a, a, b, a.
        std::string started;
        int failed;
    } cases[] = {
        {"every start of a", "a", 0, -1, "-b--b-", 4},
        {"the second and third of a", "a", 1, 2, "ab--ba", 2},
        {"the last of b", "b", 1, -1, "abaa-a", 1},
        {"every role after three", "", 3, -1, "aba---", 3},
        {"none", "a", 0, 0, "abaaba", 0},
    };
    const char* order[] = {"a", "b", "a", "a", "b", "a"};
    for (const ThreadStartFault fault :
         {ThreadStartFault::SystemError, ThreadStartFault::OutOfMemory}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fault == ThreadStartFault::SystemError
                                                    ? ", system error"
                                                    : ", out of memory"));
            std::atomic<int> ran{0};
            std::string started;
            int failed = 0;
            {
                const FailingThreadStarts failing(c.role, fault, c.skip, c.count);
                for (const char* role : order) {
                    Thread thread = StartThread(role, [&] { ++ran; });
                    started += thread.joinable() ? role : "-";
                    if (thread.joinable())
                        thread.join();
                }
                failed = failing.Failed();
            }
            EXPECT_EQ(started, c.started);
            EXPECT_EQ(failed, c.failed);
            EXPECT_EQ(ran, 6 - c.failed);
        }
    }
    // Gone with the object.
    Thread after = StartThread("a", [] {});
    EXPECT_TRUE(after.joinable());
    after.join();
}

// Runs `body` in a forked child; its exit status, or 128 + the signal that ended it.
int InChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(30);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The system's own refusal, not the test's: with no address space left for
// another stack, std::thread throws, and StartThread gives an empty thread
// instead. Threads are started until that happens: stacks of threads that have
// ended are kept for reuse and need no new room.
TEST(StartThread, AThreadTheSystemRefusesComesBackEmpty)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' reservations leave no address space to cap";
    const auto capped = [](const std::function<bool()>& startOne) {
        return InChild([&] {
            // A stack takes 8 MiB of address space; leave 1 MiB.
            std::ifstream status("/proc/self/status");
            uint64_t inUse = 0;
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmSize:", 0) == 0)
                    inUse = std::stoull(line.substr(7)) * 1024;
            const rlimit limit{rlim_t(inUse + (1 << 20)), rlim_t(inUse + (1 << 20))};
            if (inUse == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
                return 100;
            for (int i = 0; i < 64; ++i)
                if (!startOne())
                    return 0;
            return 1; // never refused
        });
    };
    // Threads that stay until the child ends hold their stacks.
    static std::atomic<bool> forever{false};
    const auto hold = [] {
        while (!forever)
            ::pause();
    };
    // The cap makes std::thread itself throw ...
    EXPECT_EQ(capped([&] {
                  try {
                      std::thread(hold).detach();
                      return true;
                  } catch (const std::system_error&) {
                      return false;
                  }
              }),
              0);
    // ... and StartThread answers with a thread that does not run.
    EXPECT_EQ(capped([&] {
                  Thread thread = StartThread("test", hold);
                  if (!thread.joinable())
                      return false;
                  thread.detach();
                  return true;
              }),
              0);
}

} // namespace

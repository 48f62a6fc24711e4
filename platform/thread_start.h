#pragma once

#include <string_view>
#include <thread>
#include <utility>

// A thread of the program. Only StartThread makes one that runs; otherwise it
// behaves as std::thread (join or detach it before it goes).
class Thread {
public:
    Thread() noexcept = default;
    Thread(Thread&&) noexcept = default;
    Thread& operator=(Thread&&) noexcept = default;

    bool joinable() const noexcept { return m_thread.joinable(); }
    void join() { m_thread.join(); }
    void detach() { m_thread.detach(); }

private:
    explicit Thread(std::thread thread) noexcept : m_thread(std::move(thread)) {}
    template <class Body> friend Thread StartThread(std::string_view role, Body&& body) noexcept;

    std::thread m_thread;
};

namespace thread_start_detail {
// Throws as a failing start would when a test asked for it.
void BeforeStart(std::string_view role);
} // namespace thread_start_detail

// Every thread of the program starts here. A thread the system cannot give
// (its thread limit, no memory for the stack or the thread's state) comes back
// as a Thread that is not joinable, never as an exception: the caller turns it
// into a failed action. An exception that leaves `body` ends that thread
// alone, never the program; a body that must tell someone it failed catches
// for itself. `role` names the kind of thread for tests that make starts fail.
template <class Body> [[nodiscard]] Thread StartThread(std::string_view role, Body&& body) noexcept
{
    try {
        thread_start_detail::BeforeStart(role);
        return Thread(std::thread([body = std::forward<Body>(body)]() mutable noexcept {
            try {
                body();
            } catch (...) {
            }
        }));
    } catch (...) {
        return Thread();
    }
}

// How a start made to fail fails: as the system refuses a thread, or as an
// allocation of its state does.
enum class ThreadStartFault { SystemError, OutOfMemory };

// Tests: while it lives, starts of `role` (every role when empty) fail with
// `fault`: after `skip` of them have started, the next `count` (-1: all). One
// at a time.
class FailingThreadStarts {
public:
    FailingThreadStarts(std::string_view role, ThreadStartFault fault, int skip = 0,
                        int count = -1);
    ~FailingThreadStarts();
    FailingThreadStarts(const FailingThreadStarts&) = delete;
    FailingThreadStarts& operator=(const FailingThreadStarts&) = delete;

    // The starts it has made fail so far.
    int Failed() const;
};

#pragma once

#include <atomic>
#include <filesystem>
#include <functional>

#include <QString>

#include "platform/handoff_channel.h"
#include "platform/thread_start.h"

// The running instance's end of the hand-off: a thread that serves the channel
// one connection at a time (same user only; a client that writes nothing is
// dropped after a few seconds) and hands each received path, as the message
// carries it, to `onPath` on the server thread. Stopped and joined by Stop or
// the destructor, also while a client stalls.
class PipeServer {
public:
    explicit PipeServer(std::function<void(const QString& path)> onPath);
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    ~PipeServer();

    // Listens at `socketPath` and starts the thread; false when the channel
    // cannot be set up (nothing runs then).
    bool Start(const std::filesystem::path& socketPath);
    void Stop();

private:
    void Run();

    std::function<void(const QString&)> m_onPath;
    HandoffServer m_server;
    std::atomic<bool> m_stop{false};
    Thread m_thread;
};

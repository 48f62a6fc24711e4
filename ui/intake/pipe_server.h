#pragma once

#include <atomic>
#include <filesystem>
#include <functional>

#include <QString>

#include "platform/handoff_channel.h"
#include "platform/thread_start.h"

class QObject;

// The running instance's end of the hand-off: a thread that serves the channel
// one connection at a time (same user only; a client that writes nothing is
// dropped after a few seconds). Each received path, as the message carries it,
// goes to `onPath` on `window`'s thread, and the server waits until it has run
// before it answers the client: only a path `onPath` took (true) is reported
// taken. Stopped and joined by Stop or the destructor, also while a client
// stalls or a path waits for the window; such a path is then not taken.
class PipeServer {
public:
    PipeServer(QObject* window, std::function<bool(const QString& path)> onPath);
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    ~PipeServer();

    // Listens at `socketPath` and starts the thread; false when the channel
    // cannot be set up (nothing runs then).
    bool Start(const std::filesystem::path& socketPath);
    void Stop();

private:
    void Run();
    bool HandToWindow(const HandoffRequest& request);

    QObject* m_window;
    std::function<bool(const QString&)> m_onPath;
    HandoffServer m_server;
    std::atomic<bool> m_stop{false};
    Thread m_thread;
};

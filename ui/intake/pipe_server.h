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
// is settled on `window`'s thread: under one lock with the server's wait,
// `take` says what the window would do with it (an empty action: nothing, and
// the client is closed unanswered), the client is told it is taken (which
// fails once the client has hung up) and only then does that action run, so
// the client says "taken" exactly of the paths the window acts on. Stopped and
// joined by Stop or the destructor, also while a client stalls or a path waits
// for the window; such a path is then not taken.
class PipeServer {
public:
    using Action = std::function<void()>;
    PipeServer(QObject* window, std::function<Action(const QString& path)> take);
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;
    ~PipeServer();

    // Listens at `socketPath` and starts the thread; false when the channel
    // cannot be set up (nothing runs then).
    bool Start(const std::filesystem::path& socketPath);
    // The window is closing (its thread): from now on every client, the one
    // waiting for the window included, is told so at once, and no path reaches
    // `take`. The channel stays until Stop.
    void AnswerClosing();
    void Stop();

private:
    void Run();
    void HandToWindow(HandoffRequest& request);

    QObject* m_window;
    std::function<Action(const QString&)> m_take;
    HandoffServer m_server;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_closing{false};
    Thread m_thread;
};

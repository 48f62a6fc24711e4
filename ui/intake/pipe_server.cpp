#include "ui/intake/pipe_server.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QMetaObject>
#include <QObject>

#include "platform/handoff_message.h"
#include "platform/handoff_steps.h"

namespace {

// One path on its way to the window. The window's call and the server's wait
// settle it under one lock, so it is either handled or withdrawn, never both.
struct Delivery {
    enum class State { Waiting, Handling, Taken, Refused, Withdrawn };
    std::mutex lock;
    std::condition_variable settled;
    State state = State::Waiting;
};

// How often the wait for the window looks at the client and at a stop request,
// which no condition variable can wait for.
constexpr auto kWindowWaitStep = std::chrono::milliseconds(20);

} // namespace

PipeServer::PipeServer(QObject* window, std::function<bool(const QString& path)> onPath)
    : m_window(window), m_onPath(std::move(onPath))
{}

PipeServer::~PipeServer()
{
    Stop();
}

bool PipeServer::Start(const std::filesystem::path& socketPath)
{
    if (m_thread.joinable() || !m_server.Listen(socketPath))
        return false;
    m_stop = false;
    m_thread = StartThread("pipe server", [this] { Run(); });
    if (!m_thread.joinable())
        m_server = HandoffServer(); // no thread to serve it: no channel
    return m_thread.joinable();
}

void PipeServer::Stop()
{
    m_stop = true;
    m_server.Interrupt();
    if (m_thread.joinable())
        m_thread.join();
    m_server = HandoffServer(); // the socket goes with it
}

void PipeServer::Run()
{
    while (!m_stop) {
        std::optional<HandoffRequest> request = m_server.Accept(-1);
        if (m_stop)
            break;
        if (!request) {
            // Not a client (accept failed, out of descriptors): try again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (request->ClientGone())
            continue; // dropped, or nobody left to answer
        if (HandToWindow(*request))
            request->Acknowledge();
    }
}

bool PipeServer::HandToWindow(const HandoffRequest& request)
{
    using State = Delivery::State;
    PassHandoffStep(HandoffStep::ServerHandingOver);
    auto delivery = std::make_shared<Delivery>();
    // Queued, not blocking: the window may be closing, and its close waits for
    // this thread.
    QMetaObject::invokeMethod(
        m_window,
        [delivery, onPath = m_onPath, path = DecodeHandoffMessage(request.Message())] {
            {
                std::lock_guard guard(delivery->lock);
                if (delivery->state != State::Waiting)
                    return;
                delivery->state = State::Handling;
            }
            PassHandoffStep(HandoffStep::WindowHandling);
            const bool taken = onPath(path);
            {
                std::lock_guard guard(delivery->lock);
                delivery->state = taken ? State::Taken : State::Refused;
            }
            delivery->settled.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock guard(delivery->lock);
    for (;;) {
        switch (delivery->state) {
        case State::Taken:
            return true;
        case State::Refused:
        case State::Withdrawn:
            return false;
        case State::Waiting:
            // A client that gave up was told nothing was handed over: hold to that.
            if (m_stop || request.ClientGone()) {
                delivery->state = State::Withdrawn;
                return false;
            }
            break;
        case State::Handling:
            // Stopped from within the window's handling: its answer would come too late.
            if (m_stop)
                return false;
            break;
        }
        delivery->settled.wait_for(guard, kWindowWaitStep);
    }
}

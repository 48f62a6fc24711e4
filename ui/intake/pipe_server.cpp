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
// settle it under one lock, so it is either taken or withdrawn, never both.
struct Delivery {
    enum class State { Waiting, Handling, Taken, Withdrawn };
    std::mutex lock;
    std::condition_variable settled;
    State state = State::Waiting;
};

// How often the wait for the window looks at the client, at closing and at a
// stop request, which no condition variable can wait for. It only frees the
// server sooner: what the client is told is settled under the delivery's lock.
constexpr auto kWindowWaitStep = std::chrono::milliseconds(20);

} // namespace

PipeServer::PipeServer(QObject* window, std::function<Action(const QString& path)> take)
    : m_window(window), m_take(std::move(take))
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

void PipeServer::AnswerClosing()
{
    m_closing = true;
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
        if (m_closing) {
            request->AnswerClosing();
            continue;
        }
        HandToWindow(*request);
    }
}

void PipeServer::HandToWindow(HandoffRequest& request)
{
    using State = Delivery::State;
    PassHandoffStep(HandoffStep::ServerHandingOver);
    auto delivery = std::make_shared<Delivery>();
    // Queued, not blocking: the window may be closing, and its close waits for
    // this thread. The request and this server are touched only while the path
    // is Waiting, and this thread leaves only once it no longer is.
    QMetaObject::invokeMethod(
        m_window,
        [this, delivery, &request, take = m_take, path = DecodeHandoffMessage(request.Message())] {
            PassHandoffStep(HandoffStep::WindowHandling);
            Action action;
            bool taken = false;
            {
                std::lock_guard guard(delivery->lock);
                if (delivery->state != State::Waiting)
                    return;
                if (m_closing) {
                    request.AnswerClosing();
                } else {
                    // A path the window would not act on is not acknowledged,
                    // nor is one whose client has hung up: nothing was handed over.
                    action = take(path);
                    taken = action && request.Acknowledge();
                }
                delivery->state = taken ? State::Handling : State::Withdrawn;
            }
            if (taken) {
                action();
                std::lock_guard guard(delivery->lock);
                delivery->state = State::Taken;
            }
            delivery->settled.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock guard(delivery->lock);
    for (;;) {
        switch (delivery->state) {
        case State::Taken:
        case State::Withdrawn:
            return;
        case State::Waiting:
            // A closing window stops the server right after it said so: the
            // client still hears why.
            if (m_closing && !request.ClientGone())
                request.AnswerClosing();
            if (m_closing || m_stop || request.ClientGone()) {
                delivery->state = State::Withdrawn;
                return;
            }
            break;
        case State::Handling:
            // Stopped from within the window's handling: the client has its
            // answer already, and the window's thread is the one stopping.
            if (m_stop)
                return;
            break;
        }
        delivery->settled.wait_for(guard, kWindowWaitStep);
    }
}

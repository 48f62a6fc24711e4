#include "ui/intake/pipe_server.h"

#include <chrono>

#include "platform/handoff_message.h"

PipeServer::PipeServer(std::function<void(const QString& path)> onPath)
    : m_onPath(std::move(onPath))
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
        const std::optional<QByteArray> message = m_server.ServeOne(-1);
        if (m_stop)
            break;
        if (!message) {
            // Not a client (accept failed, out of descriptors): try again shortly.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        m_onPath(DecodeHandoffMessage(*message));
    }
}

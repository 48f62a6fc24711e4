#include "platform/handoff_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

#include "platform/runtime_dir.h"

namespace {

// A client that connects and never writes must not hold the one server forever.
constexpr int kServerReadTimeoutSeconds = 5;

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.empty() || s.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, s.data(), s.size());
    return true;
}

template <typename F> auto RetryOnEintr(F f)
{
    decltype(f()) rc;
    do {
        rc = f();
    } while (rc < 0 && errno == EINTR);
    return rc;
}

} // namespace

std::filesystem::path HandoffSocketPath(const std::filesystem::path& runtimeDir)
{
    std::filesystem::path dir = runtimeDir;
    if (dir.empty()) {
        const auto found = RuntimeDir();
        if (!found)
            return {};
        dir = *found;
    }
    return dir / kHandoffSocketName;
}

UniqueFd ConnectHandoff(const std::filesystem::path& socketPath)
{
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr))
        return {};
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd.IsValid())
        return {};
    if (RetryOnEintr([&] {
            return ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        }) != 0)
        return {};
    return fd;
}

bool SendHandoffMessage(const UniqueFd& connection, const QByteArray& message)
{
    // MSG_NOSIGNAL: a server that went away must not kill the second start.
    const ssize_t n = RetryOnEintr([&] {
        return ::send(connection.Get(), message.constData(), size_t(message.size()), MSG_NOSIGNAL);
    });
    return n == message.size();
}

bool WaitForHandoffTaken(const UniqueFd& connection, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        pollfd p{connection.Get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::clamp<decltype(left)>(left, 0, 60'000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            char buffer[kHandoffMaxBytes];
            // A close after the read gives 0; a close with the message unread resets
            // the connection, and the error comes before the end.
            const ssize_t n = RetryOnEintr(
                [&] { return ::recv(connection.Get(), buffer, sizeof buffer, MSG_DONTWAIT); });
            if (n == 0)
                return true;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            continue; // nothing is sent back; whatever comes is ignored
        }
        if (ready == 0 && left <= 0)
            break;
    }
    // Hang up first, then look: a server that reads the message after this sees
    // the hang-up and drops it, so a message read later is never one reported lost.
    ::shutdown(connection.Get(), SHUT_RDWR);
    int unread = 0;
    if (::ioctl(connection.Get(), SIOCOUTQ, &unread) != 0 || unread > 0)
        return false;
    // Nothing left queued: read, unless a server that closed threw it away unread.
    int error = 0;
    socklen_t len = sizeof error;
    return ::getsockopt(connection.Get(), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
}

HandoffServer::HandoffServer(HandoffServer&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_wake(std::move(other.m_wake)),
      m_path(std::exchange(other.m_path, {}))
{}

HandoffServer& HandoffServer::operator=(HandoffServer&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::move(other.m_fd);
        m_wake = std::move(other.m_wake);
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

HandoffServer::~HandoffServer()
{
    Close();
}

void HandoffServer::Close()
{
    if (m_fd.IsValid() && !m_path.empty())
        ::unlink(m_path.c_str());
    m_fd.Reset();
    m_wake.Reset();
    m_path.clear();
}

void HandoffServer::Interrupt()
{
    if (m_wake.IsValid()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake.Get(), &one, sizeof one);
    }
}

bool HandoffServer::Listen(const std::filesystem::path& socketPath)
{
    sockaddr_un addr;
    if (!FillAddress(socketPath, addr))
        return false;
    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return false;
        ::unlink(socketPath.c_str());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.IsValid() || !wake.IsValid())
        return false;
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    // The folder is private already; the socket's own mode says the same.
    ::chmod(socketPath.c_str(), 0600);
    if (::listen(fd.Get(), SOMAXCONN) != 0) {
        ::unlink(socketPath.c_str());
        return false;
    }
    m_fd = std::move(fd);
    m_wake = std::move(wake);
    m_path = socketPath;
    return true;
}

std::optional<QByteArray> HandoffServer::ServeOne(int timeoutMs)
{
    if (!m_fd.IsValid())
        return std::nullopt;
    pollfd listening[2] = {{m_fd.Get(), POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
    const int ready = RetryOnEintr([&] { return ::poll(listening, 2, timeoutMs); });
    if (ready <= 0 || listening[1].revents != 0)
        return std::nullopt;
    UniqueFd client(
        RetryOnEintr([&] { return ::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC); }));
    if (!client.IsValid())
        return std::nullopt;

    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::getuid())
        return QByteArray();

    pollfd reading[2] = {{client.Get(), POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
    const int readable =
        RetryOnEintr([&] { return ::poll(reading, 2, kServerReadTimeoutSeconds * 1000); });
    if (reading[1].revents != 0)
        return std::nullopt;
    if (readable <= 0)
        return QByteArray();
    char buffer[kHandoffMaxBytes];
    // A sequenced packet longer than the buffer is cut; the rest is discarded.
    const ssize_t n =
        RetryOnEintr([&] { return ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT); });
    // A client that hung up has given up and said that nothing was handed over.
    // Looked at after the read, as the client looks at whether it was read.
    pollfd hangup{client.Get(), POLLRDHUP, 0};
    if (RetryOnEintr([&] { return ::poll(&hangup, 1, 0); }) != 0 &&
        (hangup.revents & (POLLRDHUP | POLLHUP)) != 0)
        return QByteArray();
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

#include "platform/handoff_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

#include "platform/handoff_steps.h"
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

// What a poll may wait for until `deadline`: 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
    return int(std::clamp<decltype(left)>(left, 0, 60'000));
}

template <typename F> auto RetryOnEintr(F f)
{
    decltype(f()) rc;
    do {
        rc = f();
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// Waits on fd for `events` until `deadline`: > 0 ready, 0 once the deadline
// has passed, < 0 on failure.
int PollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = RetryOnEintr([&] { return ::poll(&p, 1, MillisecondsUntil(deadline)); });
        if (ready != 0 || std::chrono::steady_clock::now() >= deadline)
            return ready; // a poll waits at most a minute: go on until the deadline
    }
}

// A socket connected to addr without blocking, or none with errno telling why.
// A server whose queue of waiting connections is full would otherwise hold a
// connect past any deadline (it fails with EAGAIN instead).
UniqueFd ConnectTo(const sockaddr_un& addr)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsValid())
        return {};
    if (RetryOnEintr([&] {
            return ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
        }) == 0)
        return fd;
    const int error = errno; // closing must not change it
    fd.Reset();
    errno = error;
    return {};
}

enum class Answer { Refused, Gone, Someone };

// Who answers at a socket's address: nobody (a socket whose program has ended),
// nothing (the name has gone), or someone, a listener of any kind or a socket
// we may not reach.
Answer AnswerAt(const sockaddr_un& addr)
{
    if (ConnectTo(addr).IsValid())
        return Answer::Someone;
    if (errno == ECONNREFUSED)
        return Answer::Refused;
    return errno == ENOENT ? Answer::Gone : Answer::Someone;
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
    UniqueFd fd = ConnectTo(addr);
    if (!fd.IsValid())
        return {};
    PassHandoffStep(HandoffStep::ClientConnected);
    return fd;
}

bool SendHandoffMessage(const UniqueFd& connection, const QByteArray& message,
                        std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // MSG_NOSIGNAL: a server that went away must not kill the second start.
        const ssize_t n = RetryOnEintr([&] {
            return ::send(connection.Get(), message.constData(), size_t(message.size()),
                          MSG_NOSIGNAL | MSG_DONTWAIT);
        });
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            PassHandoffStep(HandoffStep::ClientSent);
            return n == message.size();
        }
        if (PollUntil(connection.Get(), POLLOUT, deadline) <= 0)
            return false;
    }
}

namespace {

HandoffAnswer AnswerOf(ssize_t n, char byte)
{
    // A close without the byte (n == 0), a reset or any other byte: not taken.
    if (n != 1)
        return HandoffAnswer::None;
    if (byte == kHandoffTakenByte)
        return HandoffAnswer::Taken;
    return byte == kHandoffClosingByte ? HandoffAnswer::Closing : HandoffAnswer::None;
}

// Sends one answer byte without blocking; false when it could not go (the
// client has hung up: EPIPE, under the same lock as the client's hang-up).
bool SendAnswer(const UniqueFd& connection, char byte)
{
    return RetryOnEintr([&] {
               return ::send(connection.Get(), &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
           }) == 1;
}

} // namespace

HandoffAnswer WaitForHandoffAnswer(const UniqueFd& connection,
                                   std::chrono::steady_clock::time_point deadline)
{
    char answer = 0;
    for (;;) {
        const int ready = PollUntil(connection.Get(), POLLIN, deadline);
        if (ready <= 0)
            break;
        const ssize_t n =
            RetryOnEintr([&] { return ::recv(connection.Get(), &answer, 1, MSG_DONTWAIT); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        PassHandoffStep(HandoffStep::ClientAnswered);
        return AnswerOf(n, answer);
    }
    // Given up: hung up before anything is decided, so that an answer the server
    // manages to write is read below and none can come later.
    PassHandoffStep(HandoffStep::ClientGivingUp);
    ::shutdown(connection.Get(), SHUT_RDWR);
    PassHandoffStep(HandoffStep::ClientHungUp);
    const ssize_t n =
        RetryOnEintr([&] { return ::recv(connection.Get(), &answer, 1, MSG_DONTWAIT); });
    return AnswerOf(n, answer);
}

HandoffRequest::HandoffRequest(UniqueFd connection, QByteArray message)
    : m_connection(std::move(connection)), m_message(std::move(message))
{}

bool HandoffRequest::ClientGone() const
{
    if (!m_connection.IsValid())
        return true;
    pollfd hangup{m_connection.Get(), POLLRDHUP, 0};
    return RetryOnEintr([&] { return ::poll(&hangup, 1, 0); }) != 0 &&
           (hangup.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool HandoffRequest::Acknowledge()
{
    if (!m_connection.IsValid() || ClientGone())
        return false;
    PassHandoffStep(HandoffStep::Acknowledging);
    return SendAnswer(m_connection, kHandoffTakenByte);
}

void HandoffRequest::AnswerClosing()
{
    if (m_connection.IsValid())
        SendAnswer(m_connection, kHandoffClosingByte);
}

HandoffServer::HandoffServer(HandoffServer&& other) noexcept
    : m_fd(std::move(other.m_fd)), m_wake(std::move(other.m_wake)),
      m_path(std::exchange(other.m_path, {})), m_device(other.m_device), m_inode(other.m_inode)
{}

HandoffServer& HandoffServer::operator=(HandoffServer&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::move(other.m_fd);
        m_wake = std::move(other.m_wake);
        m_path = std::exchange(other.m_path, {});
        m_device = other.m_device;
        m_inode = other.m_inode;
    }
    return *this;
}

HandoffServer::~HandoffServer()
{
    Close();
}

void HandoffServer::Close()
{
    // Only the socket this server bound: after a rename or removal another
    // program's socket, or a later window's, may stand at the name.
    struct stat st {};
    if (m_fd.IsValid() && !m_path.empty() && ::lstat(m_path.c_str(), &st) == 0 &&
        S_ISSOCK(st.st_mode) && st.st_dev == m_device && st.st_ino == m_inode)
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
        // The lock says no other Kadrel runs, not that the socket is ours: only
        // one that nobody answers on is left over and may go.
        if (!S_ISSOCK(st.st_mode) || AnswerAt(addr) != Answer::Refused)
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
    struct stat bound {};
    if (::lstat(socketPath.c_str(), &bound) != 0 || ::listen(fd.Get(), SOMAXCONN) != 0) {
        ::unlink(socketPath.c_str());
        return false;
    }
    m_device = bound.st_dev;
    m_inode = bound.st_ino;
    m_fd = std::move(fd);
    m_wake = std::move(wake);
    m_path = socketPath;
    return true;
}

std::optional<HandoffRequest> HandoffServer::Accept(int timeoutMs)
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
    PassHandoffStep(HandoffStep::ServerAccepted);

    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(client.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::getuid())
        return HandoffRequest();

    pollfd reading[2] = {{client.Get(), POLLIN, 0}, {m_wake.Get(), POLLIN, 0}};
    const int readable =
        RetryOnEintr([&] { return ::poll(reading, 2, kServerReadTimeoutSeconds * 1000); });
    if (reading[1].revents != 0)
        return std::nullopt;
    if (readable <= 0)
        return HandoffRequest();
    char buffer[kHandoffMaxBytes];
    // A sequenced packet longer than the buffer is cut; the rest is discarded.
    const ssize_t n =
        RetryOnEintr([&] { return ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT); });
    PassHandoffStep(HandoffStep::ServerRead);
    if (n <= 0)
        return HandoffRequest(); // an empty message is no path: nothing to take
    HandoffRequest request(std::move(client), QByteArray(buffer, qsizetype(n)));
    // One that gave up long ago (its connection waited in the queue) is not
    // handed to the window; one that gives up later is the caller's to see.
    if (request.ClientGone())
        return HandoffRequest();
    return request;
}

std::optional<QByteArray> HandoffServer::ServeOne(int timeoutMs)
{
    std::optional<HandoffRequest> request = Accept(timeoutMs);
    if (!request)
        return std::nullopt;
    [[maybe_unused]] const bool told = request->Acknowledge();
    return request->Message();
}

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <QByteArray>

#include "platform/unique_fd.h"

// The channel a second start hands its path over to the running instance: a
// SOCK_SEQPACKET Unix socket "mypipe" in the per-user runtime folder. One message
// per connection, read in at most 1024 bytes. Once the window has handled the
// path, the server answers with one byte and closes; a connection closed without
// that byte was not taken. The client reports a hand-off only when it has read
// the byte, so "taken" can never be said of a path the window dropped. A client
// that has hung up has given up: its message, if read, is dropped.

inline constexpr int kHandoffMaxBytes = 1024;
inline constexpr const char* kHandoffSocketName = "mypipe";
inline constexpr char kHandoffTakenByte = '\x06';

// "<runtimeDir>/mypipe"; `runtimeDir` empty = RuntimeDir(). Empty when there is none.
std::filesystem::path HandoffSocketPath(const std::filesystem::path& runtimeDir = {});

// Client end, one attempt that never waits: an invalid fd when no server listens,
// its queue of waiting connections is full, or the path is unusable. The
// connection does not block.
UniqueFd ConnectHandoff(const std::filesystem::path& socketPath);
// Writes `message` as one message by `deadline`. False when it could not be
// written whole.
bool SendHandoffMessage(const UniqueFd& connection, const QByteArray& message,
                        std::chrono::steady_clock::time_point deadline);
// After a message was written: true when the server's answer that the window has
// handled it arrives by `deadline`; false when the server closes without it or
// the deadline passes (the caller then hangs up).
bool WaitForHandoffTaken(const UniqueFd& connection,
                         std::chrono::steady_clock::time_point deadline);

// One served connection and the message its client wrote.
class HandoffRequest {
public:
    HandoffRequest() = default; // dropped: no connection, no message
    HandoffRequest(UniqueFd connection, QByteArray message);

    const QByteArray& Message() const { return m_message; }
    // The client has hung up: it gave up and reported the path as not handed over.
    bool ClientGone() const;
    // The window has handled the path: tells the client so and closes. Without it
    // the connection closes unanswered, and the client reports nothing taken.
    void Acknowledge();

private:
    UniqueFd m_connection;
    QByteArray m_message;
};

// Server end: listen, then take one message per connection.
class HandoffServer {
public:
    HandoffServer() = default;
    HandoffServer(HandoffServer&& other) noexcept;
    HandoffServer& operator=(HandoffServer&& other) noexcept;
    ~HandoffServer(); // stops listening and removes the socket

    // Binds and listens at `socketPath`, replacing a socket left by an instance
    // that died (nobody answers on it). Refuses to replace anything else: a file,
    // a folder, or a socket some other program serves. Only the same user can
    // connect.
    bool Listen(const std::filesystem::path& socketPath);

    // Waits for a client (at most `timeoutMs`, -1 = for ever) and reads its one
    // message (at most 1024 bytes; the rest is discarded). nullopt when nobody
    // connected in time, the server is not listening or was interrupted; a
    // dropped request (empty, unconnected) when the client wrote nothing, was
    // another user, stalled for more than five seconds, or had hung up.
    std::optional<HandoffRequest> Accept(int timeoutMs = -1);

    // Accept, and answer at once as if the window had handled the path.
    std::optional<QByteArray> ServeOne(int timeoutMs = -1);

    // From any thread: the Accept in progress, and every later one, returns
    // nullopt at once, also while it waits for a stalled client's message.
    void Interrupt();

private:
    void Close();

    UniqueFd m_fd;
    UniqueFd m_wake; // an eventfd, signalled by Interrupt
    std::filesystem::path m_path;
};

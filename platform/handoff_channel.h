#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <QByteArray>

#include "platform/unique_fd.h"

// The channel a second start hands its path over to the running instance: a
// SOCK_SEQPACKET Unix socket "mypipe" in the per-user runtime folder. One message
// per connection, read in at most 1024 bytes; the server closes the connection
// when it has taken the message, and the client waits for that. No reply. A
// client that has hung up has given up: its message, if read, is dropped.

inline constexpr int kHandoffMaxBytes = 1024;
inline constexpr const char* kHandoffSocketName = "mypipe";

// "<runtimeDir>/mypipe"; `runtimeDir` empty = RuntimeDir(). Empty when there is none.
std::filesystem::path HandoffSocketPath(const std::filesystem::path& runtimeDir = {});

// Client end. An invalid fd when no server listens (or the path is unusable).
UniqueFd ConnectHandoff(const std::filesystem::path& socketPath);
// Writes `message` as one message. False when it could not be written whole.
bool SendHandoffMessage(const UniqueFd& connection, const QByteArray& message);
// After a message was written: waits until the server has closed the connection
// having read it (true), or has closed or reset it with the message unread
// (false). At `deadline` the connection is shut down, and the answer is whether
// the server had read the message by then; if not, the server drops it.
bool WaitForHandoffTaken(const UniqueFd& connection,
                         std::chrono::steady_clock::time_point deadline);

// Server end: listen, then take one message per connection.
class HandoffServer {
public:
    HandoffServer() = default;
    HandoffServer(HandoffServer&& other) noexcept;
    HandoffServer& operator=(HandoffServer&& other) noexcept;
    ~HandoffServer(); // stops listening and removes the socket

    // Binds and listens at `socketPath`, replacing a socket left by an instance
    // that died (the caller holds the single-instance lock). Refuses to replace
    // anything that is not a socket. Only the same user can connect.
    bool Listen(const std::filesystem::path& socketPath);

    // Waits for a client (at most `timeoutMs`, -1 = for ever), reads its one
    // message (at most 1024 bytes; the rest is discarded), closes the connection.
    // nullopt when nobody connected in time, the server is not listening or was
    // interrupted; an empty message when the client wrote nothing, was another
    // user, stalled for more than five seconds, or had hung up (given up).
    std::optional<QByteArray> ServeOne(int timeoutMs = -1);

    // From any thread: the ServeOne in progress, and every later one, returns
    // nullopt at once, also while it waits for a stalled client's message.
    void Interrupt();

private:
    void Close();

    UniqueFd m_fd;
    UniqueFd m_wake; // an eventfd, signalled by Interrupt
    std::filesystem::path m_path;
};

#pragma once

#include <filesystem>
#include <optional>

#include <QByteArray>

#include "platform/unique_fd.h"

// The channel a second start hands its path over to the running instance: a
// SOCK_SEQPACKET Unix socket "mypipe" in the per-user runtime folder. One message
// per connection, read in at most 1024 bytes; the server closes the connection
// when it has taken the message, and the client waits for that. No reply.

inline constexpr int kHandoffMaxBytes = 1024;
inline constexpr const char* kHandoffSocketName = "mypipe";

// "<runtimeDir>/mypipe"; `runtimeDir` empty = RuntimeDir(). Empty when there is none.
std::filesystem::path HandoffSocketPath(const std::filesystem::path& runtimeDir = {});

// Client end. An invalid fd when no server listens (or the path is unusable).
UniqueFd ConnectHandoff(const std::filesystem::path& socketPath);
// Writes `message` as one message. False when it could not be written whole.
bool SendHandoffMessage(const UniqueFd& connection, const QByteArray& message);
// Reads (and ignores) up to 1024 bytes: returns once the server has closed.
void WaitForHandoffClose(const UniqueFd& connection);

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
    // user, or stalled for more than five seconds.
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

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <sys/types.h>

#include <QByteArray>

#include "platform/unique_fd.h"

// The channel a second start hands its path over to the running instance: a
// SOCK_SEQPACKET Unix socket "mypipe" in the per-user runtime folder. One message
// per connection, read in at most 1024 bytes. The server answers with one byte:
// taken, or the window is closing; a connection closed without it was not
// taken. The answer is the server's commitment, written before the window lists
// the path: once the client has hung up the write fails, and the path is not
// taken. A client whose deadline passes hangs up first and then reads what had
// come, so "taken" is said exactly of the paths the window lists.

inline constexpr int kHandoffMaxBytes = 1024;
inline constexpr const char* kHandoffSocketName = "mypipe";
inline constexpr char kHandoffTakenByte = '\x06';
inline constexpr char kHandoffClosingByte = '\x04';

// What the server said of a message.
enum class HandoffAnswer {
    Taken,   // the window lists the path
    Closing, // the window is closing: nothing was taken
    None,    // no answer: closed without one, or none had come by the deadline
};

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
// After a message was written: the server's answer by `deadline`. At the
// deadline the client hangs up and then reads what had come: an answer
// written before the hang-up is still read, and none can be written after it.
HandoffAnswer WaitForHandoffAnswer(const UniqueFd& connection,
                                   std::chrono::steady_clock::time_point deadline);

// One served connection and the message its client wrote.
class HandoffRequest {
public:
    HandoffRequest() = default; // dropped: no connection, no message
    HandoffRequest(UniqueFd connection, QByteArray message);

    const QByteArray& Message() const { return m_message; }
    // The client has hung up: it gave up and reported the path as not handed over.
    bool ClientGone() const;
    // The window takes the path: tells the client so. False when the client has
    // hung up first: it reports nothing handed over, and the path must not be
    // taken. The write itself decides, so no hang-up can fall between the two.
    [[nodiscard]] bool Acknowledge();
    // The window is closing: tells the client so; nothing is taken.
    void AnswerClosing();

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
    ~HandoffServer(); // stops listening and removes the socket it bound, nothing else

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

    // Accept, and answer at once as if the window had taken the path (the
    // message also when its client had hung up).
    std::optional<QByteArray> ServeOne(int timeoutMs = -1);

    // From any thread: the Accept in progress, and every later one, returns
    // nullopt at once, also while it waits for a stalled client's message.
    void Interrupt();

private:
    void Close();

    UniqueFd m_fd;
    UniqueFd m_wake; // an eventfd, signalled by Interrupt
    std::filesystem::path m_path;
    // The socket's node as bound: whatever stands at the path later is not ours.
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

#include <cstring>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>

#include <QTemporaryDir>

#include "platform/handoff_channel.h"
#include "platform/handoff_steps.h"

namespace {

class HandoffChannelTest : public ::testing::Test {
protected:
    std::filesystem::path SocketPath() const
    {
        return HandoffSocketPath(m_dir.path().toStdString());
    }
    QTemporaryDir m_dir;
};

// A client as a second start runs it: connect, write, wait until the server took it.
std::future<bool> SendFromClient(const std::filesystem::path& path, QByteArray message)
{
    return std::async(std::launch::async, [path, message] {
        UniqueFd fd = ConnectHandoff(path);
        if (!fd.IsValid())
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        return SendHandoffMessage(fd, message, deadline) &&
               WaitForHandoffAnswer(fd, deadline) == HandoffAnswer::Taken;
    });
}

TEST_F(HandoffChannelTest, SocketIsMypipeInTheRuntimeFolder)
{
    EXPECT_EQ(SocketPath().filename(), "mypipe");
    EXPECT_EQ(SocketPath().parent_path(), m_dir.path().toStdString());
}

TEST_F(HandoffChannelTest, OneMessagePerConnectionEndToEnd)
{
    HandoffServer server;
    ASSERT_TRUE(server.Listen(SocketPath()));
    struct stat st {};
    ASSERT_EQ(::stat(SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    for (const QByteArray& message : {QByteArray("a\0b\0", 4), QByteArray("x", 1)}) {
        auto client = SendFromClient(SocketPath(), message);
        const auto received = server.ServeOne(5000);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(*received, message);
        // The client's wait ends because the server closed the connection.
        ASSERT_EQ(client.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_TRUE(client.get());
    }
}

TEST_F(HandoffChannelTest, LongMessageIsCutAt1024Bytes)
{
    HandoffServer server;
    ASSERT_TRUE(server.Listen(SocketPath()));
    QByteArray message(3000, 'q');
    message[1023] = 'z';
    auto client = SendFromClient(SocketPath(), message);
    const auto received = server.ServeOne(5000);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->size(), 1024);
    EXPECT_EQ(received->back(), 'z');
    EXPECT_TRUE(client.get());
}

TEST_F(HandoffChannelTest, AClientThatWritesNothingGivesAnEmptyMessage)
{
    HandoffServer server;
    ASSERT_TRUE(server.Listen(SocketPath()));
    auto client = std::async(std::launch::async, [&] {
        UniqueFd fd = ConnectHandoff(SocketPath());
        const bool connected = fd.IsValid();
        fd.Reset();
        return connected;
    });
    const auto received = server.ServeOne(5000);
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(received->isEmpty());
    EXPECT_TRUE(client.get());
}

TEST_F(HandoffChannelTest, AnInterruptEndsTheWaitForAClientAndForAStalledClientsMessage)
{
    {
        HandoffServer server;
        ASSERT_TRUE(server.Listen(SocketPath()));
        // Nobody connects: the wait for ever ends with the interrupt.
        auto waiting = std::async(std::launch::async, [&] { return server.ServeOne(-1); });
        ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        server.Interrupt();
        EXPECT_EQ(waiting.get(), std::nullopt);
        EXPECT_EQ(server.ServeOne(-1), std::nullopt); // and stays interrupted
    }

    // A client that connects and writes nothing: without the interrupt the server
    // would give up on it after five seconds with an empty message.
    HandoffServer second;
    ASSERT_TRUE(second.Listen(SocketPath()));
    UniqueFd stalled = ConnectHandoff(SocketPath());
    ASSERT_TRUE(stalled.IsValid());
    auto reading = std::async(std::launch::async, [&] { return second.ServeOne(5000); });
    ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    second.Interrupt();
    EXPECT_EQ(reading.get(), std::nullopt);
}

TEST_F(HandoffChannelTest, NoServerMeansNoConnectionAndNoWaitEndsEmptyHanded)
{
    EXPECT_FALSE(ConnectHandoff(SocketPath()).IsValid());
    EXPECT_FALSE(ConnectHandoff(std::filesystem::path(std::string(200, 'x'))).IsValid());
    EXPECT_FALSE(ConnectHandoff({}).IsValid());

    HandoffServer server;
    ASSERT_TRUE(server.Listen(SocketPath()));
    EXPECT_FALSE(server.ServeOne(10).has_value());
    HandoffServer idle;
    EXPECT_FALSE(idle.ServeOne(10).has_value());
}

// A socket bound at `path` by another program; listening or not.
UniqueFd BindForeignSocket(const std::filesystem::path& path, int type, bool listening)
{
    UniqueFd fd(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (listening && ::listen(fd.Get(), 4) != 0))
        return {};
    return fd;
}

TEST_F(HandoffChannelTest, ASocketLeftByADeadInstanceIsReplacedButNothingElse)
{
    // A socket file whose server is gone, as a crash leaves it.
    ASSERT_TRUE(BindForeignSocket(SocketPath(), SOCK_SEQPACKET, true).IsValid());
    ASSERT_TRUE(std::filesystem::is_socket(SocketPath()));
    {
        HandoffServer server;
        ASSERT_TRUE(server.Listen(SocketPath()));
        auto client = SendFromClient(SocketPath(), QByteArray("ok"));
        const auto received = server.ServeOne(5000);
        ASSERT_TRUE(received.has_value());
        EXPECT_EQ(*received, QByteArray("ok"));
        EXPECT_TRUE(client.get());
    }
    EXPECT_FALSE(std::filesystem::exists(SocketPath())); // removed with its server
}

// What else may stand at the socket's name: it is left as it is, and the
// server does not listen.
TEST_F(HandoffChannelTest, AnythingButALeftOverSocketIsLeftAlone)
{
    enum class Kind { File, Folder, LiveSeqpacket, LiveStream, LiveDatagram };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"a file", Kind::File},
        {"a folder", Kind::Folder},
        {"a listening socket of another program", Kind::LiveSeqpacket},
        {"a listening stream socket", Kind::LiveStream},
        {"a bound datagram socket", Kind::LiveDatagram},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(SocketPath());
        UniqueFd live;
        switch (c.kind) {
        case Kind::File:
            std::ofstream(SocketPath()) << "not a socket";
            break;
        case Kind::Folder:
            std::filesystem::create_directory(SocketPath());
            break;
        case Kind::LiveSeqpacket:
            live = BindForeignSocket(SocketPath(), SOCK_SEQPACKET, true);
            break;
        case Kind::LiveStream:
            live = BindForeignSocket(SocketPath(), SOCK_STREAM, true);
            break;
        case Kind::LiveDatagram:
            live = BindForeignSocket(SocketPath(), SOCK_DGRAM, false);
            break;
        }
        const auto before = std::filesystem::status(SocketPath()).type();
        struct stat st {};
        ASSERT_EQ(::lstat(SocketPath().c_str(), &st), 0);
        {
            HandoffServer server;
            EXPECT_FALSE(server.Listen(SocketPath()));
        }
        struct stat after {};
        ASSERT_EQ(::lstat(SocketPath().c_str(), &after), 0);
        EXPECT_EQ(std::filesystem::status(SocketPath()).type(), before);
        EXPECT_EQ(after.st_ino, st.st_ino); // the same one, not replaced
        if (c.kind == Kind::LiveSeqpacket) {
            // Its own program still reaches it.
            EXPECT_TRUE(ConnectHandoff(SocketPath()).IsValid());
        }
    }
}

// What the server did with a written message, and what the client's wait makes
// of it: taken means the server's word that the window lists the path.
TEST(WaitForHandoffAnswer, IsWhatTheServerSaid)
{
    using namespace std::chrono_literals;
    enum class Server {
        Answers,
        AnswersClosing,
        AnswersOtherByte,
        ReadsAndCloses,
        ClosesUnread,
        ReadsAndStaysBusy,
        DoesNothing
    };
    const struct {
        const char* name;
        Server server;
        HandoffAnswer answer;
        bool waitsForTheDeadline;
    } cases[] = {
        {"answers", Server::Answers, HandoffAnswer::Taken, false},
        {"answers closing", Server::AnswersClosing, HandoffAnswer::Closing, false},
        {"answers another byte", Server::AnswersOtherByte, HandoffAnswer::None, false},
        // Read, but the window never took the path.
        {"reads and closes", Server::ReadsAndCloses, HandoffAnswer::None, false},
        {"closes unread", Server::ClosesUnread, HandoffAnswer::None, false},
        {"reads, stays busy", Server::ReadsAndStaysBusy, HandoffAnswer::None, true},
        {"does nothing", Server::DoesNothing, HandoffAnswer::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        UniqueFd client(ends[0]), server(ends[1]);
        ASSERT_TRUE(SendHandoffMessage(client, QByteArray("/a.jpg"),
                                       std::chrono::steady_clock::now() + 1s));
        char buffer[64];
        if (c.server != Server::ClosesUnread && c.server != Server::DoesNothing) {
            ASSERT_EQ(::recv(server.Get(), buffer, sizeof buffer, 0), 6);
        }
        if (c.server == Server::Answers || c.server == Server::AnswersClosing ||
            c.server == Server::AnswersOtherByte) {
            const char answer = c.server == Server::Answers          ? kHandoffTakenByte
                                : c.server == Server::AnswersClosing ? kHandoffClosingByte
                                                                     : 'y';
            ASSERT_EQ(::send(server.Get(), &answer, 1, 0), 1);
        }
        if (c.server != Server::ReadsAndStaysBusy && c.server != Server::DoesNothing)
            server.Reset();
        const auto start = std::chrono::steady_clock::now();
        auto waited = std::async(std::launch::async,
                                 [&] { return WaitForHandoffAnswer(client, start + 300ms); });
        if (waited.wait_for(3s) != std::future_status::ready) {
            ADD_FAILURE() << "the wait ignores its deadline";
            ::shutdown(server.Get(), SHUT_RDWR); // lets it end
        }
        EXPECT_EQ(waited.get(), c.answer);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, c.waitsForTheDeadline ? 2s : 200ms);
        if (c.waitsForTheDeadline) {
            EXPECT_GE(took, 290ms);
        }
    }
}

// The server's answer and the client's deadline at every order: wherever the
// server says "taken" (at a step of the client's wait), the client reports
// taken exactly when the server's word went out, so a path the window lists
// is never reported as not handed over, nor the other way round.
HandoffRequest* g_answering = nullptr;
HandoffStep g_answerAt{};
std::optional<bool> g_told;

void AnswerAtTheStep(HandoffStep step)
{
    if (g_answering && step == g_answerAt && !g_told)
        g_told = g_answering->Acknowledge();
}

TEST(WaitForHandoffAnswer, TheClientAndTheServerAgreeWhereverTheDeadlineFalls)
{
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        std::optional<HandoffStep> answerAt; // none: before the wait begins
        bool told;
    } cases[] = {
        {"before the deadline", std::nullopt, true},
        {"at the deadline, before the hang-up", HandoffStep::ClientGivingUp, true},
        {"after the hang-up", HandoffStep::ClientHungUp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        UniqueFd client(ends[0]);
        HandoffRequest request{UniqueFd(ends[1]), QByteArray("/a.jpg")};
        g_told.reset();
        if (!c.answerAt)
            g_told = request.Acknowledge();
        g_answering = &request;
        g_answerAt = c.answerAt.value_or(HandoffStep::ClientConnected);
        SetHandoffStepHook(&AnswerAtTheStep);
        const HandoffAnswer answer =
            WaitForHandoffAnswer(client, std::chrono::steady_clock::now() + 50ms);
        SetHandoffStepHook(nullptr);
        g_answering = nullptr;
        ASSERT_TRUE(g_told.has_value()) << "the server never answered";
        EXPECT_EQ(*g_told, c.told);
        EXPECT_EQ(answer, *g_told ? HandoffAnswer::Taken : HandoffAnswer::None);
    }
}

TEST(SendHandoffMessage, FailsWhenTheServerHasGone)
{
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd client(ends[0]);
    ::close(ends[1]);
    EXPECT_FALSE(SendHandoffMessage(client, QByteArray("/a.jpg"),
                                    std::chrono::steady_clock::now() + std::chrono::seconds(1)));
}

// A window frozen while a client waited: the client gave up and said that nothing
// was handed over, so the window, thawed, must not take the path after all.
TEST_F(HandoffChannelTest, AMessageWhoseClientGaveUpIsDropped)
{
    using namespace std::chrono_literals;
    HandoffServer server;
    ASSERT_TRUE(server.Listen(SocketPath()));
    {
        UniqueFd client = ConnectHandoff(SocketPath());
        ASSERT_TRUE(client.IsValid());
        const auto deadline = std::chrono::steady_clock::now() + 100ms;
        ASSERT_TRUE(SendHandoffMessage(client, QByteArray("gave up"), deadline));
        EXPECT_EQ(WaitForHandoffAnswer(client, deadline), HandoffAnswer::None);
        client.Reset(); // gives up
        const auto request = server.Accept(1000);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->Message(), QByteArray());
        EXPECT_TRUE(request->ClientGone());
    }
    auto client = SendFromClient(SocketPath(), QByteArray("waits"));
    EXPECT_EQ(server.ServeOne(5000), QByteArray("waits"));
    EXPECT_TRUE(client.get());
}

// A client that gives up once the server has read its message: the server sees
// it, and a late answer does not fail.
TEST_F(HandoffChannelTest, AClientThatGivesUpAfterTheReadIsSeenGone)
{
    HandoffServer server;
    ASSERT_TRUE(server.Listen(SocketPath()));
    UniqueFd client = ConnectHandoff(SocketPath());
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(SendHandoffMessage(client, QByteArray("late"),
                                   std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    std::optional<HandoffRequest> request = server.Accept(1000);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->Message(), QByteArray("late"));
    EXPECT_FALSE(request->ClientGone());
    client.Reset();
    EXPECT_TRUE(request->ClientGone());
    EXPECT_FALSE(request->Acknowledge()); // nobody to read it: no signal, no error
}

// A server whose queue of waiting connections is full: a connect fails at once
// instead of waiting for room.
TEST_F(HandoffChannelTest, AConnectToAFullQueueFailsAtOnce)
{
    using namespace std::chrono_literals;
    UniqueFd listener = BindForeignSocket(SocketPath(), SOCK_SEQPACKET, false);
    ASSERT_EQ(::listen(listener.Get(), 0), 0);
    std::vector<UniqueFd> waiting;
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, SocketPath().c_str());
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            break;
        waiting.push_back(std::move(fd));
        ASSERT_LT(waiting.size(), 100u);
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_FALSE(waiting.empty());
    auto connecting = std::async(std::launch::async, [&] { return ConnectHandoff(SocketPath()); });
    if (connecting.wait_for(2s) != std::future_status::ready) {
        ADD_FAILURE() << "the connect waits for room in the queue";
        listener.Reset(); // lets it end
    }
    EXPECT_FALSE(connecting.get().IsValid());
}

// A server that stops removes the socket it bound, and nothing that stands at
// its name in its place: another program's socket, a later window's, a file.
TEST_F(HandoffChannelTest, AStoppingServerRemovesOnlyTheSocketItBound)
{
    enum class Kind { ForeignSocket, LaterWindow, File };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"another program's listening socket", Kind::ForeignSocket},
        {"a later window's socket", Kind::LaterWindow},
        {"a file", Kind::File},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(SocketPath());
        std::optional<HandoffServer> first(std::in_place);
        ASSERT_TRUE(first->Listen(SocketPath()));
        // Its name is taken from it: removed, then something else made there.
        ASSERT_EQ(::unlink(SocketPath().c_str()), 0);
        UniqueFd foreign;
        HandoffServer later;
        switch (c.kind) {
        case Kind::ForeignSocket:
            foreign = BindForeignSocket(SocketPath(), SOCK_SEQPACKET, true);
            ASSERT_TRUE(foreign.IsValid());
            break;
        case Kind::LaterWindow:
            ASSERT_TRUE(later.Listen(SocketPath()));
            break;
        case Kind::File:
            std::ofstream(SocketPath()) << "not ours";
            break;
        }
        struct stat before {};
        ASSERT_EQ(::lstat(SocketPath().c_str(), &before), 0);
        first.reset();
        struct stat after {};
        ASSERT_EQ(::lstat(SocketPath().c_str(), &after), 0) << "removed with the first server";
        EXPECT_EQ(after.st_ino, before.st_ino);
        if (c.kind == Kind::LaterWindow) {
            // The later window still serves its clients.
            auto client = SendFromClient(SocketPath(), QByteArray("later"));
            EXPECT_EQ(later.ServeOne(5000), QByteArray("later"));
            EXPECT_TRUE(client.get());
        } else if (c.kind == Kind::ForeignSocket) {
            EXPECT_TRUE(ConnectHandoff(SocketPath()).IsValid());
        }
    }
    // Its own socket it does remove.
    std::filesystem::remove_all(SocketPath());
    {
        HandoffServer own;
        ASSERT_TRUE(own.Listen(SocketPath()));
    }
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
}

TEST_F(HandoffChannelTest, AMovedServerKeepsListeningAndOneAssignedOverStops)
{
    HandoffServer first;
    ASSERT_TRUE(first.Listen(SocketPath()));
    HandoffServer moved = std::move(first);
    EXPECT_FALSE(first.ServeOne(10).has_value());
    auto client = SendFromClient(SocketPath(), QByteArray("m"));
    EXPECT_EQ(moved.ServeOne(5000), QByteArray("m"));
    EXPECT_TRUE(client.get());
    moved = HandoffServer();
    EXPECT_FALSE(std::filesystem::exists(SocketPath()));
    EXPECT_FALSE(ConnectHandoff(SocketPath()).IsValid());
}

} // namespace

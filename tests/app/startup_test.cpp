#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

#include <QTemporaryDir>

#include "app/handoff_client.h"
#include "app/lumivex_app.h"
#include "core/help_file.h"
#include "platform/executable_dir.h"
#include "platform/handoff_channel.h"
#include "platform/handoff_message.h"

namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

TEST(StartupBranch, ChosenFromTheSwitches)
{
    const struct {
        const char* line;
        StartupBranch branch;
    } cases[] = {
        {"", StartupBranch::MainDialog},
        {"-help", StartupBranch::MainDialog}, // one word yields no token
        {"\"/pics/a.jpg\"", StartupBranch::MainDialog},
        // A lone path with a blank, as the desktop hands it over: no usage box.
        {"\"/my pics/a b.jpg\"", StartupBranch::MainDialog},
        {"/a.jpg /b.jpg", StartupBranch::MainDialog},
        {"-help ", StartupBranch::UsageThenMainDialog},
        {"-in a.jpg", StartupBranch::UsageThenMainDialog},
        {"-in a.jpg -out /r -help", StartupBranch::UsageThenMainDialog},
        {"-in a.jpg -OUT /r", StartupBranch::UsageThenMainDialog},
        {"-in a.jpg -out /r", StartupBranch::Converter},
        {"-out -in", StartupBranch::Converter},
        {"-in \"/my pics/a.jpg\" -out \"/r s\" -w 800 -aspect", StartupBranch::Converter},
    };
    for (const auto& c : cases) {
        CommandLineOptions options;
        options.SplitCommandLine(QString::fromUtf8(c.line));
        EXPECT_EQ(ChooseStartupBranch(options), c.branch) << c.line;
    }
}

// What a second start writes for its arguments, and what it says when that is
// not taken: only one argument is the path the user named.
TEST(HandoffPlanOfASecondStart, TheMessageIsTheCommandLineWithoutItsFirstAndLastCharacter)
{
    using O = HandoffOutcome;
    const QString here = QStringLiteral("/home/u");
    const struct {
        QStringList arguments;
        std::optional<QString> sent; // nullopt: connects and closes without writing
        HandoffOutcome otherwise;
    } cases[] = {
        {{"/pics/ab/a b.jpg"}, u"/pics/ab/a b.jpg"_s, O::NoAnswer},
        {{"/pics/a.jpg"}, u"/pics/a.jpg"_s, O::NoAnswer},
        {{"/pics/a\"b.jpg"}, u"/pics/a\"b.jpg"_s, O::NoAnswer},
        // A lone argument with a blank is quoted, whatever its first character.
        {{"-da sh.png"}, u"/home/u/-da sh.png"_s, O::NoAnswer},
        // The text is not one path: written as the command line makes it, never success.
        {{"/my x.jpg", "-w", "5"}, u"/my x.jpg\" -w "_s, O::NotOnePath},
        {{""}, u""_s, O::NotOnePath},
        {{"sp", "ace.png"}, std::nullopt, O::NotOnePath},
        {{"-dash.png"}, std::nullopt, O::NotOnePath},
        {{"-in", "a.jpg", "-out", "b"}, std::nullopt, O::NotOnePath},
        {{}, std::nullopt, O::NoPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u'|').toStdString());
        const HandoffPlan plan = PlanHandoff(c.arguments, here);
        EXPECT_TRUE(plan.knock);
        EXPECT_EQ(plan.message,
                  c.sent ? std::optional(EncodeHandoffMessage(*c.sent)) : std::nullopt);
        EXPECT_EQ(plan.otherwise, c.otherwise);
    }
    EXPECT_EQ(PlanHandoff({"/pics/ab/a b.jpg"}, here).message->size(), 32);
}

// The running instance works in its own folder: a path typed relative to the
// second start's folder arrives absolute, joined as it stands. Without a folder
// (it was removed) it cannot be made absolute and is not sent at all.
TEST(HandoffPlanOfASecondStart, ARelativePathIsMadeAbsoluteAgainstTheSecondStartsFolder)
{
    const struct {
        const char16_t* argument;
        const char16_t* folder;
        const char16_t* sent; // null: nothing sent, nobody asked
    } cases[] = {
        {u"a.jpg", u"/pics", u"/pics/a.jpg"},
        {u"sub/a b.jpg", u"/my pics/", u"/my pics/sub/a b.jpg"},
        {u"../a.jpg", u"/pics/2009", u"/pics/2009/../a.jpg"},
        {u"a.jpg", u"/", u"/a.jpg"},
        {u"/abs/a.jpg", u"/pics", u"/abs/a.jpg"},
        {u"/abs/a.jpg", u"", u"/abs/a.jpg"},
        {u"a.jpg", u"", nullptr},
        {u"./a b.jpg", u"", nullptr},
    };
    for (const auto& c : cases) {
        const QString argument = QString::fromUtf16(c.argument);
        SCOPED_TRACE(argument.toStdString() + " in " + QString::fromUtf16(c.folder).toStdString());
        const HandoffPlan plan = PlanHandoff({argument}, QString::fromUtf16(c.folder));
        if (c.sent) {
            EXPECT_TRUE(plan.knock);
            EXPECT_EQ(plan.message, EncodeHandoffMessage(QString::fromUtf16(c.sent)));
        } else {
            EXPECT_FALSE(plan.knock);
            EXPECT_EQ(plan.otherwise, HandoffOutcome::NoWorkingFolder);
        }
    }
}

// Measured once made absolute; a path that does not fit is not sent at all.
TEST(HandoffPlanOfASecondStart, ItsSizeIsThatOfTheAbsolutePath)
{
    const QString fits = QStringLiteral("/") + QString(511, u'a');
    EXPECT_EQ(PlanHandoff({fits}, QStringLiteral("/p")).message->size(), 1024);
    const QString relative = QString(509, u'a');
    EXPECT_EQ(PlanHandoff({relative}, QStringLiteral("/p")).message->size(), 1024);
    for (const auto& [argument, folder] : {std::pair{fits + u'b', QStringLiteral("/p")},
                                           std::pair{relative, QStringLiteral("/pp")}}) {
        const HandoffPlan plan = PlanHandoff({argument}, folder);
        EXPECT_FALSE(plan.knock);
        EXPECT_EQ(plan.otherwise, HandoffOutcome::PathTooLong);
    }
}

TEST(HandOffToRunningInstance, GivesUpAfterItsAttemptsWhenNobodyListens)
{
    QTemporaryDir dir;
    const HandoffTiming quick{10ms, 3, 20ms};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HandOffToRunningInstance({QStringLiteral("/a.jpg")},
                                       HandoffSocketPath(dir.path().toStdString()), quick),
              HandoffOutcome::NoAnswer);
    // The first wait, then a pause after each of the three failed attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 70ms);
}

TEST(HandOffToRunningInstance, ReachesAServerThatStartsListeningLate)
{
    QTemporaryDir dir;
    const auto path = HandoffSocketPath(dir.path().toStdString());
    auto client = std::async(std::launch::async, [&] {
        return HandOffToRunningInstance({QStringLiteral("/my pics/a.jpg")}, path,
                                        HandoffTiming{0ms, 50, 20ms});
    });
    std::this_thread::sleep_for(100ms);
    HandoffServer server;
    ASSERT_TRUE(server.Listen(path));
    const auto received = server.ServeOne(5000);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(DecodeHandoffMessage(*received), u"/my pics/a.jpg");
    EXPECT_EQ(client.get(), HandoffOutcome::Taken);
}

// A running instance that listens at `path` but serves by the test's hand.
class RawListener {
public:
    RawListener(const std::filesystem::path& path, int backlog)
        : m_fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0))
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_listening = ::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                      ::listen(m_fd.Get(), backlog) == 0;
    }
    bool IsListening() const { return m_listening; }
    void Close() { m_fd.Reset(); }
    UniqueFd Accept(int timeoutMs)
    {
        pollfd p{m_fd.Get(), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return {};
        return UniqueFd(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    UniqueFd m_fd;
    bool m_listening = false;
};

// Connections that wait at `path` until its queue is full.
std::vector<UniqueFd> FillQueue(const std::filesystem::path& path)
{
    std::vector<UniqueFd> waiting;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    while (waiting.size() < 1000) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            break;
        waiting.push_back(std::move(fd));
    }
    return waiting;
}

// What the running instance does with the connection, and what the second start
// then says. The retry time here is 0.6 s; the whole hand-off ends within it.
TEST(HandOffToRunningInstance, SaysWhatBecameOfThePath)
{
    enum class Server {
        None,
        Serves,
        AnswersClosing,
        ReadsAndCloses,
        HangsUpAtOnce,
        AcceptsAndNeverReads,
        NeverAccepts,
        QueueFull
    };
    const QString fits = QStringLiteral("/") + QString(511, u'p');
    const QString tooLong = fits + u'p';
    const std::string noAnswer =
        "another Kadrel is running but did not answer; nothing was handed over";
    const std::string pathTooLong =
        "the path is too long to hand to the running Kadrel; nothing was handed over";
    const std::string notOnePath = "another Kadrel is running and takes one path, not switches "
                                   "or several words; nothing was handed over";
    const std::string noPath = "another Kadrel is running; no path was given to hand over to it";
    const std::string closing = "the running Kadrel is closing; nothing was handed over";
    const std::string nothing = "<nothing>"; // status 0
    const struct {
        const char* name;
        Server server;
        QStringList arguments;
        std::string said;
    } cases[] = {
        {"too long, nobody there", Server::None, {tooLong}, pathTooLong},
        {"too long, a server there", Server::Serves, {tooLong}, pathTooLong},
        {"taken", Server::Serves, {fits}, nothing},
        {"a knock: switches", Server::Serves, {"-help", "x"}, notOnePath},
        {"a knock: several words", Server::Serves, {"sp", "ace.png"}, notOnePath},
        {"a knock: a name that looks like a switch", Server::Serves, {"-dash.png"}, notOnePath},
        {"an empty argument", Server::Serves, {""}, notOnePath},
        // What goes over is cut out of several words, and the window lists it:
        // the status follows what the window did.
        {"several words, the first quoted", Server::Serves, {"/my x.jpg", "-w", "5"}, nothing},
        {"several words, the first quoted, not taken",
         Server::ReadsAndCloses,
         {"/my x.jpg", "-w", "5"},
         notOnePath},
        {"several words, the first quoted, the window closing",
         Server::AnswersClosing,
         {"/my x.jpg", "-w", "5"},
         closing},
        {"the window is closing", Server::AnswersClosing, {fits}, closing},
        {"no argument", Server::Serves, {}, noPath},
        {"nobody listens", Server::None, {fits}, noAnswer},
        // Read, but closed without the word that the window handled it.
        {"reads and closes", Server::ReadsAndCloses, {fits}, noAnswer},
        // Gone before or just after the write: the write fails, or the message is
        // thrown away unread.
        {"hangs up at once", Server::HangsUpAtOnce, {fits}, noAnswer},
        {"accepts, never reads", Server::AcceptsAndNeverReads, {fits}, noAnswer},
        {"never accepts (frozen)", Server::NeverAccepts, {fits}, noAnswer},
        // Its queue of waiting connections is full: no connect waits for room.
        {"queue full", Server::QueueFull, {fits}, noAnswer},
    };
    const HandoffTiming timing{100ms, 5, 100ms};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto path = HandoffSocketPath(dir.path().toStdString());
        HandoffServer server;
        std::optional<RawListener> raw;
        std::vector<UniqueFd> queued;
        if (c.server == Server::Serves || c.server == Server::AnswersClosing) {
            ASSERT_TRUE(server.Listen(path));
        } else if (c.server != Server::None) {
            ASSERT_TRUE(raw.emplace(path, c.server == Server::QueueFull ? 0 : 8).IsListening());
        }
        if (c.server == Server::QueueFull) {
            queued = FillQueue(path);
            ASSERT_FALSE(queued.empty());
        }
        std::promise<void> clientDone;
        auto running = std::async(std::launch::async, [&, ended = clientDone.get_future()] {
            std::optional<QByteArray> received;
            UniqueFd held;
            if (c.server == Server::Serves) {
                received = server.ServeOne(1000);
            } else if (c.server == Server::AnswersClosing) {
                if (std::optional<HandoffRequest> request = server.Accept(1000)) {
                    request->AnswerClosing();
                    received = request->Message();
                }
            } else if (c.server == Server::HangsUpAtOnce) {
                raw->Accept(1000);
            } else if (c.server == Server::AcceptsAndNeverReads) {
                held = raw->Accept(1000);
            } else if (c.server == Server::ReadsAndCloses) {
                UniqueFd connection = raw->Accept(1000);
                char buffer[kHandoffMaxBytes];
                pollfd p{connection.Get(), POLLIN, 0};
                if (::poll(&p, 1, 1000) == 1) {
                    const ssize_t n = ::recv(connection.Get(), buffer, sizeof buffer, 0);
                    received = QByteArray(buffer, std::max<qsizetype>(n, 0));
                }
            }
            ended.wait_for(5s);
            if (raw)
                raw->Close(); // ends a client that would wait for ever
            return received;
        });
        const auto start = std::chrono::steady_clock::now();
        const HandoffOutcome outcome = HandOffToRunningInstance(c.arguments, path, timing);
        const auto took = std::chrono::steady_clock::now() - start;
        clientDone.set_value();
        const std::optional<QByteArray> received = running.get();

        const char* said = HandoffFailureLine(outcome);
        EXPECT_EQ(said ? std::string(said) : nothing, c.said);
        EXPECT_EQ(outcome == HandoffOutcome::Taken, said == nullptr);
        EXPECT_LT(took, 1200ms);
        if (c.said == pathTooLong) {
            EXPECT_LT(took, 100ms); // no knock, no wait
            EXPECT_EQ(received, std::nullopt);
        }
        if (c.said == nothing || c.server == Server::ReadsAndCloses ||
            c.server == Server::AnswersClosing) {
            const QString sent =
                c.arguments == QStringList{fits}
                    ? fits
                    : QStringLiteral("/my x.jpg\" -w "); // without the first and last character
            EXPECT_EQ(received, EncodeHandoffMessage(sent));
        }
    }
}

TEST(HelpFile, IsBesideTheExecutableWhateverItsName)
{
    // This test program is not called Kadrel, and still finds its own folder.
    EXPECT_EQ(HelpFilePath(), ExecutableDir() + QStringLiteral("Kadrel.chm"));
    EXPECT_EQ(QFileInfo(HelpFilePath()).absolutePath(),
              QFileInfo(QString::fromUtf8(KADREL_BINARY_DIR "/tests")).absoluteFilePath());
}

} // namespace

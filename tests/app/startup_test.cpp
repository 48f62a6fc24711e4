#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QTemporaryDir>

#include "app/handoff_client.h"
#include "app/lumivex_app.h"
#include "core/help_file.h"
#include "platform/executable_dir.h"
#include "platform/handoff_channel.h"
#include "platform/handoff_message.h"

namespace {

using namespace std::chrono_literals;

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

TEST(HandoffMessageOfASecondStart, FirstAndLastCharacterGoWhenTheLineIsQuoted)
{
    const QString here = QStringLiteral("/home/u");
    EXPECT_EQ(BuildHandoffMessage(QStringLiteral("\"/pics/ab/a b.jpg\""), here),
              EncodeHandoffMessage(u"/pics/ab/a b.jpg"));
    EXPECT_EQ(BuildHandoffMessage(QStringLiteral("\"/pics/ab/a b.jpg\""), here)->size(), 32);
    EXPECT_EQ(BuildHandoffMessage(QStringLiteral("\"/x.jpg\" -w 5"), here),
              EncodeHandoffMessage(u"/x.jpg\" -w "));
    EXPECT_EQ(BuildHandoffMessage(QStringLiteral("\""), here), QByteArray());
    EXPECT_FALSE(BuildHandoffMessage(QString(), here).has_value());
    EXPECT_FALSE(BuildHandoffMessage(QStringLiteral("/pics/a.jpg"), here).has_value());
    EXPECT_FALSE(BuildHandoffMessage(QStringLiteral("-in \"a.jpg\" -out b"), here).has_value());
}

// The running instance works in its own folder: a path typed relative to the
// second start's folder arrives absolute, joined as it stands.
TEST(HandoffMessageOfASecondStart, ARelativePathIsMadeAbsoluteAgainstTheSecondStartsFolder)
{
    const struct {
        const char16_t* line;
        const char16_t* folder;
        const char16_t* sent;
    } cases[] = {
        {u"\"a.jpg\"", u"/pics", u"/pics/a.jpg"},
        {u"\"sub/a b.jpg\"", u"/my pics/", u"/my pics/sub/a b.jpg"},
        {u"\"../a.jpg\"", u"/pics/2009", u"/pics/2009/../a.jpg"},
        {u"\"a.jpg\"", u"/", u"/a.jpg"},
        {u"\"/abs/a.jpg\"", u"/pics", u"/abs/a.jpg"},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        EXPECT_EQ(BuildHandoffMessage(line, QString::fromUtf16(c.folder)),
                  EncodeHandoffMessage(QString::fromUtf16(c.sent)))
            << line.toStdString();
    }
}

// Measured once made absolute; a path that does not fit comes whole, to be refused.
TEST(HandoffMessageOfASecondStart, ItsSizeIsThatOfTheAbsolutePath)
{
    const QString fits = QStringLiteral("/") + QString(511, u'a');
    EXPECT_EQ(BuildHandoffMessage(u'"' + fits + u'"', QStringLiteral("/p"))->size(), 1024);
    EXPECT_EQ(
        BuildHandoffMessage(u'"' + fits + QStringLiteral("b\""), QStringLiteral("/p"))->size(),
        1026);
    const QString relative = QString(509, u'a');
    EXPECT_EQ(BuildHandoffMessage(u'"' + relative + u'"', QStringLiteral("/p"))->size(), 1024);
    EXPECT_EQ(BuildHandoffMessage(u'"' + relative + u'"', QStringLiteral("/pp"))->size(), 1026);
}

TEST(HandOffToRunningInstance, GivesUpAfterItsAttemptsWhenNobodyListens)
{
    QTemporaryDir dir;
    const HandoffTiming quick{10ms, 3, 20ms};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HandOffToRunningInstance(QStringLiteral("\"/a.jpg\""),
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
        return HandOffToRunningInstance(QStringLiteral("\"/my pics/a.jpg\""), path,
                                        HandoffTiming{0ms, 50, 20ms});
    });
    std::this_thread::sleep_for(100ms);
    HandoffServer server;
    ASSERT_TRUE(server.Listen(path));
    const auto received = server.ServeOne(5000);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(DecodeHandoffMessage(*received), u"/my pics/a.jpg");
    EXPECT_EQ(client.get(), HandoffOutcome::Done);
}

// A running instance that listens at `path` but serves by the test's hand.
class RawListener {
public:
    explicit RawListener(const std::filesystem::path& path)
        : m_fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0))
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_listening = ::bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                      ::listen(m_fd.Get(), 8) == 0;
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

// What the running instance does with the connection, and what the second start
// then says. The retry time here is 0.6 s; the whole hand-off ends within it.
TEST(HandOffToRunningInstance, SaysWhatBecameOfThePath)
{
    enum class Server { None, Serves, HangsUpAtOnce, AcceptsAndNeverReads, NeverAccepts };
    const QString fits = QStringLiteral("/") + QString(511, u'p');
    const QString tooLong = fits + u'p';
    const std::string noAnswer =
        "another Kadrel is running but did not answer; nothing was handed over";
    const std::string pathTooLong =
        "the path is too long to hand to the running Kadrel; nothing was handed over";
    const std::string nothing = "<nothing>"; // status 0
    const struct {
        const char* name;
        Server server;
        QString line;
        std::string said;
    } cases[] = {
        {"too long, nobody there", Server::None, u'"' + tooLong + u'"', pathTooLong},
        {"too long, a server there", Server::Serves, u'"' + tooLong + u'"', pathTooLong},
        {"taken", Server::Serves, u'"' + fits + u'"', nothing},
        {"nothing to hand: a knock", Server::Serves, QStringLiteral("-help x"), nothing},
        {"nobody listens", Server::None, u'"' + fits + u'"', noAnswer},
        // Gone before or just after the write: the write fails, or the message is
        // thrown away unread.
        {"hangs up at once", Server::HangsUpAtOnce, u'"' + fits + u'"', noAnswer},
        {"accepts, never reads", Server::AcceptsAndNeverReads, u'"' + fits + u'"', noAnswer},
        {"never accepts (frozen)", Server::NeverAccepts, u'"' + fits + u'"', noAnswer},
    };
    const HandoffTiming timing{100ms, 5, 100ms};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto path = HandoffSocketPath(dir.path().toStdString());
        HandoffServer server;
        std::optional<RawListener> raw;
        if (c.server == Server::Serves) {
            ASSERT_TRUE(server.Listen(path));
        } else if (c.server != Server::None) {
            ASSERT_TRUE(raw.emplace(path).IsListening());
        }
        std::promise<void> clientDone;
        auto running = std::async(std::launch::async, [&, ended = clientDone.get_future()] {
            std::optional<QByteArray> received;
            UniqueFd held;
            if (c.server == Server::Serves)
                received = server.ServeOne(1000);
            else if (c.server == Server::HangsUpAtOnce)
                raw->Accept(1000);
            else if (c.server == Server::AcceptsAndNeverReads)
                held = raw->Accept(1000);
            ended.wait_for(5s);
            if (raw)
                raw->Close(); // ends a client that would wait for ever
            return received;
        });
        const auto start = std::chrono::steady_clock::now();
        const HandoffOutcome outcome = HandOffToRunningInstance(c.line, path, timing);
        const auto took = std::chrono::steady_clock::now() - start;
        clientDone.set_value();
        const std::optional<QByteArray> received = running.get();

        const char* said = HandoffFailureLine(outcome);
        EXPECT_EQ(said ? std::string(said) : nothing, c.said);
        EXPECT_LT(took, 1200ms);
        if (c.said == pathTooLong) {
            EXPECT_LT(took, 100ms); // no knock, no wait
            EXPECT_EQ(received, std::nullopt);
        }
        if (c.said == nothing && c.line.startsWith(u'"')) {
            EXPECT_EQ(received, EncodeHandoffMessage(fits));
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

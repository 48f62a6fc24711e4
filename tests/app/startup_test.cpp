#include <future>
#include <gtest/gtest.h>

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

TEST(HandoffMessageOfASecondStart, APathThatDoesNotFitIsNotSentRatherThanCut)
{
    const QString fits = QStringLiteral("/") + QString(511, u'a');
    EXPECT_EQ(BuildHandoffMessage(u'"' + fits + u'"', QStringLiteral("/p"))->size(), 1024);
    const QString tooLong = fits + u'b';
    EXPECT_FALSE(BuildHandoffMessage(u'"' + tooLong + u'"', QStringLiteral("/p")).has_value());
    // Measured once made absolute.
    const QString relative = QString(509, u'a');
    EXPECT_EQ(BuildHandoffMessage(u'"' + relative + u'"', QStringLiteral("/p"))->size(), 1024);
    EXPECT_FALSE(BuildHandoffMessage(u'"' + relative + u'"', QStringLiteral("/pp")).has_value());
}

TEST(HandOffToRunningInstance, GivesUpAfterItsAttemptsWhenNobodyListens)
{
    QTemporaryDir dir;
    const HandoffTiming quick{10ms, 3, 20ms};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HandOffToRunningInstance(QStringLiteral("\"/a.jpg\""),
                                          HandoffSocketPath(dir.path().toStdString()), quick));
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
    EXPECT_TRUE(client.get());
}

TEST(HelpFile, IsBesideTheExecutableWhateverItsName)
{
    // This test program is not called Kadrel, and still finds its own folder.
    EXPECT_EQ(HelpFilePath(), ExecutableDir() + QStringLiteral("Kadrel.chm"));
    EXPECT_EQ(QFileInfo(HelpFilePath()).absolutePath(),
              QFileInfo(QString::fromUtf8(KADREL_BINARY_DIR "/tests")).absoluteFilePath());
}

} // namespace

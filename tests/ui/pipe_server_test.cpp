// The running instance's end of the hand-off, on its own and in the main window.
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "platform/file_name.h"
#include "platform/handoff_channel.h"
#include "platform/handoff_message.h"
#include "platform/single_instance_lock.h"
#include "platform/thread_start.h"
#include "support/odd_names.h"
#include "support/settings_sandbox.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/intake/pipe_server.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/dib_static.h"

namespace {

// A second start's side: connect, write the path and wait until the server has
// closed the connection; without a path, close at once.
bool HandOver(const std::filesystem::path& socket, const QString& path)
{
    UniqueFd fd = ConnectHandoff(socket);
    if (!fd.IsValid())
        return false;
    if (path.isEmpty())
        return true;
    return SendHandoffMessage(fd, EncodeHandoffMessage(path)) &&
           WaitForHandoffTaken(fd, std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

class PipeServerTest : public ::testing::Test {
protected:
    std::filesystem::path Socket() const { return HandoffSocketPath(runtime.path().toStdString()); }
    QStringList Received()
    {
        std::lock_guard guard(lock);
        return received;
    }

    QTemporaryDir runtime;
    std::mutex lock;
    QStringList received;
    PipeServer server{[this](const QString& path) {
        std::lock_guard guard(lock);
        received << path;
    }};
};

TEST_F(PipeServerTest, HandsOnEachPathInTurnAndStopsWithItsSocket)
{
    ASSERT_TRUE(server.Start(Socket()));
    const QStringList paths = {QStringLiteral("/home/u/a.jpg"), QString(),
                               QStringLiteral("\"/home/u/my pictures/b c.png\""),
                               QString(512, u'p')};
    for (const QString& p : paths)
        EXPECT_TRUE(HandOver(Socket(), p));
    ASSERT_TRUE(WaitUntil([&] { return Received().size() == paths.size(); }));
    EXPECT_EQ(Received(), paths);
    server.Stop();
    EXPECT_FALSE(std::filesystem::exists(Socket()));
    EXPECT_FALSE(ConnectHandoff(Socket()).IsValid());
}

TEST_F(PipeServerTest, TwoClientsAtOnceAreServedOneAfterTheOther)
{
    ASSERT_TRUE(server.Start(Socket()));
    const QString a = QStringLiteral("/a.jpg"), b = QStringLiteral("/b.jpg");
    auto first = std::async(std::launch::async, [&] { return HandOver(Socket(), a); });
    auto second = std::async(std::launch::async, [&] { return HandOver(Socket(), b); });
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    ASSERT_TRUE(WaitUntil([&] { return Received().size() == 2; }));
    EXPECT_TRUE(Received().contains(a) && Received().contains(b));
}

TEST_F(PipeServerTest, StopsWhileAClientConnectedAndWroteNothing)
{
    ASSERT_TRUE(server.Start(Socket()));
    UniqueFd stalled = ConnectHandoff(Socket());
    ASSERT_TRUE(stalled.IsValid());
    server.Stop(); // returns: the thread has been joined
    EXPECT_TRUE(Received().isEmpty());
}

TEST_F(PipeServerTest, APeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    ASSERT_TRUE(server.Start(Socket()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, Socket().c_str(), sizeof addr.sun_path - 1);
    const QByteArray message = EncodeHandoffMessage(QStringLiteral("/tmp/foreign.jpg"));
    // The child, as "nobody": 0 = connected, 1 = could not connect. Its message
    // may not even get out: the server closes on it at once.
    const auto runForeignClient = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(1);
            ::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
            char buffer[16];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            ::_exit(0);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The socket's folder and mode keep others out ...
    EXPECT_EQ(runForeignClient(), 1);
    // ... and when they are opened up, the peer's credentials still do.
    ASSERT_EQ(::chmod(runtime.path().toLocal8Bit().constData(), 0711), 0);
    ASSERT_EQ(::chmod(Socket().c_str(), 0666), 0);
    EXPECT_EQ(runForeignClient(), 0);
    EXPECT_TRUE(HandOver(Socket(), QStringLiteral("/tmp/own.jpg")));
    ASSERT_TRUE(WaitUntil([&] { return Received().size() == 2; }));
    EXPECT_EQ(Received(), (QStringList{QString(), QStringLiteral("/tmp/own.jpg")}));
}

// The main window serves the channel only where this process holds the lock.
class MainDialogHandoffTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(SandboxSettingsFile());
        LoadBuiltinTexts();
    }
    std::filesystem::path Socket() const { return HandoffSocketPath(runtime.path().toStdString()); }

    QTemporaryDir runtime, pictures;
};

TEST_F(MainDialogHandoffTest, ASecondStartsFileAndFolderReachTheList)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    const QString file = pictures.filePath("a b.png");
    ASSERT_TRUE(image.save(file));
    const QString folder = pictures.filePath("more pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile(folder + "/c.jpg").open(QIODevice::WriteOnly);

    {
        CLumivexDlg unlocked;
        EXPECT_FALSE(std::filesystem::exists(Socket()));
    }
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    {
        CLumivexDlg d;
        ASSERT_TRUE(std::filesystem::exists(Socket()));
        // A client waits until the server has closed; the window takes the path
        // when its loop runs, so the hand-off runs beside it.
        auto client = std::async(std::launch::async, [&] {
            return HandOver(Socket(), u'"' + file + u'"') && HandOver(Socket(), folder);
        });
        ASSERT_TRUE(WaitUntil([&] { return d.FileList().GetItemCount() == 2; }));
        EXPECT_TRUE(client.get());
        EXPECT_EQ(d.FileList().GetPathAt(0), file);
        EXPECT_EQ(d.FileList().GetPathAt(1), folder + "/c.jpg");
        EXPECT_EQ(d.m_strPreviewPath, file);
    }
    // Gone with the window.
    EXPECT_FALSE(std::filesystem::exists(Socket()));
}

// A name that is not UTF-8 crosses the channel as its lone surrogates and
// reaches the list as the file's own name.
TEST_F(MainDialogHandoffTest, ANameThatIsNotUtf8ReachesTheListAsItIs)
{
    const QByteArray file = RawPath(pictures.path(), kOddJpegName);
    const RawTreeRemoval removal(file);
    ASSERT_TRUE(WriteRawPicture(file));
    const QString path = DecodeFileName(file);
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    CLumivexDlg d;
    auto client =
        std::async(std::launch::async, [&] { return HandOver(Socket(), u'"' + path + u'"'); });
    ASSERT_TRUE(WaitUntil([&] { return d.FileList().GetItemCount() == 1; }));
    EXPECT_TRUE(client.get());
    EXPECT_EQ(EncodeFileName(d.FileList().GetPathAt(0)), file);
    EXPECT_TRUE(d.Preview().HasDecodedImage());
}

TEST_F(MainDialogHandoffTest, AChannelThatCannotBeSetUpIsReportedAndTheWindowGoesOn)
{
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    QFile blocker(QString::fromStdString(Socket().string()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // not a socket: never replaced
    blocker.close();
    ScriptedServices services;
    CLumivexDlg d;
    ASSERT_TRUE(WaitUntil([&] { return !services.messages.empty(); }));
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, QString::fromUtf8("Server - Невозможно создать канал"));
    EXPECT_EQ(services.messages[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(services.messages[0].caption, QCoreApplication::applicationName());
    EXPECT_TRUE(std::filesystem::is_regular_file(Socket()));
}

// A lock that cannot be made (its runtime folder is missing) leaves the window
// without a channel: the user is told, as when the channel itself fails. A
// window that never asked for the lock says nothing.
TEST_F(MainDialogHandoffTest, ALockThatCannotBeMadeIsReported)
{
    ScriptedServices services;
    {
        CLumivexDlg unlocked;
        QApplication::processEvents();
        EXPECT_TRUE(services.messages.empty());
    }
    const std::filesystem::path missing = runtime.path().toStdString() + "/missing";
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(missing), SingleInstanceLock::Result::Failed);
    CLumivexDlg d;
    ASSERT_TRUE(WaitUntil([&] { return !services.messages.empty(); }));
    QApplication::processEvents();
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text, QString::fromUtf8("Server - Невозможно создать канал"));
    EXPECT_EQ(services.messages[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(services.messages[0].caption, QCoreApplication::applicationName());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// No thread to serve the channel: no channel, and the user is told as when it
// cannot be set up; the socket is not left for a second start to hang on.
TEST_F(MainDialogHandoffTest, AServerThatCannotGetAThreadIsReportedAndLeavesNoSocket)
{
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    for (const ThreadStartFault fault :
         {ThreadStartFault::SystemError, ThreadStartFault::OutOfMemory}) {
        SCOPED_TRACE(int(fault));
        ScriptedServices services;
        const FailingThreadStarts failing("pipe server", fault);
        CLumivexDlg d;
        EXPECT_EQ(failing.Failed(), 1);
        EXPECT_FALSE(std::filesystem::exists(Socket()));
        ASSERT_TRUE(WaitUntil([&] { return !services.messages.empty(); }));
        QApplication::processEvents();
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].text,
                  QString::fromUtf8("Server - Невозможно создать канал"));
    }
}

} // namespace

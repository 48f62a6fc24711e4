// The running instance's end of the hand-off, on its own and in the main window.
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "app/handoff_client.h"
#include "engine/decode_budget.h"
#include "platform/file_name.h"
#include "platform/handoff_channel.h"
#include "platform/handoff_message.h"
#include "platform/handoff_steps.h"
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

using namespace std::chrono_literals;

// A second start's side: connect, write the path and wait for the server's word
// that the window handled it; without a path, close at once.
bool HandOver(const std::filesystem::path& socket, const QString& path,
              std::chrono::milliseconds wait = 10s)
{
    UniqueFd fd = ConnectHandoff(socket);
    if (!fd.IsValid())
        return false;
    if (path.isEmpty())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    return SendHandoffMessage(fd, EncodeHandoffMessage(path), deadline) &&
           WaitForHandoffAnswer(fd, deadline) == HandoffAnswer::Taken;
}

// The window's loop, here the test's: the client runs beside it.
template <typename T> T RunBeside(std::future<T>& client)
{
    EXPECT_TRUE(WaitUntil([&] { return client.wait_for(0s) == std::future_status::ready; }));
    return client.get();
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
    QObject window;
    PipeServer server{&window, [this](const QString& path) -> PipeServer::Action {
                          EXPECT_EQ(QThread::currentThread(), window.thread());
                          return [this, path] {
                              std::lock_guard guard(lock);
                              received << path;
                          };
                      }};
};

TEST_F(PipeServerTest, HandsOnEachPathInTurnAndStopsWithItsSocket)
{
    ASSERT_TRUE(server.Start(Socket()));
    const QStringList paths = {QStringLiteral("/home/u/a.jpg"), QString(),
                               QStringLiteral("\"/home/u/my pictures/b c.png\""),
                               QString(512, u'p')};
    auto client = std::async(std::launch::async, [&] {
        int taken = 0;
        for (const QString& p : paths)
            taken += HandOver(Socket(), p);
        return taken;
    });
    EXPECT_EQ(RunBeside(client), paths.size());
    // A connection that writes nothing brings the window nothing.
    EXPECT_EQ(Received(), QStringList(paths).filter(QRegularExpression(".")));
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
    EXPECT_TRUE(RunBeside(first));
    EXPECT_TRUE(RunBeside(second));
    ASSERT_EQ(Received().size(), 2);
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

// The client hears "taken" only once the window has handled the path, however
// long the window's thread is busy.
TEST_F(PipeServerTest, TheClientHearsTakenOnlyOnceTheWindowHandledThePath)
{
    ASSERT_TRUE(server.Start(Socket()));
    const QString path = QStringLiteral("/busy.jpg");
    auto client = std::async(std::launch::async, [&] { return HandOver(Socket(), path); });
    // The window's thread does not run its loop for a while.
    EXPECT_EQ(client.wait_for(500ms), std::future_status::timeout);
    EXPECT_TRUE(Received().isEmpty());
    EXPECT_TRUE(RunBeside(client));
    EXPECT_EQ(Received(), QStringList{path});
}

// A window whose thread does not come round before the client's deadline: the
// client reports nothing taken, and the window, free again, does not take the
// path the client gave up on.
TEST_F(PipeServerTest, AWindowThatDoesNotHandleThePathInTimeNeverTakesIt)
{
    ASSERT_TRUE(server.Start(Socket()));
    auto client = std::async(
        std::launch::async, [&] { return HandOver(Socket(), QStringLiteral("/late.jpg"), 200ms); });
    ASSERT_EQ(client.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(client.get());
    std::this_thread::sleep_for(200ms); // the server sees the hang-up
    QCoreApplication::processEvents();
    EXPECT_TRUE(Received().isEmpty());
    // And serves the next one.
    auto next = std::async(std::launch::async, [&] { return HandOver(Socket(), "/next.jpg"); });
    EXPECT_TRUE(RunBeside(next));
    EXPECT_EQ(Received(), QStringList{"/next.jpg"});
}

// A closing window takes nothing and says so at once: to a client that comes
// after, and to one whose path waits for the window's thread.
TEST_F(PipeServerTest, AClosingWindowAnswersClosingAtOnce)
{
    ASSERT_TRUE(server.Start(Socket()));
    const auto handOver = [this](const QString& path) {
        return std::async(std::launch::async, [this, path] {
            return HandOffToRunningInstance({path}, Socket(), HandoffTiming{0ms, 1, 10s});
        });
    };
    // Waiting: the window's thread does not come round before the close.
    auto waiting = handOver(QStringLiteral("/waiting.jpg"));
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    server.AnswerClosing(); // as the window does, on its thread
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready) << "not told at once";
    EXPECT_EQ(waiting.get(), HandoffOutcome::Closing);
    // Coming after: the window's thread is not needed to answer it.
    auto after = handOver(QStringLiteral("/after.jpg"));
    ASSERT_EQ(after.wait_for(5s), std::future_status::ready) << "not told at once";
    EXPECT_EQ(after.get(), HandoffOutcome::Closing);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Received().isEmpty());
}

// The client's deadline passes while the window's thread settles the path, at
// each step of the client's giving up: it reports taken exactly when the window
// lists the path. The window's thread runs its loop only when the client is at
// that step.
std::atomic<int> g_holdAt{-1};
std::promise<void>* g_atStep = nullptr;
std::future<void>* g_goOn = nullptr;
std::atomic<bool> g_windowRan{false};

void HoldTheClientAtItsStep(HandoffStep step)
{
    if (step == HandoffStep::WindowHandling)
        g_windowRan = true;
    if (int(step) != g_holdAt.load() || !g_atStep)
        return;
    g_atStep->set_value();
    g_goOn->wait();
}

TEST_F(PipeServerTest, WhereverTheDeadlineFallsTheClientSaysWhatTheWindowDid)
{
    const struct {
        const char* name;
        HandoffStep windowRunsAt;
        HandoffOutcome outcome;
    } cases[] = {
        // The deadline has passed, but the window took the path before the hang-up.
        {"before the hang-up", HandoffStep::ClientGivingUp, HandoffOutcome::Taken},
        // The client has hung up: the window must not list the path after all.
        {"after the hang-up", HandoffStep::ClientHungUp, HandoffOutcome::NoAnswer},
    };
    ASSERT_TRUE(server.Start(Socket()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(lock);
            received.clear();
        }
        std::promise<void> atStep, goOn;
        std::future<void> goOnFuture = goOn.get_future();
        g_atStep = &atStep;
        g_goOn = &goOnFuture;
        g_holdAt = int(c.windowRunsAt);
        g_windowRan = false;
        SetHandoffStepHook(&HoldTheClientAtItsStep);
        const QString path = QStringLiteral("/at-the-deadline.jpg");
        auto client = std::async(std::launch::async, [&] {
            return HandOffToRunningInstance({path}, Socket(), HandoffTiming{0ms, 1, 300ms});
        });
        // The window's thread is held until the client is at its step; then it
        // settles the path while the client waits there.
        const bool reached = atStep.get_future().wait_for(10s) == std::future_status::ready;
        const bool ran = reached && WaitUntil([] { return g_windowRan.load(); }, 10);
        goOn.set_value();
        ASSERT_TRUE(reached);
        EXPECT_TRUE(ran);
        ASSERT_EQ(client.wait_for(10s), std::future_status::ready);
        SetHandoffStepHook(nullptr);
        g_holdAt = -1;
        g_atStep = nullptr;
        const HandoffOutcome outcome = client.get();
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(Received(), outcome == HandoffOutcome::Taken ? QStringList{path} : QStringList());
    }
}

// Stopped (the window closes) while a path waits for the window's thread: the
// stop does not wait for that thread, which is the one stopping, and the client
// hears that nothing was taken.
TEST_F(PipeServerTest, AStopWhileAPathWaitsForTheWindowAnswersNothingTaken)
{
    ASSERT_TRUE(server.Start(Socket()));
    auto client =
        std::async(std::launch::async, [&] { return HandOver(Socket(), "/closing.jpg"); });
    EXPECT_EQ(client.wait_for(300ms), std::future_status::timeout);
    auto stopped = std::async(std::launch::async, [&] { server.Stop(); });
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready) << "the stop waits for the window";
    ASSERT_EQ(client.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(client.get());
    QCoreApplication::processEvents();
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
    // The child, as "nobody": 0 = connected, 1 = could not connect, 3 = told
    // taken. Its message may not even get out: the server closes on it at once.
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
            ssize_t n;
            bool answered = false;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                answered = true;
            ::_exit(answered ? 3 : 0);
        }
        int status = -1;
        while (::waitpid(child, &status, WNOHANG) == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The socket's folder and mode keep others out ...
    EXPECT_EQ(runForeignClient(), 1);
    // ... and when they are opened up, the peer's credentials still do.
    ASSERT_EQ(::chmod(runtime.path().toLocal8Bit().constData(), 0711), 0);
    ASSERT_EQ(::chmod(Socket().c_str(), 0666), 0);
    EXPECT_EQ(runForeignClient(), 0);
    auto own = std::async(std::launch::async,
                          [&] { return HandOver(Socket(), QStringLiteral("/tmp/own.jpg")); });
    EXPECT_TRUE(RunBeside(own));
    EXPECT_EQ(Received(), QStringList{QStringLiteral("/tmp/own.jpg")});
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

// What a second start ends with follows what the window did with the text it
// handed over, also one cut out of several words: taken exactly when the window
// lists the file or scans the folder, nothing handed over when it does neither.
TEST_F(MainDialogHandoffTest, ASecondStartIsTakenExactlyWhenTheWindowListsThePath)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    const QString single = pictures.filePath("single.png");
    const QString cut = pictures.filePath("x y\" z.jpg"); // what `"x y" z.jpgQ` hands over
    const QString spaced = pictures.filePath("a b.jpg");
    const QString folder = pictures.filePath("my folder");
    ASSERT_TRUE(image.save(single) && image.save(cut, "JPG") && image.save(spaced, "JPG"));
    ASSERT_TRUE(QDir().mkpath(folder) && image.save(folder + "/c.png"));
    QFile notes(pictures.filePath("notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("text") == 4);
    notes.close();

    const struct {
        const char* name;
        QStringList arguments;
        HandoffOutcome outcome;
        QStringList listed;
    } cases[] = {
        {"an image", {single}, HandoffOutcome::Taken, {single}},
        {"several words, the cut path an image",
         {pictures.filePath("x y"), "z.jpgQ"},
         HandoffOutcome::Taken,
         {cut}},
        {"several words, the cut path without an extension",
         {pictures.filePath("a b"), "-w", "5"},
         HandoffOutcome::NotOnePath,
         {}},
        {"several words, the cut path's extension not an image's",
         {spaced, "-w", "5.5"},
         HandoffOutcome::NotOnePath,
         {}},
        {"a text file", {notes.fileName()}, HandoffOutcome::NoAnswer, {}},
        {"a folder", {folder}, HandoffOutcome::Taken, {folder + "/c.png"}},
    };
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLumivexDlg d;
        auto client = std::async(std::launch::async, [&] {
            return HandOffToRunningInstance(c.arguments, Socket(), HandoffTiming{0ms, 1, 10s});
        });
        EXPECT_EQ(RunBeside(client), c.outcome);
        // A folder is listed once its scan has ended.
        ASSERT_TRUE(WaitUntil([&] { return d.RunningScanCount() == 0; }));
        QStringList listed;
        for (int i = 0; i < d.FileList().GetItemCount(); ++i)
            listed << d.FileList().GetPathAt(i);
        EXPECT_EQ(listed, c.listed);
    }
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
    EXPECT_TRUE(PreviewLoaded(d.Preview()) && d.Preview().HasDecodedImage());
}

// Whatever else stands at the socket's name -- a file, a folder, a socket another
// program serves -- is left as it is, and the user is told the channel failed.
TEST_F(MainDialogHandoffTest, AChannelThatCannotBeSetUpIsReportedAndTheWindowGoesOn)
{
    enum class Kind { File, Folder, LiveSocket };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"a file", Kind::File},
        {"a folder", Kind::Folder},
        {"a socket another program serves", Kind::LiveSocket},
    };
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Socket());
        UniqueFd other;
        if (c.kind == Kind::File) {
            QFile blocker(QString::fromStdString(Socket().string()));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        } else if (c.kind == Kind::Folder) {
            ASSERT_TRUE(std::filesystem::create_directory(Socket()));
        } else {
            other.Reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, Socket().c_str(), sizeof addr.sun_path - 1);
            ASSERT_EQ(::bind(other.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ASSERT_EQ(::listen(other.Get(), 4), 0);
        }
        const auto type = std::filesystem::symlink_status(Socket()).type();
        ScriptedServices services;
        {
            CLumivexDlg d;
            ASSERT_TRUE(WaitUntil([&] { return !services.messages.empty(); }));
            ASSERT_EQ(services.messages.size(), 1u);
            EXPECT_EQ(services.messages[0].text,
                      QString::fromUtf8("Server - Невозможно создать канал"));
            EXPECT_EQ(services.messages[0].buttons, QMessageBox::Ok);
            EXPECT_EQ(services.messages[0].caption, QCoreApplication::applicationName());
        }
        EXPECT_EQ(std::filesystem::symlink_status(Socket()).type(), type);
        if (c.kind == Kind::LiveSocket) {
            // Still the other program's: its clients reach it.
            UniqueFd client = ConnectHandoff(Socket());
            EXPECT_TRUE(client.IsValid());
            pollfd p{other.Get(), POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 1000), 1);
        }
    }
}

// A window whose thread is held: the second start does not hear "taken" before
// the window has handled the path; held past the second start's deadline, the
// start says nothing was handed over, and the window, free again, does not list
// the file after all.
TEST_F(MainDialogHandoffTest, ASecondStartHearsTakenOnlyOnceTheWindowListedThePath)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString first = pictures.filePath("first.png"), second = pictures.filePath("second.png");
    ASSERT_TRUE(image.save(first) && image.save(second));
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    CLumivexDlg d;
    const HandoffTiming timing{0ms, 1, 1500ms};

    // Held for a while, then free: taken, and listed by the time it is said.
    auto client = std::async(std::launch::async, [&] {
        const HandoffOutcome outcome = HandOffToRunningInstance({first}, Socket(), timing);
        return outcome;
    });
    EXPECT_EQ(client.wait_for(500ms), std::future_status::timeout);
    ASSERT_TRUE(WaitUntil([&] { return client.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(client.get(), HandoffOutcome::Taken);
    ASSERT_EQ(d.FileList().GetItemCount(), 1);
    EXPECT_EQ(d.FileList().GetPathAt(0), first);

    // Held past the deadline.
    auto late = std::async(std::launch::async,
                           [&] { return HandOffToRunningInstance({second}, Socket(), timing); });
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(late.get(), HandoffOutcome::NoAnswer);
    std::this_thread::sleep_for(200ms); // the server sees the hang-up
    QCoreApplication::processEvents();
    EXPECT_EQ(d.FileList().GetItemCount(), 1);
}

// A window busy with a question of its own still takes the path.
TEST_F(MainDialogHandoffTest, AWindowShowingADialogStillTakesThePath)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString file = pictures.filePath("while asking.png");
    ASSERT_TRUE(image.save(file));
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    CLumivexDlg d;
    std::future<HandoffOutcome> client;
    QDialog question(&d);
    QTimer::singleShot(0, &question, [&] {
        client = std::async(std::launch::async, [&] {
            return HandOffToRunningInstance({file}, Socket(), HandoffTiming{0ms, 1, 5s});
        });
        QTimer* poll = new QTimer(&question);
        QObject::connect(poll, &QTimer::timeout, &question, [&] {
            if (client.wait_for(0s) == std::future_status::ready)
                question.reject();
        });
        poll->start(10);
        QTimer::singleShot(10000, &question, &QDialog::reject); // a watchdog
    });
    question.exec();
    ASSERT_TRUE(client.valid());
    ASSERT_EQ(client.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(client.get(), HandoffOutcome::Taken);
    ASSERT_EQ(d.FileList().GetItemCount(), 1);
    EXPECT_EQ(d.FileList().GetPathAt(0), file);
}

// A window that closes while a path waits for it: the close does not wait for
// the hand-off, and the second start hears at once that the window is closing.
TEST_F(MainDialogHandoffTest, AWindowClosingWhileAPathWaitsAnswersClosing)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    const QString file = pictures.filePath("closing.png");
    ASSERT_TRUE(image.save(file));
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    CLumivexDlg d;
    d.show();
    auto client = std::async(std::launch::async, [&] {
        return HandOffToRunningInstance({file}, Socket(), HandoffTiming{0ms, 1, 5s});
    });
    EXPECT_EQ(client.wait_for(300ms), std::future_status::timeout); // waits for the window
    const auto start = std::chrono::steady_clock::now();
    d.done(QDialog::Rejected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ASSERT_EQ(client.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(client.get(), HandoffOutcome::Closing);
    QCoreApplication::processEvents();
    EXPECT_EQ(d.FileList().GetItemCount(), 0);
}

// The close saves the settings, which takes a second while another program
// holds their folder locked; a second start meanwhile still hears that the
// window is closing, not nothing at all.
TEST_F(MainDialogHandoffTest, ASecondStartWhileTheCloseSavesTheSettingsHearsClosing)
{
    const QString file = pictures.filePath("late.png");
    const QString folder = QFileInfo(SandboxSettingsFile()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    UniqueFd locked(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(locked.Get(), LOCK_EX), 0);
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    CLumivexDlg d;
    d.show();
    auto client = std::async(std::launch::async, [&] {
        // The first "closing" says the close has begun; the save that follows
        // waits about a second for the lock, well beyond the next try.
        HandoffOutcome outcome = HandoffOutcome::NoAnswer;
        for (int i = 0; i < 500 && outcome != HandoffOutcome::Closing; ++i)
            outcome = HandOffToRunningInstance({file}, Socket(), HandoffTiming{0ms, 1, 20ms});
        if (outcome != HandoffOutcome::Closing)
            return outcome;
        std::this_thread::sleep_for(200ms);
        return HandOffToRunningInstance({file}, Socket(), HandoffTiming{0ms, 1, 100ms});
    });
    d.done(QDialog::Rejected);
    ::flock(locked.Get(), LOCK_UN);
    ASSERT_EQ(client.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(client.get(), HandoffOutcome::Closing);
}

// Closed while a run's group is still converting: the window is off the screen
// at once, a second start meanwhile hears at once that it is closing (not after
// its whole wait), and the group still finishes its files before the close ends.
TEST_F(MainDialogHandoffTest, AWindowClosingDuringARunAnswersClosingWhileItsGroupFinishes)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QStringList sources;
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) {
        sources << pictures.filePath(QString::fromLatin1(name));
        ASSERT_TRUE(image.save(sources.back()));
    }
    const QString handed = pictures.filePath("handed.png");
    ASSERT_TRUE(image.save(handed));
    QTemporaryDir out;
    SingleInstanceLock instance;
    ASSERT_EQ(instance.Acquire(runtime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    // The group's two workers wait for room until the test lets them go.
    DecodeBudget budget(1);
    std::optional<DecodeBudget::Grant> held = budget.Acquire(1);
    BatchRun::Settings settings;
    settings.workersPerGroup = 2;
    settings.stopPause = 10ms;
    settings.budget = &budget;
    auto d = std::make_unique<CLumivexDlg>(nullptr, settings);
    d->show();
    d->OnDropFiles(sources);
    qobject_cast<QComboBox*>(d->Control(CLumivexDlg::IDC_DESTINATION))->setEditText(out.path());
    ScriptedServices services;
    d->OnStart();
    ASSERT_TRUE(d->IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 2; }));

    bool hiddenWhileWaiting = false;
    std::optional<HandoffOutcome> told;
    QTimer::singleShot(0, d.get(), [&] {
        // Inside the close, which waits for the group.
        hiddenWhileWaiting = !d->isVisible();
        told = HandOffToRunningInstance({handed}, Socket(), HandoffTiming{0ms, 1, 5s});
        EXPECT_TRUE(QDir(out.path()).isEmpty()) << "the group was held";
        held.reset(); // the group goes on
    });
    d->close();
    EXPECT_TRUE(hiddenWhileWaiting);
    EXPECT_EQ(told, HandoffOutcome::Closing);
    EXPECT_FALSE(d->IsBatchThreadAlive());
    EXPECT_EQ(d->FileList().GetItemCount(), sources.size()); // the handed path is not listed
    d.reset();
    // The group finished its two files; nothing after it began.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), (QStringList{"a.jpg", "b.jpg"}));
    EXPECT_TRUE(services.messages.empty());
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

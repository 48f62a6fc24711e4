// Runs the built executable as the user would, in its own runtime and settings
// folders, without any display.
#include <climits>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/file_name.h"
#include "platform/handoff_channel.h"
#include "platform/handoff_message.h"
#include "platform/locale_inputs.h"
#include "platform/single_instance_lock.h"
#include "support/address_space_limit.h"
#include "support/odd_names.h"

namespace {

const QString kKadrel = QStringLiteral(KADREL_BINARY_DIR "/Kadrel");
const QString kImage = QStringLiteral(KADREL_FIXTURES_DIR "/jpeg-exif/iptc.jpg");

class KadrelProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int system = ReadLocaleInputs().systemLanguage;
        if (system == kLanguageGerman || system == kLanguageRussian)
            GTEST_SKIP() << "the system language is Russian or German";
        ASSERT_TRUE(QFile::exists(kKadrel));
    }

    std::filesystem::path RuntimeDir() const { return m_runtime.path().toStdString(); }
    QString SettingsFile() const
    {
        return m_config.filePath(QStringLiteral("quorvale/Kadrel.conf"));
    }
    QVariant StoredLocale() const
    {
        return QSettings(SettingsFile(), QSettings::IniFormat).value("Locale");
    }
    void StoreLocale(const QString& name)
    {
        QSettings(SettingsFile(), QSettings::IniFormat).setValue("Locale", name);
    }

    // Starts Kadrel with `arguments`; the user's locale is `locale`.
    void Start(QProcess& process, const QStringList& arguments, const char* locale,
               const QString& workingFolder = QString())
    {
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        process.setProcessEnvironment(Environment(locale));
        process.start(kKadrel, arguments);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    QProcessEnvironment Environment(const char* locale) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "LC_MESSAGES", "LANG"})
            env.remove(QString::fromLatin1(name));
        // Any window would need a display: make sure none is found, unless the
        // test asks for windows drawn offscreen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), m_platform);
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(locale));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        env.insert(QStringLiteral("HOME"), m_home.path());
        return env;
    }
    // Runs Kadrel to its end; returns its exit code (-1 when it crashed).
    int Run(const QStringList& arguments, const char* locale)
    {
        QProcess process;
        Start(process, arguments, locale);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    QTemporaryDir m_runtime, m_config, m_home, m_out;
    QString m_platform = QStringLiteral("xcb");
};

// The test acts as the running instance: it holds the lock and serves the channel.
class SecondStartTest : public KadrelProcessTest {
protected:
    void SetUp() override
    {
        KadrelProcessTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(m_lock.Acquire(RuntimeDir()), SingleInstanceLock::Result::Acquired);
        ASSERT_TRUE(m_server.Listen(HandoffSocketPath(RuntimeDir())));
    }
    // Runs a second start and returns the one message it handed over.
    QByteArray HandOver(const QStringList& arguments, qint64* elapsedMs = nullptr,
                        const QString& workingFolder = QString())
    {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        Start(process, arguments, "ru_RU.UTF-8", workingFolder);
        const auto message = m_server.ServeOne(10000);
        EXPECT_TRUE(message.has_value()) << "no connection";
        EXPECT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        if (elapsedMs)
            *elapsedMs = timer.elapsed();
        return message.value_or(QByteArray("<none>"));
    }

    SingleInstanceLock m_lock;
    HandoffServer m_server;
};

TEST_F(SecondStartTest, HandsAPathWithABlankToTheRunningInstanceAndKeepsTheLanguage)
{
    StoreLocale(QStringLiteral("Deutsch"));
    const QString path = QStringLiteral("/home/someone/my pictures/a b.jpg");
    qint64 elapsed = 0;
    const QByteArray message = HandOver({path}, &elapsed);
    EXPECT_EQ(message, EncodeHandoffMessage(path));
    EXPECT_EQ(message.size(), 2 * path.size());
    EXPECT_GE(elapsed, 500); // it waits before it connects
    EXPECT_EQ(StoredLocale(), QStringLiteral("Deutsch"));
}

TEST_F(SecondStartTest, HandsAPlainPathOverToo)
{
    const QString path = QStringLiteral("/tmp/x.jpg");
    EXPECT_EQ(HandOver({path}), EncodeHandoffMessage(path));
}

TEST_F(SecondStartTest, HandsARelativePathOverMadeAbsoluteInItsOwnFolder)
{
    // The running instance (this test) works elsewhere.
    const QString folder = QDir(m_out.path()).canonicalPath();
    ASSERT_NE(QDir::currentPath(), folder);
    EXPECT_EQ(HandOver({QStringLiteral("a b.jpg")}, nullptr, folder),
              EncodeHandoffMessage(folder + QStringLiteral("/a b.jpg")));
}

// A second start whose command line is not one path knocks as before (it
// connects and writes nothing) but does not end as if it had handed something
// over: status 4 and one line.
TEST_F(SecondStartTest, ACommandLineThatIsNotOnePathEndsWithStatusFour)
{
    const QByteArray notOnePath = "another Kadrel is running and takes one path, not switches or "
                                  "several words; nothing was handed over\n";
    const struct {
        const char* name;
        QStringList arguments;
        QByteArray said;
    } cases[] = {
        {"switches", {"-in", kImage, "-out", m_out.path(), "-help"}, notOnePath},
        {"several paths", {"/a.jpg", "/b.jpg"}, notOnePath},
        {"a name with a blank, typed unquoted", {"sp", "ace.png"}, notOnePath},
        {"a name that begins with a dash", {"-dash.png"}, notOnePath},
        {"no argument", {}, "another Kadrel is running; no path was given to hand over to it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        Start(process, c.arguments, "en_US.UTF-8");
        EXPECT_EQ(m_server.ServeOne(10000), QByteArray()); // a knock, nothing written
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 4);
        EXPECT_EQ(process.readAllStandardError(), c.said);
    }
}

// A second start whose working folder was removed: a relative path cannot be
// made absolute, so it is not sent (the running window would read it against
// its own folder); an absolute one still is.
TEST_F(SecondStartTest, ARelativePathFromARemovedWorkingFolderIsNotSent)
{
    const QByteArray gone = QFile::encodeName(m_out.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(gone)));
    const QByteArray script = "cd \"$1\" && rmdir \"$1\" && exec \"$2\" \"$3\" 2>\"$4\"";
    const QByteArray errors = QFile::encodeName(m_home.filePath(QStringLiteral("errors")));
    const auto runInGone = [&](const QByteArray& argument) {
        return RunRaw(QStringLiteral("/bin/sh"),
                      {"-c", script, "sh", gone, QFile::encodeName(kKadrel), argument, errors},
                      Environment("en_US.UTF-8"), 20000);
    };

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(runInGone("a.jpg"), 4);
    EXPECT_LT(timer.elapsed(), 500); // nobody asked, no hand-off wait
    QFile said(QFile::decodeName(errors));
    ASSERT_TRUE(said.open(QIODevice::ReadOnly));
    EXPECT_EQ(said.readAll(), QByteArray("the working folder is gone, so a relative path cannot "
                                         "be handed to the running Kadrel; nothing was handed "
                                         "over\n"));
    EXPECT_EQ(m_server.ServeOne(0), std::nullopt); // nobody connected

    ASSERT_TRUE(QDir().mkpath(QFile::decodeName(gone)));
    auto served = std::async(std::launch::async, [&] { return m_server.ServeOne(10000); });
    EXPECT_EQ(runInGone("/abs/a.jpg"), 0);
    EXPECT_EQ(served.get(), EncodeHandoffMessage(u"/abs/a.jpg"));
}

// A path that does not fit in one message is not cut, and the start says so at
// once instead of ending as if it had been handed over.
TEST_F(SecondStartTest, APathTooLongToHandOverEndsAtOnceWithStatusFour)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    Start(process, {QStringLiteral("/") + QString(512, u'p')}, "en_US.UTF-8");
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_LT(timer.elapsed(), 500); // no hand-off wait
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 4);
    EXPECT_EQ(process.readAllStandardError(),
              QByteArray("the path is too long to hand to the running Kadrel; "
                         "nothing was handed over\n"));
    EXPECT_EQ(m_server.ServeOne(0), std::nullopt); // nobody connected
}

// Argument bytes that are not UTF-8, in a working folder of such a name too:
// the running instance gets the file's own name as lone surrogates.
TEST_F(SecondStartTest, HandsANameThatIsNotUtf8OverAsItIs)
{
    const QByteArray folder = RawPath(m_out.path(), kOddFolderName);
    const RawTreeRemoval removal(folder);
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    char real[PATH_MAX];
    ASSERT_NE(::realpath(folder.constData(), real), nullptr);
    const QByteArray file = QByteArray(real) + '/' + kOddJpegName;
    const struct {
        QByteArray argument;
        QByteArray workingFolder;
    } cases[] = {
        {file, {}},
        {kOddJpegName, folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument.toHex().toStdString());
        auto served = std::async(std::launch::async, [&] { return m_server.ServeOne(10000); });
        EXPECT_EQ(RunRaw(kKadrel, {c.argument}, Environment("ru_RU.UTF-8"), 20000, c.workingFolder),
                  0);
        const QByteArray message = served.get().value_or("<none>");
        EXPECT_EQ(message, EncodeHandoffMessage(DecodeFileName(file)));
        EXPECT_EQ(EncodeFileName(DecodeHandoffMessage(message)), file);
    }
}

// A converter start while another Kadrel runs converts nothing and says so at
// once; it does not knock at the running instance.
TEST_F(SecondStartTest, AConverterStartEndsAtOnceWithStatusFour)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    Start(process, {QStringLiteral("-in"), kImage, QStringLiteral("-out"), m_out.path()},
          "en_US.UTF-8");
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_LT(timer.elapsed(), 500); // no hand-off wait
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 4);
    EXPECT_EQ(process.readAllStandardError(),
              QByteArray("another Kadrel is running; nothing was converted\n"));
    EXPECT_EQ(m_server.ServeOne(0), std::nullopt); // nobody connected
    EXPECT_TRUE(QDir(m_out.path()).isEmpty(QDir::Files));
    EXPECT_FALSE(QFile::exists(SettingsFile())); // the running instance's: not written
}

// The lock is held, but no window takes the path: none listens, one is frozen
// (it listens and never serves), or one has a full queue of waiting connections. Either way the
// second start ends after about 25.5 s and says that its path reached nobody; the frozen window,
// thawed, does not take the path after all. Both run side by side to wait the bound once.
TEST_F(KadrelProcessTest, ASecondStartThatReachesNoWindowEndsWithStatusFour)
{
    QTemporaryDir frozenRuntime;
    SingleInstanceLock noWindow, frozen;
    ASSERT_EQ(noWindow.Acquire(RuntimeDir()), SingleInstanceLock::Result::Acquired);
    ASSERT_EQ(frozen.Acquire(frozenRuntime.path().toStdString()),
              SingleInstanceLock::Result::Acquired);
    HandoffServer frozenWindow;
    ASSERT_TRUE(frozenWindow.Listen(HandoffSocketPath(frozenRuntime.path().toStdString())));
    // A window whose queue of waiting connections is full: the connect must not
    // wait for room past the deadline.
    QTemporaryDir fullRuntime;
    SingleInstanceLock full;
    ASSERT_EQ(full.Acquire(fullRuntime.path().toStdString()), SingleInstanceLock::Result::Acquired);
    const auto fullSocket = HandoffSocketPath(fullRuntime.path().toStdString());
    UniqueFd fullWindow(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, fullSocket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fullWindow.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fullWindow.Get(), 0), 0);
    std::vector<UniqueFd> waiting;
    for (;;) {
        UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            break;
        waiting.push_back(std::move(fd));
        ASSERT_LT(waiting.size(), 1000u);
    }
    ASSERT_EQ(errno, EAGAIN);

    const QString path = m_out.filePath(QStringLiteral("a.jpg"));
    QElapsedTimer timer;
    timer.start();
    QProcess toNoWindow, toFrozen, toFull;
    Start(toNoWindow, {path}, "en_US.UTF-8");
    for (auto [process, folder] : {std::pair{&toFrozen, &frozenRuntime}, {&toFull, &fullRuntime}}) {
        QProcessEnvironment env = Environment("en_US.UTF-8");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder->path());
        process->setProcessEnvironment(env);
        process->start(kKadrel, {path});
        ASSERT_TRUE(process->waitForStarted(5000));
    }

    for (QProcess* process : {&toNoWindow, &toFrozen, &toFull}) {
        SCOPED_TRACE(process == &toFrozen ? "frozen window"
                     : process == &toFull ? "full queue"
                                          : "no window");
        ASSERT_TRUE(process->waitForFinished(40000));
        EXPECT_GE(timer.elapsed(), 25000);
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 4);
        EXPECT_EQ(process->readAllStandardError(),
                  QByteArray("another Kadrel is running but did not answer; "
                             "nothing was handed over\n"));
    }
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_EQ(frozenWindow.ServeOne(1000), QByteArray()); // dropped, not taken
}

// Files opened in one folder (by another process), as inotify reports them.
class OpenWatch {
public:
    explicit OpenWatch(const QString& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_fd.Get(), EncodeFileName(folder).constData(), IN_OPEN);
    }
    // Waits until the folder itself ("" as `name`) or the entry `name` is opened.
    bool WaitForOpen(const QString& name, int ms = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            pollfd p{m_fd.Get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(m_fd.Get(), buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString entry = e->len ? DecodeFileName(e->name) : QString();
                if (entry == name)
                    return true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return false;
    }

private:
    UniqueFd m_fd;
};

// A first start with its window (drawn offscreen) and a folder of its own, and
// second starts that hand it a file and a folder, all with blanks in their paths. What arrives is
// seen from outside: the running instance opens the file for its preview and reads the folder.
TEST_F(KadrelProcessTest, ASecondStartHandsAFileAndAFolderToTheRunningWindow)
{
    const QString pictures = m_out.filePath(QStringLiteral("my pictures"));
    const QString folder = m_out.filePath(QStringLiteral("scan me"));
    const QString atStart = m_out.filePath(QStringLiteral("at start"));
    ASSERT_TRUE(QDir().mkpath(pictures) && QDir().mkpath(folder) && QDir().mkpath(atStart));
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    ASSERT_TRUE(image.save(pictures + QStringLiteral("/a b.png")));
    ASSERT_TRUE(image.save(folder + QStringLiteral("/c.png")));

    // The first start scans the folder of its own command line.
    m_platform = QStringLiteral("offscreen");
    OpenWatch startFolderRead(atStart);
    QProcess first;
    Start(first, {atStart}, "en_US.UTF-8");
    const auto socket = HandoffSocketPath(RuntimeDir());
    QElapsedTimer timer;
    timer.start();
    while (!std::filesystem::exists(socket) && timer.elapsed() < 20000)
        first.waitForFinished(50);
    ASSERT_TRUE(std::filesystem::exists(socket)) << first.readAllStandardError().toStdString();
    EXPECT_TRUE(startFolderRead.WaitForOpen(QString()));

    m_platform = QStringLiteral("xcb"); // a second start shows no window
    OpenWatch filesOpened(pictures), folderRead(folder);
    const auto handOver = [&](const QString& path) {
        QProcess second;
        Start(second, {path}, "en_US.UTF-8");
        EXPECT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    };
    handOver(pictures + QStringLiteral("/a b.png"));
    EXPECT_TRUE(filesOpened.WaitForOpen(QStringLiteral("a b.png")));
    handOver(folder);
    EXPECT_TRUE(folderRead.WaitForOpen(QString()));

    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(5000);
}

// A first start's own argument of such a name: the window previews the file it names.
TEST_F(KadrelProcessTest, AFirstStartOpensAFileWhoseNameIsNotUtf8)
{
    const QByteArray folder = RawPath(m_out.path(), kOddFolderName);
    const RawTreeRemoval removal(folder);
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    ASSERT_TRUE(WriteRawPicture(folder + '/' + kOddJpegName));
    m_platform = QStringLiteral("offscreen");
    OpenWatch opened(DecodeFileName(folder));
    RawProcess first;
    ASSERT_TRUE(first.Start(kKadrel, {folder + '/' + kOddJpegName}, Environment("en_US.UTF-8")));
    EXPECT_TRUE(opened.WaitForOpen(DecodeFileName(kOddJpegName)));
    first.Kill();
}

TEST_F(KadrelProcessTest, TheConverterRunsWithoutADisplayAndTheFirstStartStoresTheLanguage)
{
    const QStringList convert = {QStringLiteral("-in"), kImage, QStringLiteral("-out"),
                                 m_out.path()};
    EXPECT_EQ(Run(convert, "en_AT.UTF-8"), 0);
    EXPECT_TRUE(QFile::exists(m_out.filePath(QStringLiteral("iptc.jpg"))));
    EXPECT_EQ(StoredLocale(), QStringLiteral("Deutsch"));
    // A later start keeps the stored language, whatever the locale says now.
    EXPECT_EQ(Run(convert, "ru_RU.UTF-8"), 0);
    EXPECT_EQ(StoredLocale(), QStringLiteral("Deutsch"));
}

// Without a display the main dialog cannot be shown: Kadrel says so and ends
// through its exit step instead of aborting in Qt.
TEST_F(KadrelProcessTest, AStartWithoutADisplaySaysSoAndStillStoresTheLanguage)
{
    for (const QStringList& arguments : {QStringList(), QStringList{"-w", "5"}}) {
        QFile::remove(SettingsFile());
        QProcess process;
        Start(process, arguments, "en_US.UTF-8");
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("no display"));
        EXPECT_EQ(StoredLocale(), QStringLiteral("English"));
    }
}

// A FIFO where the settings file should be: the start reads no settings and
// writes none (nothing is waiting on it), converts, and ends.
TEST_F(KadrelProcessTest, AFifoAsTheSettingsFileNeitherBlocksNorIsWritten)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(SettingsFile()).absolutePath()));
    const QByteArray fifo = EncodeFileName(SettingsFile());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    QProcess process;
    Start(process, {QStringLiteral("-in"), kImage, QStringLiteral("-out"), m_out.path()},
          "en_AT.UTF-8");
    // A start blocked on the FIFO is killed when `process` goes.
    ASSERT_TRUE(process.waitForFinished(10000)) << "the start blocks";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(m_out.filePath(QStringLiteral("iptc.jpg"))));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(QFileInfo(SettingsFile()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Kadrel.conf")});
}

// Another program holds the settings folder's lock for as long as it likes (as
// `flock -x ~/.config/quorvale sleep 200` does): a start is not held up by it.
// A second start reads and writes no settings at all; a first start gives up
// each write it cannot make within about a second.
TEST_F(KadrelProcessTest, ASettingsFolderLockedByAnotherProgramHoldsNoStartUp)
{
    const QString folder = QFileInfo(SettingsFile()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    UniqueFd locked(::open(EncodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(locked.Get(), LOCK_EX), 0);
    SingleInstanceLock instance;
    HandoffServer window;
    const QString handed = m_out.filePath(QStringLiteral("m.ppm"));
    const struct {
        const char* name;
        bool secondStart;
        QStringList arguments;
    } cases[] = {
        {"the converter", false, {"-in", kImage, "-out", m_out.path()}},
        {"a second start", true, {handed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(SettingsFile());
        if (c.secondStart) {
            ASSERT_EQ(instance.Acquire(RuntimeDir()), SingleInstanceLock::Result::Acquired);
            ASSERT_TRUE(window.Listen(HandoffSocketPath(RuntimeDir())));
        }
        auto served = std::async(std::launch::async, [&] {
            return c.secondStart ? window.ServeOne(20000) : std::nullopt;
        });
        QProcess process;
        Start(process, c.arguments, "en_US.UTF-8");
        const bool ended = process.waitForFinished(30000);
        if (!ended)
            ::flock(locked.Get(), LOCK_UN); // lets the rest of the table run
        ASSERT_TRUE(ended) << "the start waits for the lock";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        if (c.secondStart) {
            EXPECT_EQ(served.get(), EncodeHandoffMessage(handed));
            EXPECT_FALSE(QFile::exists(SettingsFile())); // not even made
        } else {
            EXPECT_TRUE(QFile::exists(m_out.filePath(QStringLiteral("iptc.jpg"))));
        }
    }
}

// A settings file of 2 GB (a hole on the disk) under a 3 GB address-space
// limit: the start leaves it alone instead of reading it whole, converts, and
// ends; the file is neither read into memory nor written.
TEST_F(KadrelProcessTest, AnOversizedSettingsFileIsLeftAloneUnderAMemoryLimit)
{
    if (!kAddressSpaceCapWorks)
        GTEST_SKIP() << "the sanitizers need more address space than any cap allows";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(SettingsFile()).absolutePath()));
    const QByteArray name = EncodeFileName(SettingsFile());
    {
        QFile file(SettingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write("[General]\nLocale=Deutsch\n"), 0);
        ASSERT_EQ(::ftruncate(file.handle(), off_t(2) << 30), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(name.constData(), &before), 0);

    QProcess process;
    process.setChildProcessModifier([] {
        const rlim_t cap = rlim_t(3000000) * 1024; // ulimit -v 3000000
        const rlimit limit{cap, cap};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    Start(process, {QStringLiteral("-in"), kImage, QStringLiteral("-out"), m_out.path()},
          "en_US.UTF-8");
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().data();
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_GT(QFileInfo(m_out.filePath(QStringLiteral("iptc.jpg"))).size(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(name.constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(QDir(QFileInfo(SettingsFile()).absolutePath())
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Kadrel.conf")});
}

TEST_F(KadrelProcessTest, FirstStartsInOtherLocales)
{
    const QStringList missing = {QStringLiteral("-in"), m_out.filePath(QStringLiteral("none.jpg")),
                                 QStringLiteral("-out"), m_out.path()};
    const struct {
        const char* locale;
        const char* stored;
    } cases[] = {{"de_UA.UTF-8", "Русский"}, {"en_US.UTF-8", "English"}};
    for (const auto& c : cases) {
        QFile::remove(SettingsFile());
        // A source that cannot be loaded: the converter fails, the exit still stores.
        EXPECT_GT(Run(missing, c.locale), 0) << c.locale;
        EXPECT_EQ(StoredLocale(), QString::fromUtf8(c.stored)) << c.locale;
    }
}

} // namespace

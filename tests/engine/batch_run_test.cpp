#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <thread>

#include <QFileInfo>
#include <QTemporaryDir>

#include "engine/batch_run.h"
#include "engine/batch_test_host.h"
#include "engine/decode_budget.h"
#include "platform/file_name.h"
#include "platform/thread_start.h"
#include "support/imagemagick.h"
#include "support/special_files.h"

namespace {

using namespace std::chrono_literals;

// The threads the process has now: a run that ends leaves none behind.
int ThreadCount()
{
    // The first thread a process starts can bring a runtime's own with it
    // (ThreadSanitizer's background thread): one is started first, so that
    // the count settles before it is taken.
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)settled;
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

class BatchRunTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;
    BatchTestHost host;
    QString out;

    void SetUp() override
    {
        out = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
        host.destination = out;
    }

    static BatchRun::Settings Workers(int n)
    {
        BatchRun::Settings s;
        s.workersPerGroup = n;
        s.stopPause = 10ms;
        return s;
    }

    // Small PNG sources in `folder` (below the temporary folder), added to the list.
    QStringList MakeSources(int count, const QString& folder = QStringLiteral("src"),
                            const QString& stem = QStringLiteral("img_"))
    {
        QStringList paths;
        const QString path = dir.filePath(folder);
        EXPECT_TRUE(QDir().mkpath(path));
        for (int i = 0; i < count; ++i) {
            const QString file = path + u'/' + stem + QString::number(i) + ".png";
            const uint8_t c = uint8_t(20 * i);
            EXPECT_TRUE(MakeTestImage(file, 24, 16, RGBQUAD{c, uint8_t(255 - c), 128, 0},
                                      CXIMAGE_FORMAT_PNG));
            host.addPath(file);
            paths << file;
        }
        return paths;
    }

    QString OutputOf(const QString& source) const
    {
        return out + u'/' + QFileInfo(source).completeBaseName() + ".jpg";
    }

    // Each source's output is a whole JPEG; it is removed for the next case.
    void ExpectWrittenThenRemove(const QStringList& sources) const
    {
        for (const QString& p : sources) {
            EXPECT_TRUE(IsWholeJpeg(OutputOf(p))) << p.toStdString();
            QFile::remove(OutputOf(p));
        }
    }

    static bool IsWholeJpeg(const QString& path)
    {
        RgbaPixels p;
        return IdentifyFormat(path, "%m") == "JPEG" && ReadWithImageMagick(path, &p) &&
               p.width == 24 && p.height == 16;
    }

    // A thread that has been joined leaves the process's list a moment later.
    static bool WaitUntilThreads(int count)
    {
        for (int i = 0; i < 500; ++i) {
            if (ThreadCount() == count)
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    void RunToEnd(BatchRun& run)
    {
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();
        EXPECT_FALSE(run.IsRunning());
        EXPECT_FALSE(run.IsBatchThreadAlive());
    }
};

TEST(BatchWorkers, OnePerProcessorAtMost64)
{
    EXPECT_EQ(WorkersPerGroup(128), 64);
    EXPECT_EQ(WorkersPerGroup(64), 64);
    EXPECT_EQ(WorkersPerGroup(4), 4);
    EXPECT_EQ(WorkersPerGroup(0), 1);
    EXPECT_GE(GetProcessorCount(), 1u);
}

TEST_F(BatchRunTest, TenFilesOnFourWorkersShowTheStatusAndProgressSequence)
{
    const QStringList paths = MakeSources(
        10, QStringLiteral("a_rather_long_folder_name_so_that_the_status_line_cuts_the_path"));
    ASSERT_GT(paths[0].size(), 70);
    host.openAnswer = true;
    BatchRun run(host, Workers(4));
    RunToEnd(run);

    auto status = [&](int done, int first) {
        return QStringLiteral("%1 / 10 - ").arg(done) + paths[first].right(70);
    };
    EXPECT_EQ(host.statusLines, std::vector<QString>({status(0, 0), status(4, 4), status(8, 8)}));
    EXPECT_EQ(host.startPositions, std::vector<int>({0, 5, 9}));
    EXPECT_EQ(host.finishedPositions, std::vector<int>({5, 9, 13}));
    EXPECT_EQ(host.runStartedWith, std::vector<int>({10}));
    EXPECT_EQ(host.closingQuestions, 1);
    EXPECT_EQ(host.opened, std::vector<QString>({out}));
    EXPECT_EQ(host.runEndedStopped, std::vector<bool>({false}));
    EXPECT_TRUE(host.prompts.empty());
    for (const QString& p : paths)
        EXPECT_TRUE(IsWholeJpeg(OutputOf(p))) << p.toStdString();
    EXPECT_TRUE(LeftoverTemporaries(out).isEmpty());
}

TEST_F(BatchRunTest, OneFile)
{
    const QStringList paths = MakeSources(1);
    BatchRun run(host, Workers(1)); // one processor: groups of one
    RunToEnd(run);
    EXPECT_EQ(host.statusLines, std::vector<QString>({"0 / 1 - " + paths[0].right(70)}));
    EXPECT_EQ(host.finishedPositions, std::vector<int>({2}));
    EXPECT_TRUE(host.opened.empty()); // answered No
    EXPECT_TRUE(IsWholeJpeg(OutputOf(paths[0])));
}

// A list that reports more paths than it hands out, as a very long list would.
class HugeListHost : public BatchTestHost {
public:
    int fileCount() override { return 70000; }
};

TEST_F(BatchRunTest, ProgressRangeTakesTheCountsLow16Bits)
{
    HugeListHost h;
    h.destination = out;
    const QString source = MakeSources(1).front();
    h.addPath(source);
    BatchRun run(h, Workers(2));
    ASSERT_EQ(run.OnStart(), StartOutcome::Started);
    run.Wait();
    EXPECT_EQ(h.runStartedWith, std::vector<int>({70000 - 65536}));
    EXPECT_EQ(h.statusLines, std::vector<QString>({"0 / 70000 - " + source.right(70)}));
}

TEST_F(BatchRunTest, StartChecksTheDestinationAndTheList)
{
    ASSERT_TRUE(WriteBytes(dir.filePath("a_file"), "x"));
    struct Case {
        QString destination;
        bool withFiles;
        StartOutcome expected;
        bool refuse = false;
        QString overwriteDir = QStringLiteral("Overwrite original files");
    };
    const Case cases[] = {
        {QString(), true, StartOutcome::NoDestination},
        // Empty is no destination even where it equals the overwrite entry's text.
        {QString(), true, StartOutcome::NoDestination, false, QString()},
        {dir.filePath("nowhere"), true, StartOutcome::NoDestination},
        {out, false, StartOutcome::NoFiles},
        {QStringLiteral("Overwrite original files"), false, StartOutcome::NoFiles},
        {QStringLiteral("Overwrite original files"), true, StartOutcome::Started},
        // A file is no destination: every save into it would fail.
        {dir.filePath("a_file"), true, StartOutcome::NoDestination},
        {out, true, StartOutcome::Started},
        // Values the dialog cannot take over start nothing.
        {out, true, StartOutcome::Refused, true},
    };
    for (const Case& c : cases) {
        BatchTestHost h;
        h.destination = c.destination;
        h.refuseStart = c.refuse;
        h.overwriteDir = c.overwriteDir;
        if (c.withFiles)
            h.addPath(dir.filePath("missing.png"));
        BatchRun run(h, Workers(2));
        EXPECT_EQ(run.OnStart(), c.expected) << c.destination.toStdString();
        if (c.expected != StartOutcome::Started) {
            EXPECT_FALSE(run.IsRunning());
            EXPECT_FALSE(run.IsBatchThreadAlive());
        }
        run.Wait();
        EXPECT_EQ(h.runStartedWith.size(), c.expected == StartOutcome::Started ? 1u : 0u);
    }
}

// A destination emptied during the run (as the window's entry can be) names no
// folder: the later files are written nowhere, neither in the root nor, with
// the folder structure kept, beside their sources.
TEST_F(BatchRunTest, ADestinationEmptiedDuringTheRunWritesNothingMore)
{
    const QString stem = QFileInfo(dir.path()).fileName() + QStringLiteral("_");
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep folders" : "flat");
        BatchTestHost h;
        h.destination = out;
        h.keepFoldersValue = keep;
        const QString folder = dir.filePath(keep ? "kept" : "flat");
        ASSERT_TRUE(QDir().mkpath(folder));
        QStringList sources;
        for (int i = 0; i < 4; ++i) {
            sources << folder + u'/' + stem + QString::number(i) + ".png";
            ASSERT_TRUE(
                MakeTestImage(sources.back(), 24, 16, RGBQUAD{10, 20, 30, 0}, CXIMAGE_FORMAT_PNG));
            h.addPath(sources.back());
        }
        h.onGroupStarted = [&](int group) {
            if (group == 1) {
                auto g = h.lock();
                h.destination.clear();
            }
        };
        BatchRun run(h, Workers(2));
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();
        EXPECT_EQ(h.taken(), sources);
        QStringList written;
        for (const QString& source : sources) {
            const QString name = QFileInfo(source).completeBaseName() + ".jpg";
            if (QFile::exists(out + u'/' + name) || QFile::exists(out + folder + u'/' + name))
                written << source;
            EXPECT_FALSE(QFile::exists(folder + u'/' + name));
            EXPECT_FALSE(QFile::exists(u'/' + name));
            QFile::remove(u'/' + name);
        }
        EXPECT_EQ(written, sources.mid(0, 2));
    }
}

TEST_F(BatchRunTest, ExistingFileDecisionsHoldAcrossWorkers)
{
    struct Case {
        const char* label;
        std::vector<int> answers;
        size_t prompts;
        int replaced;  // existing outputs that now hold the conversion
        int untouched; // existing outputs left as they were
        int renamed;   // "_new(1)" outputs written
    };
    const Case cases[] = {
        {"overwrite all", {1}, 1, 3, 0, 0},
        {"skip all", {5}, 1, 0, 3, 0},
        {"rename all", {3}, 1, 0, 3, 3},
        {"one of each", {0, 4, 2}, 3, 1, 2, 1},
        {"unknown code overwrites", {9, 9, 9}, 3, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir tree;
        BatchTestHost h;
        h.destination = tree.path();
        h.answers = c.answers;
        h.promptDelay = 20ms;
        QStringList sources;
        for (int i = 0; i < 4; ++i) {
            const QString s = dir.filePath(QStringLiteral("d%1.png").arg(i));
            ASSERT_TRUE(
                MakeTestImage(s, 24, 16, RGBQUAD{0, 0, uint8_t(60 * i), 0}, CXIMAGE_FORMAT_PNG));
            h.addPath(s);
            if (i < 3) {
                ASSERT_TRUE(WriteBytes(tree.filePath(QStringLiteral("d%1.jpg").arg(i)), "old"));
            }
        }
        BatchRun run(h, Workers(4));
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();

        EXPECT_EQ(h.prompts.size(), c.prompts);
        EXPECT_EQ(h.maxPromptsAtOnce, 1);
        int replaced = 0, untouched = 0, renamed = 0;
        for (int i = 0; i < 3; ++i) {
            const QByteArray bytes = FileBytes(tree.filePath(QStringLiteral("d%1.jpg").arg(i)));
            untouched += bytes == "old";
            replaced += bytes.startsWith("\xFF\xD8");
            renamed += QFile::exists(tree.filePath(QStringLiteral("d%1_new(1).jpg").arg(i)));
        }
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(untouched, c.untouched);
        EXPECT_EQ(renamed, c.renamed);
        // The output that did not exist is written whatever the answers.
        EXPECT_TRUE(QFile::exists(tree.filePath("d3.jpg")));
    }
}

TEST_F(BatchRunTest, AnAnswerForAllDoesNotCarryIntoTheNextRun)
{
    const QStringList paths = MakeSources(2);
    host.answers = {1, 5};
    BatchRun run(host, Workers(2));
    RunToEnd(run); // nothing exists yet: no prompt
    EXPECT_TRUE(host.prompts.empty());
    RunToEnd(run); // both exist: one prompt, overwrite all
    EXPECT_EQ(host.prompts.size(), 1u);
    RunToEnd(run); // asked again
    EXPECT_EQ(host.prompts.size(), 2u);
}

TEST_F(BatchRunTest, FilesOfOneRunWithOneOutputNameAreWrittenOneAfterTheOther)
{
    for (int answer : {2, 0}) {
        SCOPED_TRACE(answer);
        QTemporaryDir tree;
        BatchTestHost h;
        h.destination = tree.path();
        h.answers = {answer, answer, answer};
        for (int i = 0; i < 4; ++i) {
            const QString folder = dir.filePath(QStringLiteral("f%1").arg(i));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(MakeTestImage(folder + "/same.png", 24, 16, RGBQUAD{0, 0, 0, 0},
                                      CXIMAGE_FORMAT_PNG));
            h.addPath(folder + "/same.png");
        }
        BatchRun run(h, Workers(4));
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();
        const QStringList written =
            QDir(tree.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (answer == 2) {
            EXPECT_EQ(written, QStringList({"same.jpg", "same_new(1).jpg", "same_new(2).jpg",
                                            "same_new(3).jpg"}));
        } else {
            EXPECT_EQ(written, QStringList({"same.jpg"}));
        }
        for (const QString& f : written) {
            RgbaPixels p;
            EXPECT_TRUE(ReadWithImageMagick(tree.filePath(f), &p) && p.width == 24)
                << f.toStdString();
        }
    }
}

TEST_F(BatchRunTest, RenameAllWithManyWorkersLosesNothing)
{
    QTemporaryDir tree;
    host.destination = tree.path();
    host.answers = {3};
    ASSERT_TRUE(WriteBytes(tree.filePath("x.jpg"), "old"));
    for (int i = 0; i < 8; ++i) {
        const QString folder = dir.filePath(QStringLiteral("r%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(
            MakeTestImage(folder + "/x.png", 24, 16, RGBQUAD{0, 0, 0, 0}, CXIMAGE_FORMAT_PNG));
        host.addPath(folder + "/x.png");
    }
    BatchRun run(host, Workers(8));
    RunToEnd(run);
    EXPECT_EQ(host.prompts.size(), 1u);
    EXPECT_EQ(FileBytes(tree.filePath("x.jpg")), "old");
    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE(IsWholeJpeg(tree.filePath(QStringLiteral("x_new(%1).jpg").arg(n)))) << n;
}

// Holds the batch thread at the start of a group until the test lets it go.
struct GroupGate {
    std::mutex m;
    std::condition_variable cv;
    int reached = -1;
    bool open = false;

    void arrive(int group)
    {
        std::unique_lock l(m);
        reached = group;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
        open = false;
    }
    void waitFor(int group)
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return reached == group; });
    }
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

TEST_F(BatchRunTest, StopFinishesTheGroupAndStartsNoOther)
{
    const QStringList paths = MakeSources(6);
    GroupGate gate;
    host.onGroupStarted = [&](int group) {
        if (group == 0)
            gate.arrive(group);
    };
    BatchRun run(host, Workers(2));
    ASSERT_EQ(run.OnStart(), StartOutcome::Started);
    gate.waitFor(0);
    EXPECT_TRUE(run.IsRunning());
    EXPECT_EQ(run.OnStart(), StartOutcome::Stopped);
    EXPECT_FALSE(run.IsRunning());
    EXPECT_EQ(host.runEndedStopped, std::vector<bool>({true}));
    // The group is still going: Start does nothing.
    EXPECT_EQ(run.OnStart(), StartOutcome::Busy);
    gate.release();
    run.Wait();

    EXPECT_EQ(host.closingQuestions, 0);
    EXPECT_EQ(host.runEndedStopped, std::vector<bool>({true}));
    EXPECT_EQ(host.statusLines.size(), 1u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(QFile::exists(OutputOf(paths[i])), i < 2) << i;

    // Afterwards a Start runs normally, from the start of the list.
    host.onGroupStarted = nullptr;
    host.answers = {1};
    RunToEnd(run);
    EXPECT_EQ(host.closingQuestions, 1);
    for (const QString& p : paths)
        EXPECT_TRUE(IsWholeJpeg(OutputOf(p)));
}

TEST_F(BatchRunTest, StopDuringTheLastGroupAsksNothing)
{
    MakeSources(2);
    GroupGate gate;
    host.onGroupStarted = [&](int group) { gate.arrive(group); };
    BatchRun run(host, Workers(2));
    ASSERT_EQ(run.OnStart(), StartOutcome::Started);
    gate.waitFor(0);
    EXPECT_EQ(run.OnStart(), StartOutcome::Stopped);
    gate.release();
    run.Wait();
    EXPECT_EQ(host.closingQuestions, 0);
    EXPECT_FALSE(run.IsBatchThreadAlive());
}

// The Stop comes while the batch thread reads the list and finds it done.
TEST_F(BatchRunTest, StopDuringTheLastFetchEndsAsStopped)
{
    const QStringList paths = MakeSources(2);
    GroupGate gate;
    host.onPathsTaken = [&](qsizetype taken) {
        if (taken == 0)
            gate.arrive(1);
    };
    BatchRun run(host, Workers(2));
    ASSERT_EQ(run.OnStart(), StartOutcome::Started);
    gate.waitFor(1);
    EXPECT_EQ(run.OnStart(), StartOutcome::Stopped);
    gate.release();
    run.Wait();

    EXPECT_EQ(host.closingQuestions, 0);
    EXPECT_EQ(host.runEndedStopped, std::vector<bool>({true}));
    EXPECT_FALSE(run.IsRunning());
    EXPECT_FALSE(run.IsBatchThreadAlive());
    for (const QString& p : paths)
        EXPECT_TRUE(IsWholeJpeg(OutputOf(p)));
}

// The batch thread sees its run marked as running from its first step, and a
// run that has ended is not taken for one going on by the next Start.
TEST_F(BatchRunTest, ARunIsMarkedRunningBeforeItsThreadGoes)
{
    MakeSources(1);
    BatchRun run(host, Workers(2));
    std::vector<bool> runningAtFetch;
    host.onPathsTaken = [&](qsizetype) { runningAtFetch.push_back(run.IsRunning()); };
    host.answers.assign(20, 0);
    for (int i = 0; i < 20; ++i)
        RunToEnd(run);
    EXPECT_EQ(runningAtFetch, std::vector<bool>(40, true));
    EXPECT_EQ(host.runEndedStopped, std::vector<bool>(20, false));
}

TEST_F(BatchRunTest, FilesAddedAndRemovedDuringTheRun)
{
    const QStringList paths = MakeSources(6);
    const QStringList later = MakeSources(1, QStringLiteral("later"), QStringLiteral("late_"));
    host.removePath(later[0]); // not in the list at Start
    host.onGroupStarted = [&](int group) {
        if (group == 1) {
            host.removePath(paths[4]); // not taken yet
            host.removePath(paths[0]); // done already
            host.addPath(later[0]);
        }
    };
    BatchRun run(host, Workers(2));
    RunToEnd(run);

    EXPECT_EQ(host.taken(),
              QStringList({paths[0], paths[1], paths[2], paths[3], paths[5], later[0]}));
    EXPECT_EQ(host.statusLines[0], "0 / 6 - " + paths[0].right(70));
    EXPECT_EQ(host.statusLines[2], "4 / 5 - " + paths[5].right(70));
    for (const QString& p : {paths[0], paths[1], paths[2], paths[3], paths[5], later[0]})
        EXPECT_TRUE(IsWholeJpeg(OutputOf(p))) << p.toStdString();
    EXPECT_FALSE(QFile::exists(OutputOf(paths[4])));
}

// No thread for the run: it ends before its first file, as a Stop there would,
// and the next Start runs it.
TEST_F(BatchRunTest, ARunWhoseThreadCannotStartEndsAtOnceAndTheNextOneConverts)
{
    const QStringList paths = MakeSources(3);
    for (const ThreadStartFault fault :
         {ThreadStartFault::SystemError, ThreadStartFault::OutOfMemory}) {
        SCOPED_TRACE(int(fault));
        BatchTestHost h;
        h.destination = out;
        for (const QString& p : paths)
            h.addPath(p);
        BatchRun run(h, Workers(2));
        const int threads = ThreadCount();
        {
            const FailingThreadStarts failing("batch", fault);
            EXPECT_EQ(run.OnStart(), StartOutcome::Stopped);
            EXPECT_EQ(failing.Failed(), 1);
        }
        EXPECT_FALSE(run.IsRunning());
        EXPECT_FALSE(run.IsBatchThreadAlive());
        EXPECT_EQ(h.runStartedWith, std::vector<int>({3}));
        EXPECT_EQ(h.runEndedStopped, std::vector<bool>({true}));
        EXPECT_TRUE(h.taken().isEmpty());
        EXPECT_EQ(ThreadCount(), threads);

        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();
        EXPECT_EQ(h.runEndedStopped, std::vector<bool>({true, false}));
        EXPECT_EQ(h.closingFailedCounts, std::vector<int>({0}));
        ExpectWrittenThenRemove(paths);
        EXPECT_TRUE(WaitUntilThreads(threads));
    }
}

// A worker that cannot be started has its file converted by the batch thread:
// every file is written and the run ends as any other.
TEST_F(BatchRunTest, WorkersThatCannotStartHaveTheirFilesConvertedAllTheSame)
{
    const QStringList paths = MakeSources(5);
    const struct {
        const char* name;
        ThreadStartFault fault;
        int skip, count, failed;
    } cases[] = {
        {"none starts, no thread", ThreadStartFault::SystemError, 0, -1, 5},
        {"none starts, no memory", ThreadStartFault::OutOfMemory, 0, -1, 5},
        {"the second and third, no thread", ThreadStartFault::SystemError, 1, 2, 2},
        {"the third to fifth, no memory", ThreadStartFault::OutOfMemory, 2, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchTestHost h;
        h.destination = out;
        for (const QString& p : paths)
            h.addPath(p);
        BatchRun run(h, Workers(4)); // groups of 4 and 1
        const int threads = ThreadCount();
        {
            const FailingThreadStarts failing("batch worker", c.fault, c.skip, c.count);
            ASSERT_EQ(run.OnStart(), StartOutcome::Started);
            run.Wait();
            EXPECT_EQ(failing.Failed(), c.failed);
        }
        EXPECT_FALSE(run.IsRunning());
        EXPECT_FALSE(run.IsBatchThreadAlive());
        EXPECT_EQ(h.finishedPositions, std::vector<int>({5, 9}));
        EXPECT_EQ(h.closingFailedCounts, std::vector<int>({0}));
        EXPECT_EQ(h.runEndedStopped, std::vector<bool>({false}));
        ExpectWrittenThenRemove(paths);
        EXPECT_TRUE(WaitUntilThreads(threads));
    }
}

// An exception on the batch thread itself (the host could not be reached, memory
// ran out between files) ends the run: the files its group had taken count as
// failed, the closing question is asked, the Start face comes back.
TEST_F(BatchRunTest, AnExceptionOnTheBatchThreadEndsTheRunWithItsFilesCounted)
{
    const QStringList paths = MakeSources(5);
    const struct {
        const char* name;
        std::function<void()> fault;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }},
        {"a standard exception", [] { throw std::runtime_error("host gone"); }},
        {"anything else", [] { throw 7; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchTestHost h;
        h.destination = out;
        for (const QString& p : paths)
            h.addPath(p);
        h.onGroupStarted = [&](int group) {
            if (group == 1)
                c.fault();
        };
        BatchRun run(h, Workers(2));
        const int threads = ThreadCount();
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();
        EXPECT_FALSE(run.IsRunning());
        EXPECT_FALSE(run.IsBatchThreadAlive());
        EXPECT_EQ(h.taken(), paths.mid(0, 4)); // the third group never came
        EXPECT_EQ(h.closingFailedCounts, std::vector<int>({2}));
        EXPECT_EQ(h.runEndedStopped, std::vector<bool>({false}));
        ExpectWrittenThenRemove(paths.mid(0, 2));
        for (const QString& p : paths.mid(2))
            EXPECT_FALSE(QFile::exists(OutputOf(p))) << p.toStdString();
        EXPECT_TRUE(WaitUntilThreads(threads));

        // The next run goes as ever.
        h.onGroupStarted = nullptr;
        ASSERT_EQ(run.OnStart(), StartOutcome::Started);
        run.Wait();
        EXPECT_EQ(h.runEndedStopped, std::vector<bool>({false, false}));
        ExpectWrittenThenRemove(paths);
    }
}

TEST_F(BatchRunTest, ABudgetSmallerThanEveryFileStillConvertsThemAll)
{
    const QStringList paths = MakeSources(12);
    DecodeBudget budget(1); // each file decodes alone
    BatchRun::Settings s = Workers(8);
    s.budget = &budget;
    BatchRun run(host, s);
    RunToEnd(run);
    for (const QString& p : paths)
        EXPECT_TRUE(IsWholeJpeg(OutputOf(p))) << p.toStdString();
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_EQ(budget.Waiting(), 0);
}

TEST_F(BatchRunTest, BadFilesAreSkippedAndTheRunGoesOn)
{
    const QStringList good = MakeSources(3);
    const QString text = dir.filePath("src/text.png");
    ASSERT_TRUE(WriteBytes(text, "no image here"));
    const QString vanishing = dir.filePath("src/vanishing.png");
    ASSERT_TRUE(MakeTestImage(vanishing, 24, 16, RGBQUAD{1, 1, 1, 0}, CXIMAGE_FORMAT_PNG));
    const QString corrupt = dir.filePath("src/corrupt.png");
    QByteArray bytes = FileBytes(good[0]);
    bytes.truncate(bytes.size() / 2);
    ASSERT_TRUE(WriteBytes(corrupt, bytes));
    for (const QString& p : {text, dir.filePath("src/missing.png"), vanishing, corrupt})
        host.addPath(p);
    // An output that exists and would be replaced by a file that fails.
    ASSERT_TRUE(WriteBytes(OutputOf(corrupt), "old"));
    host.answers = {1};
    // The vanishing file goes after the list was read, before its group converts.
    host.onGroupStarted = [&](int group) {
        if (group == 2)
            QFile::remove(vanishing);
    };
    BatchRun run(host, Workers(2));
    RunToEnd(run);

    for (const QString& p : good)
        EXPECT_TRUE(IsWholeJpeg(OutputOf(p)));
    for (const QString& p : {text, dir.filePath("src/missing.png"), vanishing})
        EXPECT_FALSE(QFile::exists(OutputOf(p))) << p.toStdString();
    EXPECT_EQ(FileBytes(OutputOf(corrupt)), "old");
    EXPECT_EQ(host.closingQuestions, 1);
    // The closing question is told of the four that could not be loaded.
    EXPECT_EQ(host.closingFailedCounts, std::vector<int>({4}));
    EXPECT_TRUE(LeftoverTemporaries(out).isEmpty());
}

// A FIFO among the sources would block its worker in the open for good, and
// the run with it; an output name taken by one is never replaced.
TEST_F(BatchRunTest, SpecialFilesFailAndTheRunEnds)
{
    const QStringList good = MakeSources(3);
    const std::vector<SpecialFile> specials = MakeSpecialFiles(dir.filePath("src"), ".png");
    ASSERT_FALSE(specials.empty());
    for (const SpecialFile& f : specials)
        host.addPath(f.path);
    // The output of one good source is taken by a FIFO: its save fails.
    const QString taken = OutputOf(good[2]);
    ASSERT_EQ(::mkfifo(EncodeFileName(taken).constData(), 0644), 0);
    host.answers = {1};
    BatchRun run(host, Workers(2));
    EXPECT_TRUE(FinishesWithin([&] { RunToEnd(run); }, FifoPaths(specials) << taken));

    EXPECT_TRUE(IsWholeJpeg(OutputOf(good[0])));
    EXPECT_TRUE(IsWholeJpeg(OutputOf(good[1])));
    struct stat st {};
    ASSERT_EQ(::lstat(EncodeFileName(taken).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    for (const SpecialFile& f : specials)
        EXPECT_FALSE(QFileInfo::exists(OutputOf(f.path))) << f.kind;
    EXPECT_EQ(host.closingQuestions, 1);
    EXPECT_TRUE(LeftoverTemporaries(out).isEmpty());
}

// Files the user chose to skip are no failures; a run counts its own failures only.
TEST_F(BatchRunTest, SkippedFilesAreNoFailuresAndEachRunCountsAfresh)
{
    const QStringList paths = MakeSources(3);
    for (const QString& p : paths)
        ASSERT_TRUE(WriteBytes(OutputOf(p), "old"));
    host.answers = {5, 1}; // skip all in the first run, overwrite all in the second
    BatchRun run(host, Workers(2));
    RunToEnd(run);
    for (const QString& p : paths)
        EXPECT_EQ(FileBytes(OutputOf(p)), "old");

    const QString text = dir.filePath("src/text.png");
    ASSERT_TRUE(WriteBytes(text, "no image here"));
    host.addPath(text);
    RunToEnd(run);
    for (const QString& p : paths)
        EXPECT_TRUE(IsWholeJpeg(OutputOf(p)));
    EXPECT_EQ(host.closingFailedCounts, std::vector<int>({0, 1}));
}

TEST_F(BatchRunTest, AFolderBranchThatCannotBeMadeSkipsItsFilesOnly)
{
    const QStringList ok = MakeSources(2, QStringLiteral("fine"));
    const QStringList blocked = MakeSources(2, QStringLiteral("blocked"));
    host.keepFoldersValue = true;
    // A file where the structure's folder would go.
    const QString branch = out + u'/' + dir.path().mid(1);
    ASSERT_TRUE(QDir().mkpath(branch));
    ASSERT_TRUE(WriteBytes(branch + "/blocked", "a file"));
    BatchRun run(host, Workers(4));
    RunToEnd(run);
    for (const QString& p : ok)
        EXPECT_TRUE(IsWholeJpeg(branch + "/fine/" + QFileInfo(p).completeBaseName() + ".jpg"));
    EXPECT_EQ(FileBytes(branch + "/blocked"), "a file");
    EXPECT_EQ(host.closingQuestions, 1);
    // Their outputs could not be written: they count as failed.
    EXPECT_EQ(host.closingFailedCounts, std::vector<int>({2}));
}

// An exception that no conversion expects, thrown from a host call in a worker.
struct InjectedFault {};

struct FaultCase {
    const char* call;
    bool standard; // a std::exception, or anything else
};

class BatchFaultTest : public BatchRunTest, public ::testing::WithParamInterface<FaultCase> {};

// Two files of the first group share one output name (one of them waits for
// the other's claim); a third file follows in the next group. The fault hits
// the first worker that makes the call.
TEST_P(BatchFaultTest, AnExceptionInAWorkerCostsOnlyItsFile)
{
    const FaultCase c = GetParam();
    const QStringList shared = MakeSources(1, QStringLiteral("a"), QStringLiteral("x")) +
                               MakeSources(1, QStringLiteral("b"), QStringLiteral("x"));
    const QStringList next = MakeSources(1, QStringLiteral("c"), QStringLiteral("y"));
    host.answers.assign(8, 0);
    std::atomic<bool> armed{false};
    std::atomic<int> thrown{0};
    host.onGroupStarted = [&](int group) { armed = group == 0; };
    host.onWorkerCall = [&](const char* call) {
        if (std::string_view(call) != c.call || !armed.exchange(false))
            return;
        ++thrown;
        if (c.standard)
            throw std::runtime_error("injected");
        throw InjectedFault();
    };
    BatchRun run(host, Workers(2));
    RunToEnd(run);

    EXPECT_EQ(thrown, 1);
    EXPECT_TRUE(IsWholeJpeg(OutputOf(shared[0])));
    EXPECT_TRUE(IsWholeJpeg(OutputOf(next[0])));
    EXPECT_EQ(host.closingQuestions, 1);
    EXPECT_EQ(host.runEndedStopped, std::vector<bool>({false}));
    // The file the fault cost is counted as failed.
    EXPECT_EQ(host.closingFailedCounts, std::vector<int>({1}));
    EXPECT_TRUE(LeftoverTemporaries(out).isEmpty());

    // No claim outlives its file: the next run writes the same outputs again.
    host.onWorkerCall = nullptr;
    for (const QString& p : {shared[0], next[0]})
        ASSERT_TRUE(QFile::remove(OutputOf(p)));
    RunToEnd(run);
    EXPECT_TRUE(IsWholeJpeg(OutputOf(shared[0])));
    EXPECT_TRUE(IsWholeJpeg(OutputOf(next[0])));
    EXPECT_EQ(host.closingQuestions, 2);
}

INSTANTIATE_TEST_SUITE_P(
    WhereTheFaultComesFrom, BatchFaultTest,
    // Reading the dialog's choices (first and last of the copy); the existing-file prompt.
    ::testing::Values(FaultCase{"destinationText", true}, FaultCase{"askExistingFile", false},
                      FaultCase{"sizingSwitches", false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
        return std::string(info.param.call) + (info.param.standard ? "Standard" : "Other");
    });

} // namespace

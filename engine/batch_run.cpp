#include "engine/batch_run.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/options_record.h"
#include "engine/conversion_host.h"
#include "engine/convert_file.h"
#include "engine/decode_budget.h"
#include "engine/image_formats.h"
#include "platform/allocator_thresholds.h"
#include "platform/file_kind.h"
#include "platform/thread_start.h"

namespace {

// The status line shows the end of a long path, where the file name is.
constexpr qsizetype kStatusPathTail = 70;
constexpr int kMaxWorkersPerGroup = 64;

bool DecisionHoldsForAll(int decision)
{
    return decision == 1 || decision == 3 || decision == 5;
}

// An output claim given up when the worker leaves its file, however it leaves:
// a claim kept would make a later worker of the same path wait for ever.
class ClaimHeld {
public:
    ClaimHeld(OutputClaims& claims, QString path) : m_claims(claims), m_path(std::move(path)) {}
    ~ClaimHeld() { m_claims.Release(m_path); }
    ClaimHeld(const ClaimHeld&) = delete;
    ClaimHeld& operator=(const ClaimHeld&) = delete;

private:
    OutputClaims& m_claims;
    QString m_path;
};

} // namespace

unsigned GetProcessorCount()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

int WorkersPerGroup(unsigned processors)
{
    return int(std::clamp(processors, 1u, unsigned(kMaxWorkersPerGroup)));
}

void PublishTargetSize(const TargetBox& box)
{
    std::lock_guard lock(OptionsLock());
    theOptions.m_bWidthPercent = box.widthPercent;
    theOptions.m_bHeightPercent = box.heightPercent;
    theOptions.m_nWidth = box.width;
    theOptions.m_nHeight = box.height;
}

BatchRun::BatchRun(ConversionHost& host) : BatchRun(host, Settings()) {}

BatchRun::BatchRun(ConversionHost& host, Settings settings)
    : m_host(host), m_settings(std::move(settings))
{
    if (m_settings.workersPerGroup <= 0)
        m_settings.workersPerGroup = WorkersPerGroup(GetProcessorCount());
    m_settings.workersPerGroup = std::min(m_settings.workersPerGroup, kMaxWorkersPerGroup);
}

BatchRun::~BatchRun()
{
    m_cancel = true;
    {
        std::lock_guard lock(m_pauseMutex);
        m_shuttingDown = true;
    }
    m_pauseWake.notify_all();
    Wait();
}

void BatchRun::Wait()
{
    std::vector<std::unique_ptr<BatchThread>> threads;
    {
        std::lock_guard lock(m_threadsMutex);
        threads.swap(m_threads);
    }
    for (auto& t : threads)
        t->thread.join();
}

StartOutcome BatchRun::OnStart()
{
    if (m_running) {
        Stop();
        return StartOutcome::Stopped;
    }
    // A file of the destination's name is no destination: every save would fail.
    const ConversionChoices choices = m_host.choices();
    const QString& destination = choices.destination;
    if (destination.isEmpty() || (destination != choices.overwriteDir && !IsDirectory(destination)))
        return StartOutcome::NoDestination;
    const int count = m_host.fileCount();
    if (count <= 0)
        return StartOutcome::NoFiles;
    if (m_threadAlive)
        return StartOutcome::Busy;

    // The progress range takes the count as a 16-bit value.
    const RunId run = m_run + 1;
    if (!m_host.runStarted(run, int(uint16_t(count))))
        return StartOutcome::Refused;
    m_run = run;

    std::lock_guard lock(m_threadsMutex);
    // Threads of earlier runs that have ended are joined here, not left to pile up.
    std::erase_if(m_threads, [](std::unique_ptr<BatchThread>& t) {
        if (!t->ended)
            return false;
        t->thread.join();
        return true;
    });
    m_cancel = false;
    // Both before the thread starts: a run that ends at once clears them itself.
    m_threadAlive = true;
    m_running = true;
    std::unique_ptr<BatchThread> record;
    try {
        record = std::make_unique<BatchThread>();
        m_threads.reserve(m_threads.size() + 1); // the record is kept without a throw
    } catch (...) {
        record.reset();
    }
    if (record) {
        BatchThread* self = record.get();
        record->thread = StartThread("batch", [this, self, run] {
            BatchThreadProc(run);
            self->ended = true;
        });
    }
    if (!record || !record->thread.joinable()) {
        // No thread for the run: it ends before its first file, as a Stop would.
        m_running = false;
        m_threadAlive = false;
        m_host.runEnded(run, true);
        return StartOutcome::Stopped;
    }
    m_threads.push_back(std::move(record));
    return StartOutcome::Started;
}

void BatchRun::Stop()
{
    m_cancel = true;
    m_host.runEnded(m_run, true);
    m_running = false;
}

void BatchRun::EndStopped()
{
    m_cancel = false;
    m_threadAlive = false;
    std::unique_lock lock(m_pauseMutex);
    m_pauseWake.wait_for(lock, m_settings.stopPause, [this] { return m_shuttingDown; });
}

void BatchRun::BatchThreadProc(RunId run)
{
    // Workers convert file after file with buffers of like sizes: they keep
    // them mapped, not faulted in again for each file.
    FixAllocatorThresholds();
    try {
        {
            std::lock_guard lock(m_csFileExists);
            m_nExistDecision = 0;
            m_bApplyToAll = false;
        }
        m_failed = 0;
        if (!RunGroups(run))
            return; // stopped
    } catch (...) {
        // Memory ran out between files, or the host could not be reached: the
        // run ends here with what it has done, the rest left in the list.
        if (m_cancel) {
            EndStopped();
            return;
        }
    }
    try {
        if (m_host.askOpenDestination(m_failed))
            m_host.openDestinationFolder(m_host.destinationText());
    } catch (...) {
    }
    try {
        m_host.runEnded(run, false);
    } catch (...) {
    }
    m_running = false;
    m_cancel = false;
    m_threadAlive = false;
}

bool BatchRun::RunGroups(RunId run)
{
    const int n = m_settings.workersPerGroup;
    int done = 0;
    int position = 0;
    for (;;) {
        if (m_cancel) {
            EndStopped();
            return false;
        }
        const QStringList paths = m_host.takeNextPaths(n);
        if (paths.isEmpty()) {
            // A Stop that came while the list was read ends the run all the same.
            if (m_cancel) {
                EndStopped();
                return false;
            }
            return true;
        }
        try {
            m_host.groupStarted(run,
                                QStringLiteral("%1 / %2 - %3")
                                    .arg(QString::number(done), QString::number(m_host.fileCount()),
                                         paths.front().right(kStatusPathTail)),
                                position);
        } catch (...) {
            m_failed += int(paths.size()); // taken from the list, never converted
            throw;
        }
        RunGroup(paths);
        done += n;
        position = done + 1;
        m_host.groupFinished(run, position);
    }
}

void BatchRun::RunGroup(const QStringList& paths)
{
    std::vector<FileJob> jobs;
    std::vector<Thread> workers;
    try {
        jobs.resize(size_t(paths.size()));
        workers.reserve(jobs.size());
    } catch (...) {
        // No memory to set the group up: its files fail, the run goes on.
        m_failed += int(paths.size());
        return;
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        FileJob& job = jobs[i];
        job.path = paths[qsizetype(i)];
        Thread worker = StartThread("batch worker", [this, &job] { FileWorkerProc(job); });
        job.onWorker = worker.joinable();
        if (job.onWorker)
            workers.push_back(std::move(worker)); // within the reserved room
    }
    // A worker that could not be started: its file is converted here.
    for (const FileJob& job : jobs)
        if (!job.onWorker)
            FileWorkerProc(job);
    for (Thread& w : workers)
        w.join();
}

void BatchRun::FileWorkerProc(const FileJob& job)
{
    bool converted = false;
    try {
        converted = ConvertJob(job);
    } catch (...) {
        // Out of memory for a huge image, a host call that failed: this file is
        // skipped, the run goes on.
    }
    if (!converted)
        ++m_failed;
}

bool BatchRun::ConvertJob(const FileJob& job)
{
    // One copy for the whole file: its path and its conversion agree even when
    // the dialog changes meanwhile.
    const ConversionChoices choices = m_host.choices();
    QString output = BuildOutputPath(choices, job.path);
    if (output.isEmpty())
        return false; // the destination was emptied during the run
    if (m_claims.ClaimIfFree(output)) {
        const ClaimHeld claim(m_claims, output);
        return ConvertWithinBudget(choices, job.path, output);
    }
    int decision;
    {
        std::lock_guard lock(m_csFileExists);
        if (!m_bApplyToAll) {
            m_nExistDecision = m_host.askExistingFile(output);
            m_bApplyToAll = DecisionHoldsForAll(m_nExistDecision);
        }
        decision = m_nExistDecision;
    }
    switch (decision) {
    case 4:
    case 5:
        return true; // skipped at the user's word: not a failure
    case 2:
    case 3:
        output = m_claims.ClaimUniqueName(output);
        break;
    default:
        // Overwrite; another worker of this run writing the same path finishes first.
        m_claims.ClaimWhenReleased(output);
        break;
    }
    const ClaimHeld claim(m_claims, output);
    return ConvertWithinBudget(choices, job.path, output);
}

bool BatchRun::ConvertWithinBudget(const ConversionChoices& choices, const QString& source,
                                   const QString& output)
{
    DecodeBudget& budget = m_settings.budget ? *m_settings.budget : DecodeBudget::Process();
    // A file whose header gives no figure decodes alone.
    const uint64_t bytes =
        EstimateDecodeBytes(source, uint32_t(FormatFromExtension(source)), budget.Capacity(),
                            KeepsEveryPage(choices, source) ? PagesRead::Every : PagesRead::First);
    // The estimate is a first figure: every image the conversion makes (the
    // enlarged one, each page at its processed size, the logo) is checked
    // against the grant as it is made. A Stop, or the window closing, ends a
    // file of many pages between two of them.
    return RunWithinBudget(budget, bytes, [&] {
        switch (ConvertFile(choices, source, output, &m_cancel).result) {
        case ConvertResult::Written:
            return Attempt::Done;
        case ConvertResult::GaveWay:
            return Attempt::GaveWay;
        default:
            return Attempt::Failed;
        }
    });
}

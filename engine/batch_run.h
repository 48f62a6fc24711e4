#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/conversion_host.h"
#include "engine/output_path.h"
#include "engine/target_size.h"
#include "platform/thread_start.h"

class DecodeBudget;

// The number of processors the system reports (at least 1).
unsigned GetProcessorCount();

// Workers per group for a processor count: one per processor, at most 64.
int WorkersPerGroup(unsigned processors);

// Writes the target width and height with their units into `theOptions`, as
// Start and the preview do before they convert.
void PublishTargetSize(const TargetBox& box);

// What the Start button did.
enum class StartOutcome {
    Started,
    Stopped,       // a run was going on: it is asked to stop
    NoDestination, // ERR_NODEST
    NoFiles,       // ERR_NOFILES
    Busy,          // a stopped run is still finishing its group: nothing happens
    Refused,       // the host could not take over its values: nothing starts
};

// One record per worker of a group.
struct FileJob {
    QString path;
    bool onWorker = false; // else the batch thread converts it
};

// The batch run behind the Start/Stop button: a batch thread takes the list's
// paths in groups of N, starts one worker per path, waits for the group and
// moves the progress on; each worker names its output, settles an existing
// file with the host's prompt (one prompt at a time; an answer "for all"
// holds for the rest of the run) and converts; the closing question is told how
// many files could not be converted. The object owns its threads;
// its destruction stops a run and waits for it, so the host must keep
// answering (prompts included) until then.
class BatchRun {
public:
    struct Settings {
        int workersPerGroup = 0;                   // 0: WorkersPerGroup(GetProcessorCount())
        std::chrono::milliseconds stopPause{2000}; // the batch thread's wait after a Stop
        // Where the workers' decodes take their room; null: the process's.
        DecodeBudget* budget = nullptr;
    };

    explicit BatchRun(ConversionHost& host);
    BatchRun(ConversionHost& host, Settings settings);
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // The Start button, on the GUI thread: Stop while a run goes on; otherwise
    // the checks, the host's runStarted and the batch thread. The dialog shows
    // the warnings that the outcome names.
    StartOutcome OnStart();

    bool IsRunning() const { return m_running.load(); }
    // A batch thread has not yet given up its handle.
    bool IsBatchThreadAlive() const { return m_threadAlive.load(); }
    // Waits until every batch thread of this object has ended.
    void Wait();

private:
    struct BatchThread {
        Thread thread;
        std::atomic<bool> ended{false};
    };

    void Stop();
    // The run; whatever it meets, it ends with the host told and its failures counted.
    void BatchThreadProc(RunId run);
    // The groups until the list is done (true) or the run was stopped (false).
    bool RunGroups(RunId run);
    // One worker per path, or the batch thread itself where none can be started.
    void RunGroup(const QStringList& paths);
    // One file, whatever goes wrong with it: an exception costs that file only.
    // A file that is not written, unless the user chose to skip it, counts as failed.
    void FileWorkerProc(const FileJob& job);
    // False when the file could not be converted.
    [[nodiscard]] bool ConvertJob(const FileJob& job);
    // Converts once the source's decode fits in the budget.
    [[nodiscard]] bool ConvertWithinBudget(const ConversionChoices& choices, const QString& source,
                                           const QString& output);
    void EndStopped();

    ConversionHost& m_host;
    Settings m_settings;

    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_threadAlive{false};
    std::atomic<int> m_failed{0}; // files of the run that could not be converted
    RunId m_run = 0;              // the latest run started; GUI thread only

    // The existing-file answer of the run and whether it holds for all files.
    std::mutex m_csFileExists;
    int m_nExistDecision = 0;
    bool m_bApplyToAll = false;

    OutputClaims m_claims;

    std::mutex m_threadsMutex;
    std::vector<std::unique_ptr<BatchThread>> m_threads;
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    bool m_shuttingDown = false;
};

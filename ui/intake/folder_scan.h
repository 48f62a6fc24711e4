#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include <QString>
#include <QStringList>

#include "platform/thread_start.h"

// Walks `folder` as a folder scan does: each folder's entries in name order
// (letter case aside, as the file system of the original platform lists them),
// and with `recurse` a sub-folder's entries at the sub-folder's place, before the
// entries that follow it. Every entry that is not a folder (a regular file, or a
// link that leads nowhere) goes to `onFile` as folder + "/" + name (no second
// "/" when the folder ends with one). Folders reached twice (through links, or
// links that lead back up) are walked once; the walk keeps its own stack. Stops
// before the next entry once `stop` is set. A folder that cannot be read adds
// nothing.
void WalkFolder(const QString& folder, bool recurse, const std::atomic<bool>& stop,
                const std::function<void(const QString&)>& onFile);

// One folder scan on a thread of its own. The paths it finds go out in batches,
// at most one batch per `interval` (the first one at once), at each Flush, and
// once more when the walk ends; then `finished` runs. `deliver` runs on the
// scan thread or on the thread that flushes, one call at a time and in the
// walk's order; `finished` runs on the scan thread. When memory runs out even
// for that, the scan ends with EndLost set instead, and its owner ends it.
class FolderScan {
public:
    using Deliver = std::function<void(FolderScan& scan, QStringList paths)>;
    using Finished = std::function<void(FolderScan& scan)>;

    FolderScan(QString folder, bool recurse, Deliver deliver, Finished finished,
               std::chrono::milliseconds interval = std::chrono::milliseconds(30));
    FolderScan(const FolderScan&) = delete;
    FolderScan& operator=(const FolderScan&) = delete;
    ~FolderScan(); // stops and joins

    // False when no thread can be had: nothing runs, nothing is delivered.
    [[nodiscard]] bool Start();
    // Hands over what the walk has found since the last batch, if anything; from
    // any thread. A walk busy in a large or slow folder finds nothing for a
    // while: a timer calling this keeps its earlier finds from waiting for it.
    void Flush();
    // Tests: runs on the scan thread after each file found; set before Start.
    void SetFoundHook(std::function<void(const QString& path)> hook) { m_found = std::move(hook); }
    // Asks the walk to stop before its next entry; from any thread.
    void Stop() { m_stop = true; }
    bool StopRequested() const { return m_stop; }
    // The walk has ended but `finished` could not be told.
    bool EndLost() const { return m_endLost; }
    // Waits for the thread (after its `finished`).
    void Join();

    const QString& Folder() const { return m_folder; }

private:
    void Run();
    void DeliverLocked(); // under m_batchLock

    const QString m_folder;
    const bool m_recurse;
    Deliver m_deliver;
    Finished m_finished;
    const std::chrono::milliseconds m_interval;
    std::function<void(const QString&)> m_found;
    std::mutex m_batchLock; // held while a batch is delivered, so batches keep their order
    QStringList m_batch;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_endLost{false};
    Thread m_thread;
};

#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/conversion_host.h"

// The main dialog as a conversion sees it: plain values the test sets, and a
// record of what the engine asked for and showed.
class FakeConversionHost : public ConversionHost {
public:
    SizingSwitches switches;
    bool keepFoldersValue = false;
    QString destination;
    QString format = QStringLiteral("JPG (*.jpg) JPEG Bitmap");
    QString overwriteDir = QStringLiteral("Overwrite original files");
    QStringList paths;            // the file list
    // Entry i answers the i-th call of askExistingFile; any prompt past the end of this list is
    // answered 4.
    std::vector<int> decisions;   // answers of the existing-file prompt, in order
    bool openDestination = false; // answer of the closing question

    // Atomic so it can be incremented without the mutex; it counts every call of sizingSwitches.
    std::atomic<int> switchReads{0};
    std::vector<QString> askedFor; // outputs the prompt was shown for
    std::vector<QString> statusLines;
    std::vector<int> progressPositions;
    std::vector<int> finishedPositions;
    std::vector<QString> openedDestinations;
    // Stays -1 until runStarted is called, so a test can tell a run that never started from one
    // started with zero files.
    int runStartedWith = -1;
    int runEndedCount = 0;
    bool endedStopped = false;
    // Stays -1 until askOpenDestination is called.
    int closingFailedCount = -1; // what the closing question was told

    SizingSwitches sizingSwitches() override
    {
        ++switchReads;
        return switches;
    }
    bool keepFolders() override { return keepFoldersValue; }
    QString destinationText() override { return destination; }
    QString formatText() override { return format; }
    QString overwriteDirText() override { return overwriteDir; }
    // Each call continues where the last one stopped. With 5 paths and max 2, calls return paths
    // 0–1, then 2–3, then 4, and after that an empty list, because mid past the end yields
    // nothing.
    QStringList takeNextPaths(int max) override
    {
        std::lock_guard lock(m_mutex);
        QStringList next = paths.mid(m_taken, max);
        m_taken += next.size();
        return next;
    }
    // Counts the whole list, including paths already taken.
    int fileCount() override
    {
        std::lock_guard lock(m_mutex);
        return int(paths.size());
    }
    // The answer is chosen by how many prompts came before this one, not by the output path. A
    // path asked about twice therefore consumes two scripted answers.
    int askExistingFile(const QString& outputPath) override
    {
        std::lock_guard lock(m_mutex);
        askedFor.push_back(outputPath);
        const size_t i = askedFor.size() - 1;
        return i < decisions.size() ? decisions[i] : 4;
    }
    bool runStarted(RunId, int fileCount) override
    {
        runStartedWith = fileCount;
        return true;
    }
    void groupStarted(RunId, const QString& statusLine, int progressPos) override
    {
        std::lock_guard lock(m_mutex);
        statusLines.push_back(statusLine);
        progressPositions.push_back(progressPos);
    }
    void groupFinished(RunId, int progressPos) override
    {
        std::lock_guard lock(m_mutex);
        finishedPositions.push_back(progressPos);
    }
    bool askOpenDestination(int failedCount) override
    {
        closingFailedCount = failedCount;
        return openDestination;
    }
    void openDestinationFolder(const QString& destination) override
    {
        openedDestinations.push_back(destination);
    }
    void runEnded(RunId, bool stopped) override
    {
        ++runEndedCount;
        endedStopped = stopped;
    }

private:
    std::mutex m_mutex;
    // Index of the first path not yet handed out by takeNextPaths; guarded by m_mutex together
    // with paths.
    qsizetype m_taken = 0;
};

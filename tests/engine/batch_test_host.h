#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "core/options_record.h"
#include "engine/conversion_host.h"
#include "engine/kit/ximage.h"

// A main dialog for batch tests: a file list that can change during a run
// (entries added at the end, entries removed anywhere), prompts answered from a
// script, and a record of everything the run showed. Thread-safe.
class BatchTestHost : public ConversionHost {
public:
    // --- the dialog's state; change under lock() during a run ---
    SizingSwitches switches;
    bool keepFoldersValue = false;
    QString destination;
    QString format = QStringLiteral("JPG (*.jpg) JPEG Bitmap");
    QString overwriteDir = QStringLiteral("Overwrite original files");
    std::vector<int> answers; // prompt answers in order; 4 (skip) when they run out
    bool openAnswer = false;
    std::chrono::milliseconds promptDelay{0}; // time a prompt stays on screen

    // Called at the start of each group (from 0) on the batch thread, with no lock held.
    std::function<void(int group)> onGroupStarted;
    // Called on the batch thread after each fetch of paths with the number taken,
    // with no lock held.
    std::function<void(qsizetype taken)> onPathsTaken;
    // Called first in each call that a worker makes, with the call's name and no
    // lock held: a test throws its faults from here.
    std::function<void(const char* call)> onWorkerCall;

    // --- what the run showed ---
    std::vector<QString> prompts;
    int maxPromptsAtOnce = 0;
    std::vector<QString> statusLines;
    std::vector<int> startPositions;
    std::vector<int> finishedPositions;
    std::vector<int> runStartedWith;
    bool refuseStart = false; // the dialog's values cannot be taken over
    std::vector<bool> runEndedStopped;
    int closingQuestions = 0;
    std::vector<int> closingFailedCounts; // what each closing question was told
    std::vector<QString> opened;

    std::unique_lock<std::mutex> lock() { return std::unique_lock(m_mutex); }

    void addPath(const QString& path)
    {
        std::lock_guard g(m_mutex);
        m_list.push_back({path, false});
    }
    void removePath(const QString& path)
    {
        std::lock_guard g(m_mutex);
        std::erase_if(m_list, [&](const Entry& e) { return e.path == path; });
    }
    QStringList taken() const
    {
        std::lock_guard g(m_mutex);
        return m_takenLog;
    }

    SizingSwitches sizingSwitches() override
    {
        Fault("sizingSwitches");
        std::lock_guard g(m_mutex);
        return switches;
    }
    bool keepFolders() override
    {
        Fault("keepFolders");
        std::lock_guard g(m_mutex);
        return keepFoldersValue;
    }
    QString destinationText() override
    {
        Fault("destinationText");
        std::lock_guard g(m_mutex);
        return destination;
    }
    QString formatText() override
    {
        Fault("formatText");
        std::lock_guard g(m_mutex);
        return format;
    }
    QString overwriteDirText() override
    {
        Fault("overwriteDirText");
        std::lock_guard g(m_mutex);
        return overwriteDir;
    }
    QStringList takeNextPaths(int max) override
    {
        QStringList next;
        {
            std::lock_guard g(m_mutex);
            for (Entry& e : m_list) {
                if (next.size() == max)
                    break;
                if (!e.taken) {
                    e.taken = true;
                    next << e.path;
                    m_takenLog << e.path;
                }
            }
        }
        if (onPathsTaken)
            onPathsTaken(next.size());
        return next;
    }
    int fileCount() override
    {
        std::lock_guard g(m_mutex);
        return int(m_list.size());
    }
    int askExistingFile(const QString& outputPath) override
    {
        Fault("askExistingFile");
        int answer = 4;
        std::chrono::milliseconds delay;
        {
            std::lock_guard g(m_mutex);
            ++m_promptsOpen;
            maxPromptsAtOnce = std::max(maxPromptsAtOnce, m_promptsOpen);
            if (prompts.size() < answers.size())
                answer = answers[prompts.size()];
            prompts.push_back(outputPath);
            delay = promptDelay;
        }
        std::this_thread::sleep_for(delay);
        std::lock_guard g(m_mutex);
        --m_promptsOpen;
        return answer;
    }
    bool runStarted(RunId, int count) override
    {
        std::lock_guard g(m_mutex);
        if (refuseStart)
            return false;
        runStartedWith.push_back(count);
        for (Entry& e : m_list) // a new run walks the list from its start
            e.taken = false;
        m_group = 0;
        return true;
    }
    void groupStarted(RunId, const QString& statusLine, int progressPos) override
    {
        int group;
        {
            std::lock_guard g(m_mutex);
            statusLines.push_back(statusLine);
            startPositions.push_back(progressPos);
            group = m_group++;
        }
        if (onGroupStarted)
            onGroupStarted(group);
    }
    void groupFinished(RunId, int progressPos) override
    {
        std::lock_guard g(m_mutex);
        finishedPositions.push_back(progressPos);
    }
    bool askOpenDestination(int failedCount) override
    {
        std::lock_guard g(m_mutex);
        ++closingQuestions;
        closingFailedCounts.push_back(failedCount);
        return openAnswer;
    }
    void openDestinationFolder(const QString& text) override
    {
        std::lock_guard g(m_mutex);
        opened.push_back(text);
    }
    void runEnded(RunId, bool stopped) override
    {
        std::lock_guard g(m_mutex);
        runEndedStopped.push_back(stopped);
    }

private:
    void Fault(const char* call)
    {
        if (onWorkerCall)
            onWorkerCall(call);
    }

    struct Entry {
        QString path;
        bool taken;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_list;
    QStringList m_takenLog;
    int m_promptsOpen = 0;
    int m_group = 0;
};

// Puts the options record back to its defaults for a test and again afterwards.
struct ScopedDefaultOptions {
    ScopedDefaultOptions() { Reset(); }
    ~ScopedDefaultOptions() { Reset(); }
    static void Reset()
    {
        std::lock_guard g(OptionsLock());
        theOptions = OptionsRecord();
        // Keep each image's size unless a test asks otherwise.
        theOptions.m_nWidth = 100;
        theOptions.m_nHeight = 100;
        theOptions.m_bWidthPercent = true;
        theOptions.m_bHeightPercent = true;
    }
};

// A small 24-bit test image in one colour with a diagonal line, saved in the format.
inline bool MakeTestImage(const QString& path, uint32_t w, uint32_t h, RGBQUAD colour,
                          uint32_t format)
{
    CxImage image(0);
    if (!image.Create(w, h, 24))
        return false;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = image.ScanLine(y);
        for (uint32_t x = 0; x < w; ++x) {
            const bool line = (x * h / w) == y;
            row[3 * x] = line ? 0 : colour.rgbBlue;
            row[3 * x + 1] = line ? 0 : colour.rgbGreen;
            row[3 * x + 2] = line ? 0 : colour.rgbRed;
        }
    }
    return image.Save(path, format);
}

inline QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Files left behind under a temporary name in a folder.
inline QStringList LeftoverTemporaries(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".Kadrel-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

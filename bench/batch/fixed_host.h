/*
 * Answers a conversion run's questions with fixed values, so a run can go ahead with no one at the
 * window. The only state that changes is the read position into the file list. takeNextPaths
 * advances it under the mutex, so callers asking at the same time each receive separate,
 * consecutive slices of the files.
 */
#pragma once

#include <mutex>

#include <QString>
#include <QStringList>

#include "engine/conversion_host.h"

// The benchmarks' window: fixed choices (fit keeping the aspect ratio, JPEG
// unless another format entry is given), the given files in order, "overwrite
// all", and No to the closing question.
class FixedHost : public ConversionHost {
public:
    FixedHost(QStringList files, QString destination,
              QString format = QStringLiteral("JPG (*.jpg) JPEG Bitmap"))
        : m_files(std::move(files)), m_destination(std::move(destination)),
          m_format(std::move(format))
    {}
    SizingSwitches sizingSwitches() override
    {
        SizingSwitches s;
        s.keepAspect = true;
        return s;
    }
    bool keepFolders() override { return false; }
    QString destinationText() override { return m_destination; }
    QString formatText() override { return m_format; }
    QString overwriteDirText() override { return QStringLiteral("Overwrite original files"); }
    QStringList takeNextPaths(int max) override
    {
        // Hands out up to max paths from where the last call stopped. mid clamps at the list's
        // end, so past the last file the list comes back empty. For example, with 5 files and max
        // 2, the calls return 2, 2, 1, then 0 paths.
        std::lock_guard lock(m_mutex);
        QStringList next = m_files.mid(m_taken, max);
        m_taken += next.size();
        return next;
    }
    int fileCount() override { return int(m_files.size()); }
    int askExistingFile(const QString&) override { return 1; }
    bool runStarted(RunId, int) override { return true; }
    void groupStarted(RunId, const QString&, int) override {}
    void groupFinished(RunId, int) override {}
    bool askOpenDestination(int) override { return false; }
    void openDestinationFolder(const QString&) override {}
    void runEnded(RunId, bool) override {}

private:
    std::mutex m_mutex;
    QStringList m_files;
    // Counts the paths handed out so far. It is read and written only while m_mutex is held.
    qsizetype m_taken = 0;
    QString m_destination;
    QString m_format;
};

#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "ui/thumbnail_reader.h"

// A few threads that read the list's files off the GUI thread, at a lower
// priority than a batch run's workers. The newest request is served first (the
// items the user looks at now); results come back by queued signal.
class ThumbnailPool : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<ThumbnailResult(const QString& path)>;

    // One thread per processor but one, 2 to 8.
    static int DefaultThreadCount();

    explicit ThumbnailPool(int threads = DefaultThreadCount(), Reader reader = ReadThumbnail,
                           QObject* parent = nullptr);
    ~ThumbnailPool() override; // Stop()

    void Request(uint64_t serial, const QString& path);
    void Cancel(uint64_t serial); // drops the entry's pending request
    void CancelAll();
    // Drops every pending request, lets the running reads end, joins the threads.
    void Stop();

    int PendingCount() const;
    int ReadCount() const; // reads started so far

signals:
    void ready(quint64 serial, const ThumbnailResult& result);

private:
    struct Job {
        uint64_t serial;
        QString path;
    };
    void Run();

    Reader m_reader;
    mutable std::mutex m_lock; // guards the members below
    std::condition_variable m_wake;
    std::vector<Job> m_jobs; // a stack: the newest is served first
    bool m_stop = false;
    int m_readCount = 0;
    std::vector<std::thread> m_threads; // GUI thread only
};

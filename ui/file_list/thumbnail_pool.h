#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>
#include <QString>

#include "platform/thread_start.h"
#include "ui/file_list/thumbnail_reader.h"

// A few threads that read the list's files off the GUI thread, at a lower
// priority than a batch run's workers. The newest request is served first (the
// items the user looks at now); results come back by queued signal. Stopping
// does not wait for reads in progress: their threads finish on their own,
// touching nothing but what they share with each other, and deliver nothing.
// Threads that cannot be started are done without; with none at all, a request
// fails its file as a read that runs out of memory does.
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
    // Drops every pending request; the running reads end unseen, unwaited for.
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
    // What the threads hold; it outlives the pool while a read goes on.
    struct Shared {
        explicit Shared(Reader r) : reader(std::move(r)) {}
        const Reader reader;
        std::mutex lock; // guards the members below
        std::condition_variable wake;
        std::vector<Job> jobs;          // a stack: the newest is served first
        ThumbnailPool* owner = nullptr; // null once stopped
        int readCount = 0;
    };
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    // One more thread; false when none can be had.
    bool StartReader();

    std::vector<Thread> m_threads; // GUI thread only
};

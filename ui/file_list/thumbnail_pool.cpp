#include "ui/file_list/thumbnail_pool.h"

#include <algorithm>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// Nice 19: a batch run's workers (nice 0) get the processors first; at nice 10
// seven readers still took a tenth of the machine from a run.
void LowerThisThreadsPriority()
{
#ifdef __linux__
    setpriority(PRIO_PROCESS, id_t(gettid()), 19);
#endif
}

// A read that could not be made fails its file alone: the item shows as
// failed, with the file's stamp so that it is read again only once the file
// changes.
ThumbnailResult Failed(const QString& path)
{
    ThumbnailResult failed;
    failed.stamp = ReadFileStamp(path);
    return failed;
}

// Never throws: out of memory for a huge image on a small machine gives a
// failed result, stamped where even that can be made.
ThumbnailResult ReadOrFail(const ThumbnailPool::Reader& reader, const QString& path)
{
    try {
        return reader(path);
    } catch (...) {
    }
    try {
        return Failed(path);
    } catch (...) {
    }
    return {};
}

} // namespace

int ThumbnailPool::DefaultThreadCount()
{
    // A 12-MP JPEG costs some 40 ms even at 1/8 scale; a screen of them needs
    // every processor but the GUI thread's to come within a second.
    return std::clamp(int(std::thread::hardware_concurrency()) - 1, 2, 8);
}

ThumbnailPool::ThumbnailPool(int threads, Reader reader, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>(std::move(reader)))
{
    qRegisterMetaType<ThumbnailResult>();
    m_shared->owner = this;
    m_threads.reserve(size_t(std::max(1, threads)));
    for (int i = 0; i < std::max(1, threads); ++i)
        if (!StartReader())
            break;
}

bool ThumbnailPool::StartReader()
{
    Thread thread = StartThread("thumbnails", [shared = m_shared] { Run(shared); });
    if (!thread.joinable())
        return false;
    m_threads.push_back(std::move(thread)); // within the reserved room
    return true;
}

ThumbnailPool::~ThumbnailPool()
{
    Stop();
}

void ThumbnailPool::Request(uint64_t serial, const QString& path)
{
    {
        std::lock_guard lock(m_shared->lock);
        if (!m_shared->owner)
            return;
        // No thread could be started so far: one more try, else the file fails now.
        if (m_threads.empty() && !StartReader()) {
            try {
                QMetaObject::invokeMethod(
                    this, [this, serial, result = Failed(path)] { emit ready(serial, result); },
                    Qt::QueuedConnection);
            } catch (...) {
            }
            return;
        }
        m_shared->jobs.push_back({serial, path});
    }
    m_shared->wake.notify_one();
}

void ThumbnailPool::Cancel(uint64_t serial)
{
    std::lock_guard lock(m_shared->lock);
    std::erase_if(m_shared->jobs, [serial](const Job& j) { return j.serial == serial; });
}

void ThumbnailPool::CancelAll()
{
    std::lock_guard lock(m_shared->lock);
    m_shared->jobs.clear();
}

void ThumbnailPool::Stop()
{
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->owner = nullptr;
        m_shared->jobs.clear();
    }
    m_shared->wake.notify_all();
    // A read of a huge image can take seconds; closing the window must not.
    for (Thread& t : m_threads)
        t.detach();
    m_threads.clear();
}

int ThumbnailPool::PendingCount() const
{
    std::lock_guard lock(m_shared->lock);
    return int(m_shared->jobs.size());
}

int ThumbnailPool::ReadCount() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->readCount;
}

void ThumbnailPool::Run(const std::shared_ptr<Shared>& shared)
{
    LowerThisThreadsPriority();
    std::unique_lock lock(shared->lock);
    for (;;) {
        shared->wake.wait(lock, [&] { return !shared->owner || !shared->jobs.empty(); });
        if (!shared->owner)
            return;
        Job job = std::move(shared->jobs.back());
        shared->jobs.pop_back();
        ++shared->readCount;
        lock.unlock();
        const ThumbnailResult result = ReadOrFail(shared->reader, job.path);
        lock.lock();
        // Under the lock: the pool cannot go away while its signal is sent.
        try {
            if (shared->owner)
                emit shared->owner->ready(job.serial, result);
        } catch (...) {
            // Out of memory for the queued signal: the item stays unread, the thread serves on.
        }
    }
}

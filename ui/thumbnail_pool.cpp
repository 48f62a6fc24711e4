#include "ui/thumbnail_pool.h"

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

} // namespace

int ThumbnailPool::DefaultThreadCount()
{
    // A 12-MP JPEG costs some 40 ms even at 1/8 scale; a screen of them needs
    // every processor but the GUI thread's to come within a second.
    return std::clamp(int(std::thread::hardware_concurrency()) - 1, 2, 8);
}

ThumbnailPool::ThumbnailPool(int threads, Reader reader, QObject* parent)
    : QObject(parent), m_reader(std::move(reader))
{
    qRegisterMetaType<ThumbnailResult>();
    for (int i = 0; i < std::max(1, threads); ++i)
        m_threads.emplace_back([this] { Run(); });
}

ThumbnailPool::~ThumbnailPool()
{
    Stop();
}

void ThumbnailPool::Request(uint64_t serial, const QString& path)
{
    {
        std::lock_guard lock(m_lock);
        if (m_stop)
            return;
        m_jobs.push_back({serial, path});
    }
    m_wake.notify_one();
}

void ThumbnailPool::Cancel(uint64_t serial)
{
    std::lock_guard lock(m_lock);
    std::erase_if(m_jobs, [serial](const Job& j) { return j.serial == serial; });
}

void ThumbnailPool::CancelAll()
{
    std::lock_guard lock(m_lock);
    m_jobs.clear();
}

void ThumbnailPool::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
    m_threads.clear();
}

int ThumbnailPool::PendingCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_jobs.size());
}

int ThumbnailPool::ReadCount() const
{
    std::lock_guard lock(m_lock);
    return m_readCount;
}

void ThumbnailPool::Run()
{
    LowerThisThreadsPriority();
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        Job job = std::move(m_jobs.back());
        m_jobs.pop_back();
        ++m_readCount;
        lock.unlock();
        const ThumbnailResult result = m_reader(job.path);
        emit ready(job.serial, result);
        lock.lock();
    }
}

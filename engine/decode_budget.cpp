#include "engine/decode_budget.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "engine/kit/ximage.h"
#include "platform/regular_file.h"

DecodeBudget::Grant::Grant(Grant&& other) noexcept
    : m_budget(other.m_budget), m_bytes(other.m_bytes)
{
    other.m_budget = nullptr;
    other.m_bytes = 0;
}

DecodeBudget::Grant& DecodeBudget::Grant::operator=(Grant&& other) noexcept
{
    if (this != &other) {
        if (m_budget)
            m_budget->Release(m_bytes);
        m_budget = other.m_budget;
        m_bytes = other.m_bytes;
        other.m_budget = nullptr;
        other.m_bytes = 0;
    }
    return *this;
}

DecodeBudget::Grant::~Grant()
{
    if (m_budget)
        m_budget->Release(m_bytes);
}

DecodeBudget::DecodeBudget(uint64_t capacity) : m_capacity(std::max<uint64_t>(capacity, 1)) {}

DecodeBudget& DecodeBudget::Process()
{
    static DecodeBudget* const budget = new DecodeBudget(DefaultCapacity());
    return *budget;
}

uint64_t DecodeBudget::DefaultCapacity()
{
    constexpr uint64_t kFloor = uint64_t(1) << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return kFloor;
    return std::max(kFloor, uint64_t(pages) * uint64_t(pageSize) / 4);
}

DecodeBudget::Grant DecodeBudget::Acquire(uint64_t bytes)
{
    std::unique_lock lock(m_lock);
    const uint64_t ticket = m_nextTicket++;
    m_changed.wait(lock, [&] {
        if (ticket != m_serving)
            return false;
        if (m_holders == 0)
            return true; // alone it always runs, however large
        return bytes <= m_capacity && m_inUse + bytes <= m_capacity;
    });
    ++m_serving;
    m_inUse += bytes;
    ++m_holders;
    lock.unlock();
    m_changed.notify_all(); // the next ticket may fit as well
    return Grant(this, bytes);
}

void DecodeBudget::Release(uint64_t bytes)
{
    {
        std::lock_guard lock(m_lock);
        m_inUse -= bytes;
        --m_holders;
    }
    m_changed.notify_all();
}

void DecodeBudget::SetCapacity(uint64_t capacity)
{
    {
        std::lock_guard lock(m_lock);
        m_capacity = std::max<uint64_t>(capacity, 1);
    }
    m_changed.notify_all();
}

uint64_t DecodeBudget::Capacity() const
{
    std::lock_guard lock(m_lock);
    return m_capacity;
}

uint64_t DecodeBudget::InUse() const
{
    std::lock_guard lock(m_lock);
    return m_inUse;
}

int DecodeBudget::Waiting() const
{
    std::lock_guard lock(m_lock);
    return int(m_nextTicket - m_serving);
}

uint64_t EstimateDecodeBytes(const QString& path, uint32_t format, uint64_t unknown,
                             PagesHeld pages)
{
    qint64 size = 0;
    const UniqueFd fd = OpenRegularFile(path, &size);
    if (!fd.IsValid() || size <= 0)
        return 0;
    const auto read = [fd = fd.Get(), size](uint64_t offset, uint8_t* data, size_t bytes) {
        if (offset > uint64_t(size) || bytes > uint64_t(size) - offset)
            return false;
        for (size_t done = 0; done < bytes;) {
            const ssize_t n = ::pread(fd, data + done, bytes - done, off_t(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    };
    return CxImage::EstimateDecodeBytes(read, uint64_t(size), format, pages == PagesHeld::Every)
        .value_or(unknown);
}

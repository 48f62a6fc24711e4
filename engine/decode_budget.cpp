/*
 * Shares one byte budget among concurrent decodes. Acquire issues tickets in arrival order and
 * blocks on a single condition variable until the request fits. The returned Grant is charged by
 * Reserve and Return as images are made and freed, and GrowLocked lets a running grant ask for
 * more. Every counter, each grant's own fields included, is guarded by the budget's mutex, and
 * each change that could let a waiter go on is followed by notify_all. Release runs from the
 * grant's destructor or move assignment; a moved-from grant has no budget, so its bytes are
 * returned once.
 */
#include "engine/decode_budget.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <utility>

#include "engine/kit/ximage.h"
#include "platform/memory_limits.h"
#include "platform/regular_file.h"

// The fields start at their defaults with no budget, so the assignment releases nothing before
// taking over.
DecodeBudget::Grant::Grant(Grant&& other) noexcept
{
    *this = std::move(other);
}

DecodeBudget::Grant& DecodeBudget::Grant::operator=(Grant&& other) noexcept
{
    if (this != &other) {
        // The grant being overwritten gives its bytes back first; the source is left without a
        // budget, so its destructor releases nothing.
        if (m_budget)
            m_budget->Release(*this);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
        m_ticket = other.m_ticket;
        m_charged = std::exchange(other.m_charged, 0);
        m_needed = std::exchange(other.m_needed, 0);
        m_gaveWay = std::exchange(other.m_gaveWay, false);
    }
    return *this;
}

DecodeBudget::Grant::~Grant()
{
    if (m_budget)
        m_budget->Release(*this);
}

uint64_t DecodeBudget::Grant::bytes() const
{
    // A default or moved-from grant has no budget and so no lock to take.
    if (!m_budget)
        return m_bytes;
    std::lock_guard lock(m_budget->m_lock);
    return m_bytes;
}

bool DecodeBudget::Grant::Reserve(uint64_t bytes)
{
    if (!m_budget)
        return true;
    std::unique_lock lock(m_budget->m_lock);
    // The total charge after this reservation saturates rather than wraps; e.g. 30 charged plus 50
    // asked gives 80, which is then compared with the grant.
    const uint64_t want = bytes > UINT64_MAX - m_charged ? UINT64_MAX : m_charged + bytes;
    // The high-water mark is kept even when the request is refused, so RunWithinBudget can ask for
    // it on the next run.
    m_needed = std::max(m_needed, want);
    // After a give-way the work ends as soon as it can: it is run again.
    if (m_gaveWay)
        return false;
    // E.g. a grant of 100 with 80 charged and Reserve(50): want is 130, and only the 30 beyond the
    // grant is asked of the budget.
    if (want > m_bytes) {
        const uint64_t extra = want - m_bytes;
        switch (m_budget->GrowLocked(lock, *this, extra)) {
        case Grow::Granted:
            m_bytes += extra;
            break;
        case Grow::GaveWay:
            m_gaveWay = true;
            return false;
        // Beyond the ceiling nothing is charged and m_gaveWay stays false, so the work is not run
        // again.
        case Grow::Never:
            return false;
        }
    }
    m_charged += bytes;
    return true;
}

void DecodeBudget::Grant::Return(uint64_t bytes)
{
    if (!m_budget)
        return;
    std::lock_guard lock(m_budget->m_lock);
    // Returning more than is charged stops at zero instead of wrapping.
    m_charged -= std::min(m_charged, bytes);
}

bool DecodeBudget::Grant::GaveWay() const
{
    if (!m_budget)
        return false;
    std::lock_guard lock(m_budget->m_lock);
    return m_gaveWay;
}

uint64_t DecodeBudget::Grant::Needed() const
{
    if (!m_budget)
        return m_needed;
    std::lock_guard lock(m_budget->m_lock);
    return m_needed;
}

DecodeBudget::DecodeBudget(uint64_t capacity, uint64_t ceiling)
    : m_capacity(std::max<uint64_t>(capacity, 1)), m_ceiling(std::max<uint64_t>(ceiling, 1))
{}

DecodeBudget& DecodeBudget::Process()
{
    // Built once, even with concurrent first callers, and never deleted.
    static DecodeBudget* const budget = new DecodeBudget(DefaultCapacity(), ProcessMemoryLimit());
    return *budget;
}

uint64_t DecodeBudget::DefaultCapacity()
{
    return DecodeCapacity(PhysicalMemory(), AddressSpaceLimit(), ControlGroupMemoryLimit());
}

uint64_t DecodeCapacity(uint64_t physical, std::optional<uint64_t> addressSpace,
                        std::optional<uint64_t> controlGroup)
{
    // With 8 GiB physical the share is 2 GiB; with 2 GiB physical the quarter (512 MiB) is raised
    // to the 1 GiB floor. A process limit of 2 GiB then brings either down to 512 MiB, since the
    // floor does not apply to limits.
    constexpr uint64_t kFloor = uint64_t(1) << 30;
    uint64_t capacity = std::max(kFloor, physical / 4);
    for (const std::optional<uint64_t>& limit : {addressSpace, controlGroup})
        if (limit)
            capacity = std::min(capacity, *limit / 4);
    // A limit under 4 bytes would give 0.
    return std::max<uint64_t>(capacity, 1);
}

DecodeBudget::Grant DecodeBudget::Acquire(uint64_t bytes)
{
    std::unique_lock lock(m_lock);
    // Beyond the ceiling the first image asked for is refused.
    bytes = std::min(bytes, m_ceiling);
    // Only the ticket equal to m_serving may pass, so a later request waits even when it would
    // fit.
    const uint64_t ticket = m_nextTicket++;
    m_changed.wait(lock, [&] {
        if (ticket != m_serving || !m_growing.empty())
            return false; // decodes under way that grow go first
        if (m_holders == 0)
            return true; // alone it always runs, however large
        return FitsLocked(bytes, bytes);
    });
    // Advancing m_serving lets the next ticket test its turn; it is woken by the notify after
    // unlocking.
    ++m_serving;
    m_inUse += bytes;
    ++m_holders;
    lock.unlock();
    m_changed.notify_all(); // the next ticket may fit as well
    return Grant(this, bytes, ticket);
}

bool DecodeBudget::FitsLocked(uint64_t total, uint64_t extra) const
{
    // m_inUse can exceed the capacity (a lone oversized grant, or SetCapacity lowering it), so it
    // is tested before the subtraction, which would otherwise wrap. E.g. capacity 100 with 70 in
    // use: an extra 40 exceeds the 30 left.
    return total <= m_capacity && m_inUse <= m_capacity && extra <= m_capacity - m_inUse;
}

DecodeBudget::Grow DecodeBudget::GrowLocked(std::unique_lock<std::mutex>& lock, const Grant& grant,
                                            uint64_t extra)
{
    // Written as a subtraction so that m_bytes + extra cannot overflow; extra is checked first, so
    // m_ceiling - extra does not wrap.
    if (extra > m_ceiling || grant.m_bytes > m_ceiling - extra)
        return Grow::Never; // more than the process can ever have
    if (m_growGivesWay && m_growGivesWay())
        return Grow::GaveWay;
    const uint64_t total = grant.m_bytes + extra;
    const uint64_t ticket = grant.m_ticket;
    // A non-empty m_growing holds back every Acquire, so grows go before new requests.
    m_growing[ticket] = {total, extra};
    m_changed.notify_all(); // every holder may now be waiting
    Grow result;
    for (;;) {
        // A lone holder is granted even beyond the capacity, within the ceiling.
        if (m_holders == 1 || FitsLocked(total, extra)) {
            result = Grow::Granted;
            break;
        }
        // Nobody runs who could give anything back, and no grow fits: the
        // youngest gives way, or they would wait on each other for ever.
        const bool stuck = size_t(m_holders) == m_growing.size() &&
                           std::none_of(m_growing.begin(), m_growing.end(), [&](const auto& g) {
                               return FitsLocked(g.second.total, g.second.extra);
                           });
        // m_growing is ordered by ticket, so its last key is the youngest grow; the older ones
        // keep waiting for it to end and release.
        if (stuck && m_growing.rbegin()->first == ticket) {
            result = Grow::GaveWay;
            break;
        }
        m_changed.wait(lock);
    }
    // The entry goes on either outcome; the notify lets Acquire waiters recheck now that m_growing
    // may be empty.
    m_growing.erase(ticket);
    if (result == Grow::Granted)
        m_inUse += extra;
    m_changed.notify_all();
    return result;
}

void DecodeBudget::Release(const Grant& grant)
{
    {
        std::lock_guard lock(m_lock);
        // m_bytes includes every granted extra, since Reserve adds to it what GrowLocked added to
        // m_inUse.
        m_inUse -= grant.m_bytes;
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

void DecodeBudget::SetGrowGivesWay(std::function<bool()> giveWay)
{
    std::lock_guard lock(m_lock);
    m_growGivesWay = std::move(giveWay);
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
    // Tickets issued but not yet served are the requests blocked in Acquire.
    return int(m_nextTicket - m_serving + m_growing.size());
}

Attempt ReadAttempt(bool ok)
{
    // A give-way on this thread's allowance outweighs `ok`.
    if (FrameAllowanceGaveWay())
        return Attempt::GaveWay;
    return ok ? Attempt::Done : Attempt::Failed;
}

uint64_t EstimateDecodeBytes(const QString& path, uint32_t format, uint64_t unknown,
                             PagesRead pages)
{
    qint64 size = 0;
    const UniqueFd fd = OpenRegularFile(path, &size);
    if (!fd.IsValid() || size <= 0)
        return 0;
    // Each read is kept within the file, checked without overflow: with size 100, offset 90 and 20
    // bytes, 20 exceeds the 10 left and the read fails.
    const auto read = [fd = fd.Get(), size](uint64_t offset, uint8_t* data, size_t bytes) {
        return offset <= uint64_t(size) && bytes <= uint64_t(size) - offset &&
               ReadFullAt(fd, offset, data, bytes);
    };
    // The kit's estimate covers every page only for PagesRead::Every; no figure gives `unknown`.
    return CxImage::EstimateDecodeBytes(read, uint64_t(size), format, pages == PagesRead::Every)
        .value_or(unknown);
}

#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <QString>

#include "engine/kit/frame_allowance.h"

// The bytes of decoded images in flight, shared by every thread of the process
// that decodes whole files (batch workers, thumbnail readers). A decode waits
// until its image fits beside the others; one larger than the whole budget
// waits until no other decode holds any, then runs alone. Requests are served
// in the order they came, so a large one is not passed over for ever.
//
// A grant is an estimate; with it installed as the thread's frame allowance,
// the kit's images are checked against it, and one that needs more asks for
// the difference. A decode that grows goes before the requests not yet
// granted; one that would hold more than the process can ever have is
// refused. When every holder waits to grow and none fits, the youngest is
// refused so that the others go on: it gives way, every later request under
// its grant is refused too, no output is committed under it (see
// AtomicOutputFile::commit), and it is worth running again with what it
// needed (RunWithinBudget does).
class DecodeBudget {
public:
    // What one decode holds; given back when it goes.
    class Grant final : public FrameAllowance {
    public:
        Grant() = default;
        Grant(Grant&& other) noexcept;
        Grant& operator=(Grant&& other) noexcept;
        ~Grant() override;
        Grant(const Grant&) = delete;
        Grant& operator=(const Grant&) = delete;
        uint64_t bytes() const;

        // Within the grant at once; beyond it, the difference is asked of the budget.
        bool Reserve(uint64_t bytes) override;
        void Return(uint64_t bytes) override;
        // A request was refused to let older decodes finish, not because it
        // can never be had.
        bool GaveWay() const override;
        // The most the decode's images have asked to hold at once.
        uint64_t Needed() const;

    private:
        friend class DecodeBudget;
        Grant(DecodeBudget* budget, uint64_t bytes, uint64_t ticket)
            : m_budget(budget), m_bytes(bytes), m_ticket(ticket)
        {}
        DecodeBudget* m_budget = nullptr;
        // The rest under the budget's lock: a buffer may be freed on any thread.
        uint64_t m_bytes = 0;
        uint64_t m_ticket = 0;
        uint64_t m_charged = 0; // held by live images made under the grant
        uint64_t m_needed = 0;
        bool m_gaveWay = false;
    };

    // `ceiling`: the most one decode may ever hold, even alone.
    explicit DecodeBudget(uint64_t capacity, uint64_t ceiling = UINT64_MAX);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // The process-wide budget, DefaultCapacity() large, its ceiling what the
    // process may use; never destroyed, so a reader still decoding while the
    // process ends cannot outlive it.
    static DecodeBudget& Process();
    // A quarter of the memory the process may use (see DecodeCapacity).
    static uint64_t DefaultCapacity();

    // Blocks until `bytes` fit (or, beyond the capacity, until nothing else is held).
    Grant Acquire(uint64_t bytes);

    void SetCapacity(uint64_t capacity); // tests and benchmarks
    // Tests: asked at every grow that the ceiling allows; true makes it give
    // way, as when every holder waits on another.
    void SetGrowGivesWay(std::function<bool()> giveWay);
    uint64_t Capacity() const;
    uint64_t InUse() const;
    int Waiting() const; // requests not yet granted, grows included

private:
    enum class Grow { Granted, GaveWay, Never };
    Grow GrowLocked(std::unique_lock<std::mutex>& lock, const Grant& grant, uint64_t extra);
    bool FitsLocked(uint64_t total, uint64_t extra) const;
    void Release(const Grant& grant);

    struct Growing {
        uint64_t total; // what the grant would hold
        uint64_t extra;
    };

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_capacity;
    uint64_t m_ceiling;
    uint64_t m_inUse = 0;
    int m_holders = 0;
    uint64_t m_nextTicket = 0;             // the ticket of the next request
    uint64_t m_serving = 0;                // the ticket that may be granted next
    std::map<uint64_t, Growing> m_growing; // holders waiting to grow, by ticket
    std::function<bool()> m_growGivesWay;
};

// The budget's share of the memory a process may use: a quarter of the least
// of its physical memory, its address-space limit and its control group's
// limit (nothing: no limit). At least 1 GiB of physical memory; a limit set on
// the process is kept to, for it also carries the libraries, the stacks and
// the allocator's arenas.
uint64_t DecodeCapacity(uint64_t physical, std::optional<uint64_t> addressSpace,
                        std::optional<uint64_t> controlGroup);

// What one run of a work under a grant came to.
enum class Attempt {
    Done,
    Failed, // and would fail again
    // A request was refused for the sake of older decodes and the work left
    // nothing behind: it is worth running again.
    GaveWay,
};

// For a work that writes nothing: `ok`, unless a request under the grant gave
// way, for what was read then may lack what was refused.
Attempt ReadAttempt(bool ok);

// Runs `work` (returning an Attempt) holding a grant of `estimate` bytes, with
// the kit's images on this thread checked against it. Only an attempt that
// says it gave way runs again, with what it needed; one that was done or
// failed never does, whatever its grant saw. True when it was done.
template <class Work> bool RunWithinBudget(DecodeBudget& budget, uint64_t estimate, Work&& work)
{
    for (uint64_t bytes = estimate;;) {
        DecodeBudget::Grant grant = budget.Acquire(bytes);
        Attempt attempt;
        {
            const ScopedFrameAllowance charged(grant);
            attempt = work();
        }
        // Each run again asks for more than the one before, and beyond the
        // capacity it runs alone, where it never gives way.
        if (attempt != Attempt::GaveWay || !grant.GaveWay() || grant.Needed() <= bytes)
            return attempt == Attempt::Done;
        bytes = grant.Needed();
    }
}

// The pages of a file its conversion reads: the first, or every one, one
// after another (the largest counts).
enum class PagesRead { First, Every };

// The bytes that loading the file as `format` (as CxImage::Load takes it) is
// expected to take, from its header; `unknown` when the header gives no
// figure. 0 for a file that cannot be read as a regular file (it will not
// decode either).
uint64_t EstimateDecodeBytes(const QString& path, uint32_t format, uint64_t unknown,
                             PagesRead pages = PagesRead::First);

#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <QString>

// The bytes of decoded images in flight, shared by every thread of the process
// that decodes whole files (batch workers, thumbnail readers). A decode waits
// until its image fits beside the others; one larger than the whole budget
// waits until no other decode holds any, then runs alone. Requests are served
// in the order they came, so a large one is not passed over for ever.
class DecodeBudget {
public:
    // What one decode holds; given back when it goes.
    class Grant {
    public:
        Grant() = default;
        Grant(Grant&& other) noexcept;
        Grant& operator=(Grant&& other) noexcept;
        ~Grant();
        Grant(const Grant&) = delete;
        Grant& operator=(const Grant&) = delete;
        uint64_t bytes() const { return m_bytes; }

    private:
        friend class DecodeBudget;
        Grant(DecodeBudget* budget, uint64_t bytes) : m_budget(budget), m_bytes(bytes) {}
        DecodeBudget* m_budget = nullptr;
        uint64_t m_bytes = 0;
    };

    explicit DecodeBudget(uint64_t capacity);
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // The process-wide budget, DefaultCapacity() large; never destroyed, so a
    // reader still decoding while the process ends cannot outlive it.
    static DecodeBudget& Process();
    // A quarter of the physical memory, at least 1 GiB.
    static uint64_t DefaultCapacity();

    // Blocks until `bytes` fit (or, beyond the capacity, until nothing else is held).
    Grant Acquire(uint64_t bytes);

    void SetCapacity(uint64_t capacity); // tests and benchmarks
    uint64_t Capacity() const;
    uint64_t InUse() const;
    int Waiting() const; // requests not yet granted

private:
    void Release(uint64_t bytes);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_capacity;
    uint64_t m_inUse = 0;
    int m_holders = 0;
    uint64_t m_nextTicket = 0; // the ticket of the next request
    uint64_t m_serving = 0;    // the ticket that may be granted next
};

// The pages of a file its decode keeps at once.
enum class PagesHeld { First, Every };

// The bytes that loading the file as `format` (as CxImage::Load takes it) is
// expected to take, from its header; `unknown` when the header gives no
// figure. 0 for a file that cannot be read as a regular file (it will not
// decode either).
uint64_t EstimateDecodeBytes(const QString& path, uint32_t format, uint64_t unknown,
                             PagesHeld pages = PagesHeld::First);

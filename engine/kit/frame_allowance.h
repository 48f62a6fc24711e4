#pragma once

#include <cstdint>
#include <memory>

// What the images a thread makes may hold. Every pixel and alpha buffer the
// kit allocates asks the allowance installed on its thread first and is not
// made when refused, so the image operation fails as it would without memory.
// Nothing installed: no limit.
class FrameAllowance {
public:
    virtual ~FrameAllowance() = default;
    // True when `bytes` more may be held; may block until they can be.
    virtual bool Reserve(uint64_t bytes) = 0;
    // Bytes reserved before are no longer held.
    virtual void Return(uint64_t bytes) = 0;
    // True once a request was refused to let others go first: what was made
    // under the allowance is not what was asked, and nothing of it is kept.
    virtual bool GaveWay() const { return false; }
};

class FrameCharges;

// Installs an allowance for the calling thread while it lives (scopes nest; the
// innermost counts). A buffer made under it gives its bytes back when freed,
// on any thread; one freed after the scope has ended gives back nothing.
class ScopedFrameAllowance {
public:
    explicit ScopedFrameAllowance(FrameAllowance& allowance);
    ~ScopedFrameAllowance();
    ScopedFrameAllowance(const ScopedFrameAllowance&) = delete;
    ScopedFrameAllowance& operator=(const ScopedFrameAllowance&) = delete;

private:
    std::shared_ptr<FrameCharges> m_charges;
    std::shared_ptr<FrameCharges>* m_outer;
};

// For the kit's allocator: takes `bytes` from the allowance installed on this
// thread and names the charges to give them back to (null with no allowance);
// false when refused.
bool ReserveFrameBytes(uint64_t bytes, std::shared_ptr<FrameCharges>* charges);
// Whether the allowance installed on this thread gave way (false: none installed).
bool FrameAllowanceGaveWay();
// How many requests for frame or library memory this thread was refused, by its
// allowance or by the system. A step that compares it before and after tells a
// file that could not be read from one that had no memory.
uint64_t FrameRefusals();
// For the kit's allocator: the system had no memory for a request it allowed.
void CountFrameRefusal();
void ReturnFrameBytes(FrameCharges& charges, uint64_t bytes);

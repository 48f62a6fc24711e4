#include "engine/kit/frame_allowance.h"

#include <mutex>

// The link between a scope's allowance and the buffers made under it, which
// may outlive the scope and be freed on another thread.
class FrameCharges {
public:
    explicit FrameCharges(FrameAllowance& allowance) : m_allowance(&allowance) {}

    // Only on the scope's own thread while it lives, so the allowance is there.
    bool Reserve(uint64_t bytes) { return m_allowance->Reserve(bytes); }
    bool GaveWay() const { return m_allowance->GaveWay(); }

    void Return(uint64_t bytes)
    {
        std::lock_guard lock(m_lock);
        if (m_allowance)
            m_allowance->Return(bytes);
    }

    void Close()
    {
        std::lock_guard lock(m_lock);
        m_allowance = nullptr;
    }

private:
    std::mutex m_lock;
    FrameAllowance* m_allowance;
};

namespace {

thread_local std::shared_ptr<FrameCharges>* t_current = nullptr;
thread_local uint64_t t_refusals = 0;

} // namespace

ScopedFrameAllowance::ScopedFrameAllowance(FrameAllowance& allowance)
    : m_charges(std::make_shared<FrameCharges>(allowance)), m_outer(t_current)
{
    t_current = &m_charges;
}

ScopedFrameAllowance::~ScopedFrameAllowance()
{
    t_current = m_outer;
    m_charges->Close();
}

bool ReserveFrameBytes(uint64_t bytes, std::shared_ptr<FrameCharges>* charges)
{
    charges->reset();
    if (!t_current)
        return true;
    if (!(*t_current)->Reserve(bytes)) {
        ++t_refusals;
        return false;
    }
    *charges = *t_current;
    return true;
}

bool FrameAllowanceGaveWay()
{
    return t_current && (*t_current)->GaveWay();
}

void ReturnFrameBytes(FrameCharges& charges, uint64_t bytes)
{
    charges.Return(bytes);
}

uint64_t FrameRefusals()
{
    return t_refusals;
}

void CountFrameRefusal()
{
    ++t_refusals;
}

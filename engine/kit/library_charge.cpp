#include "engine/kit/library_charge.h"

#include <algorithm>

LibraryCharge::~LibraryCharge()
{
    if (m_charges && m_taken > 0)
        ReturnFrameBytes(*m_charges, m_taken);
}

bool LibraryCharge::Take(uint64_t bytes)
{
    std::shared_ptr<FrameCharges> charges;
    if (!ReserveFrameBytes(bytes, &charges))
        return false;
    if (charges) {
        // One decode runs under one scope: its charges are the same each time.
        m_charges = std::move(charges);
        m_taken += bytes;
    }
    return true;
}

void LibraryCharge::Give(uint64_t bytes)
{
    bytes = std::min(bytes, m_taken);
    if (m_charges && bytes > 0) {
        ReturnFrameBytes(*m_charges, bytes);
        m_taken -= bytes;
    }
}

#pragma once

#include <cstdint>
#include <memory>

#include "engine/kit/frame_allowance.h"

// What a codec library allocates for one decode, charged to the allowance
// installed on the decoding thread as the kit's own frames are. What is not
// given back before is given back when the charge ends (after the library
// has freed its structures).
class LibraryCharge {
public:
    LibraryCharge() = default;
    ~LibraryCharge();
    LibraryCharge(const LibraryCharge&) = delete;
    LibraryCharge& operator=(const LibraryCharge&) = delete;

    // False when the allowance refuses; nothing is taken then.
    [[nodiscard]] bool Take(uint64_t bytes);
    // Bytes taken before that the library has freed.
    void Give(uint64_t bytes);
    uint64_t taken() const { return m_taken; }

private:
    std::shared_ptr<FrameCharges> m_charges;
    uint64_t m_taken = 0;
};

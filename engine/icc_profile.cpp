/*
 * Checks an ICC profile header against a channel count. The declared size (big-endian, first four
 * bytes) must cover the 128-byte header and 4-byte tag count and fit within wholeSize. The
 * signature at byte 36 must be "acsp", and the colour space at byte 16 decides the match.
 */
#include "engine/icc_profile.h"

#include <cstring>

namespace {

constexpr size_t kHeaderAndTagCount = 128 + 4;

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

bool IccProfileFits(const uint8_t* start, size_t startSize, size_t wholeSize, int components)
{
    if (!start || startSize < kHeaderAndTagCount || wholeSize < startSize)
        return false;
    const uint32_t declared = BigEndian32(start);
    if (declared < kHeaderAndTagCount || declared > wholeSize ||
        std::memcmp(start + 36, "acsp", 4) != 0)
        return false;
    const uint8_t* space = start + 16;
    switch (components) {
    case 3:
        return std::memcmp(space, "RGB ", 4) == 0;
    case 1:
        return std::memcmp(space, "GRAY", 4) == 0;
    default:
        return false;
    }
}

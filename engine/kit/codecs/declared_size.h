#pragma once

#include <cstddef>
#include <cstdint>

// A header can declare far more pixels than its file could ever hold; such a
// file is refused before the image is allocated, not after the allocation.

// The best ratios the compressions allow, decoded bytes per stored byte:
// deflate codes a 258-byte match in two bits at best; an LZW code of 9 bits
// or more yields at most 4096 bytes; PackBits makes 128 bytes of two.
inline constexpr uint64_t kDeflateBestRatio = 1032;
inline constexpr uint64_t kLzwBestRatio = 4096 * 8 / 9 + 1;
inline constexpr uint64_t kPackBitsBestRatio = 64;

// True when `fileBytes` bytes could hold `decodedBytes` at `bestRatio`:1.
inline bool CanHoldPixels(size_t fileBytes, uint64_t decodedBytes, uint64_t bestRatio)
{
    return decodedBytes / bestRatio <= fileBytes;
}

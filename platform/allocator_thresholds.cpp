#include "platform/allocator_thresholds.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void FixAllocatorThresholds()
{
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        // glibc's DEFAULT_MMAP_THRESHOLD_MAX on 64-bit systems, and the trim
        // threshold it pairs with it (twice): the most the adaptive scheme
        // would keep.
        constexpr int kMapThreshold = 32 << 20;
        mallopt(M_MMAP_THRESHOLD, kMapThreshold);
        mallopt(M_TRIM_THRESHOLD, 2 * kMapThreshold);
    });
#endif
}

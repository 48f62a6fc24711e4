#pragma once

// True in a build under AddressSanitizer, ThreadSanitizer or MemorySanitizer:
// their allocators keep freed memory aside and shadow the rest, and they
// reserve terabytes of address space up front, so neither the resident size
// nor an address-space cap means what it does in a plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

#pragma once

// Fixes the C library's allocator at the limits its own adaptive thresholds
// reach: blocks under 32 MiB come from the heap, and a heap keeps up to
// 64 MiB free at its top in place of handing it back to the system.
// Left adaptive, the thresholds follow the sizes of the last blocks freed, so
// whether a worker's per-file buffers stay mapped from one file to the next
// turns on chance relations between sizes: where they do not, every file
// faults them in afresh (at one fit size, five times the faults of a
// neighbouring one). Frames larger than 32 MiB still come from and go back to
// the system whole. Once per process; nothing where the allocator is not glibc's.
void FixAllocatorThresholds();

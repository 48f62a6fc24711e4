#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/allocator_thresholds.h"
#include "support/sanitized.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

long MinorFaults()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Buffers of one file's conversion, made, written and freed.
void OneFile(const size_t (&sizes)[3])
{
    void* blocks[3];
    for (int i = 0; i < 3; ++i) {
        blocks[i] = std::malloc(sizes[i]);
        if (!blocks[i])
            ::_exit(3);
        std::memset(blocks[i], i + 1, sizes[i]);
    }
    for (int i = 2; i >= 0; --i)
        std::free(blocks[i]);
}

} // namespace

// One block larger than the rest of a file's buffers, freed before the files
// (a first file's frame), left the buffers of every later file to be faulted
// in afresh: they sum to more than the allocator kept at its top.
TEST(AllocatorThresholds, BuffersOfLikeFilesAreNotFaultedInForEachFile)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's allocator takes no thresholds";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60);
        FixAllocatorThresholds();
        void* first = std::malloc(8 * kMiB);
        if (!first)
            ::_exit(3);
        std::memset(first, 1, 8 * kMiB);
        std::free(first);
        const size_t sizes[3] = {7 * kMiB, 7 * kMiB, 4 * kMiB};
        OneFile(sizes);
        const long before = MinorFaults();
        for (int file = 0; file < 8; ++file)
            OneFile(sizes);
        const long pages = long(18 * kMiB / size_t(::sysconf(_SC_PAGESIZE)));
        // Faulted afresh, each file would take one fault a page.
        ::_exit(MinorFaults() - before < pages / 4 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no memory, 4: the buffers were faulted in again";
}

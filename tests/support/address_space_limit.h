#pragma once

// Running code in a forked child whose address space is capped a little above
// what it already uses, so that a large allocation fails as on a small machine
// or under a memory limit; and a small PNG that needs much memory to decode.

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <QFile>
#include <QString>

#include "support/codec_test_util.h"
#include "support/sanitized.h"

// The sanitizers reserve terabytes of address space up front: a cap on it
// cannot be set for them.
inline constexpr bool kAddressSpaceCapWorks = !kSanitized;

// Bytes of address space the process holds now.
inline uint64_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return uint64_t(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Caps this process's address space at what it holds now and `headroom`
// more; false when it cannot. For a forked child only: the cap cannot be
// raised again.
inline bool CapAddressSpace(uint64_t headroom)
{
    const uint64_t inUse = AddressSpaceInUse();
    const rlimit limit{rlim_t(inUse + headroom), rlim_t(inUse + headroom)};
    return inUse != 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Takes every free block of the heap that holds `block` bytes, so that a
// larger allocation needs new address space and a cap set after it bites
// whatever the tests before left free. For a forked child: nothing is freed.
inline void TakeFreeHeap(size_t block = size_t(256) << 10)
{
    static std::vector<void*> taken;
    const uint64_t start = AddressSpaceInUse();
    for (int i = 0; i < (1 << 16) && AddressSpaceInUse() == start; ++i)
        taken.push_back(std::malloc(block));
}

// The child's status when an exception left `body`.
inline constexpr int kEscapedException = 99;

// Runs `body` in a forked child allowed `headroom` bytes of address space
// beyond what it holds at the start, for at most a minute. The child's exit
// status (body's answer, or kEscapedException), or 128 + the signal that ended it.
inline int RunWithAddressSpaceCap(uint64_t headroom, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        if (!CapAddressSpace(headroom))
            ::_exit(100);
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(kEscapedException); // as the program would have ended
        }
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A side x side RGBA PNG, fully transparent black: a few hundred kilobytes on
// disk, side * side * 4 bytes once decoded (and more while it is).
inline bool WriteFlatRgbaPng(const QString& path, uint32_t side)
{
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    std::vector<uint8_t> row(1 + size_t(side) * 4, 0); // filter byte, then the pixels
    std::vector<uint8_t> chunk(1 << 16);
    QByteArray idat;
    for (uint32_t y = 0; y < side; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<const char*>(chunk.data()),
                        qsizetype(chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const QByteArray ihdr = Be32Bytes(side) + Be32Bytes(side) + QByteArray("\x08\x06\0\0\0", 5);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
                      PngChunk("IDAT", idat) + PngChunk("IEND", {})) > 0;
}

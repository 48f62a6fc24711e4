/*
 * Reads files only when they are regular. OpenRegularFile checks the name with stat, opens it
 * non-blocking, checks the open descriptor again with fstat and then clears O_NONBLOCK.
 * ReadRegularFile sizes one buffer from that size and fills it with ReadFull.
 */
#include "platform/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_name.h"

UniqueFd OpenRegularFile(const QString& path, qint64* size)
{
    const QByteArray name = EncodeFileName(path);
    struct stat st {};
    // Looked at before the open, so that a device is never opened at all; the
    // descriptor's own status after it is the one that counts.
    if (name.isEmpty() || ::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    // O_NONBLOCK keeps the open from waiting should a FIFO replace the file after the stat;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.IsValid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {};
    if (size)
        *size = qint64(st.st_size);
    return fd;
}

qint64 ReadFull(int fd, char* data, qint64 max)
{
    qint64 done = 0;
    while (done < max) {
        const ssize_t n = ::read(fd, data + done, size_t(max - done));
        // A read cut short by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool ReadFullAt(int fd, uint64_t offset, uint8_t* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, data + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes before `size` is the end of the file, which fails the read rather than loop
        // for ever.
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes)
{
    qint64 size = 0;
    const UniqueFd fd = OpenRegularFile(path, &size);
    if (!fd.IsValid() || size > maxBytes)
        return std::nullopt;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // A shorter count means the file shrank after fstat; bytes added past `size` are never read.
    if (ReadFull(fd.Get(), bytes.data(), size) != size)
        return std::nullopt;
    return bytes;
}

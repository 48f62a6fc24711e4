/*
 * Opens by the path's encoded bytes with open(2), then gives QFile the descriptor, closing it when
 * QFile refuses.
 */
#include "platform/read_open.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/file_name.h"

bool OpenForReading(QFile& file, const QString& path)
{
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

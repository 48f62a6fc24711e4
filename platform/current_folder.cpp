/*
 * Asks getcwd with a growing buffer and decodes the bytes through DecodeFileName.
 */
#include "platform/current_folder.h"

#include <cerrno>
#include <unistd.h>

#include <QByteArray>

#include "platform/file_name.h"

QString CurrentFolder()
{
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(buffer.data(), size_t(buffer.size())))
            return DecodeFileName(QByteArrayView(buffer.constData()));
        // Only ERANGE grows the buffer, doubling from 256 until past 1 MiB. Other errors, or the
        // cap, give empty.
        if (errno != ERANGE || buffer.size() > (1 << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

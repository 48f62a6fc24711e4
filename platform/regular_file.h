#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

#include "platform/unique_fd.h"

// A user's file is read only when it is a regular file, links followed. A
// FIFO, socket or device (or a link to one) is refused without waiting: a FIFO
// opened for reading would block until some writer came, a device could be
// read for ever, and opening either may do more than read.

// The file open for reading, or an invalid descriptor when it is missing,
// unreadable or not a regular file. `size`, when given, gets its size.
UniqueFd OpenRegularFile(const QString& path, qint64* size = nullptr);

// Reads up to `max` bytes, fewer only at the end of the file; -1 on an error.
qint64 ReadFull(int fd, char* data, qint64 max);

// Reads `size` bytes at `offset` whole; false at the end of the file or on an
// error (a file cut short meanwhile fails the read, not the process).
bool ReadFullAt(int fd, uint64_t offset, uint8_t* data, size_t size);

// The regular file's bytes up to the size it had when opened; nothing when it
// cannot be opened as above, holds more than `maxBytes` or was cut short.
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes);

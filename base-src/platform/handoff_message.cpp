/*
 * Converts a path to and from the little-endian UTF-16 bytes of a hand-off message.
 */
#include "platform/handoff_message.h"

#include "platform/handoff_channel.h"

QByteArray EncodeHandoffMessage(QStringView path)
{
    QByteArray bytes;
    bytes.reserve(path.size() * 2);
    for (QChar c : path) {
        const char16_t u = c.unicode();
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return bytes;
}

QString DecodeHandoffMessage(const QByteArray& message)
{
    // Halving drops an odd trailing byte, so 7 bytes give 3 units; bytes beyond kHandoffMaxBytes
    // are ignored.
    const qsizetype units = std::min<qsizetype>(message.size(), kHandoffMaxBytes) / 2;
    QString path;
    path.reserve(units);
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = char16_t(uint8_t(message[2 * i]) | (uint8_t(message[2 * i + 1]) << 8));
        if (u == 0)
            break;
        path.append(QChar(u));
    }
    return path;
}

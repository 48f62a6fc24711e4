#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// Language files as the tests write them: UTF-16 little-endian, by default with a byte-order
// mark. Text is given as it should stand in the file, line ends included.
inline QByteArray LanBytes(const QString& text, bool bom = true)
{
    QByteArray bytes;
    if (bom)
        bytes.append("\xFF\xFE", 2);
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

inline bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

inline bool WriteLan(const QString& folder, const QString& baseName, const QString& text)
{
    return WriteFileBytes(QDir(folder).filePath(baseName + QLatin1String(".lan")), LanBytes(text));
}

inline QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#include <ostream>

// Readable QStrings in assertion messages, control characters escaped.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"';
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            *os << "\\r";
        else if (u == u'\n')
            *os << "\\n";
        else if (u == u'\t')
            *os << "\\t";
        else if (u < 0x20)
            *os << "\\x" << std::hex << int(u) << std::dec;
        else
            *os << QString(c).toStdString();
    }
    *os << '"';
}

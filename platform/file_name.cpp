#include "platform/file_name.h"

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscape(char16_t u)
{
    return u >= 0xDC80 && u <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at p (1..4), or 0 when it is none:
// overlong forms, encoded surrogates and code points past U+10FFFF are invalid.
int ValidSequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    int n;
    char32_t min;
    char32_t cp;
    if ((b & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = b & 0x07;
    } else {
        return 0;
    }
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    QString name;
    name.reserve(bytes.size());
    const auto* run = p; // start of the valid bytes not yet appended
    while (p < end) {
        const int n = ValidSequenceLength(p, end);
        if (n > 0) {
            p += n;
            continue;
        }
        name += QString::fromUtf8(reinterpret_cast<const char*>(run), p - run);
        name += QChar(char16_t(kEscapeBase + *p));
        run = ++p;
    }
    name += QString::fromUtf8(reinterpret_cast<const char*>(run), end - run);
    return name;
}

QByteArray EncodeFileName(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype run = 0; // start of the units not yet appended
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (!QChar::isSurrogate(u))
            continue;
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        bytes += name.sliced(run, i - run).toUtf8();
        // A lone surrogate that is no escape has no bytes; it stands as U+FFFD.
        bytes += IsEscape(u) ? QByteArray(1, char(u - kEscapeBase)) : QByteArray("\xEF\xBF\xBD");
        run = i + 1;
    }
    bytes += name.sliced(run).toUtf8();
    return bytes;
}

#include "platform/uri_list.h"

#include <unistd.h>

#include <QByteArray>

#include "platform/file_name.h"
#include "platform/hex_digit.h"

namespace {

// "%41" -> "A"; a "%" not followed by two hex digits stays as it is.
QByteArray PercentDecoded(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            bytes += char(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

bool IsLocalHost(QByteArrayView host)
{
    if (host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 &&
           host.compare(QByteArrayView(name), Qt::CaseInsensitive) == 0;
}

} // namespace

QStringList LocalFilesFromUriList(QByteArrayView list)
{
    QStringList files;
    for (QByteArrayView line : QByteArray(list.data(), list.size()).split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.front() == '#')
            continue;
        if (line.size() < 5 || !line.first(5).toByteArray().toLower().startsWith("file:"))
            continue;
        QByteArrayView rest = line.sliced(5);
        if (rest.startsWith("//")) {
            rest = rest.sliced(2);
            const qsizetype slash = rest.indexOf('/');
            if (slash < 0 || !IsLocalHost(rest.first(slash)))
                continue;
            rest = rest.sliced(slash);
        }
        // A query or fragment is no part of the name ("#" and "?" in a name come encoded).
        if (const qsizetype end = rest.indexOf('?'); end >= 0)
            rest = rest.first(end);
        if (const qsizetype end = rest.indexOf('#'); end >= 0)
            rest = rest.first(end);
        if (!rest.startsWith('/'))
            continue;
        // A separator or a zero byte that an escape makes is no part of any
        // name: "a%2Fb.jpg" is the file "a/b.jpg", which no folder can hold,
        // never "b.jpg" in the folder "a". A raw "/" is never part of an escape.
        const QByteArray path = PercentDecoded(rest);
        if (path.count('/') != rest.count('/') || path.contains('\0'))
            continue;
        files << DecodeFileName(path);
    }
    return files;
}

/*
 * Reads and edits QSettings-style INI text without rebuilding it. SplitLines cuts the bytes into
 * lines with body and end offsets, Parse classifies one line as a section header, a key line or
 * anything else, and Scan walks the lines once to find the last general-section line setting the
 * key and the line a new key should follow. FindIniValue and SetIniValue both start from Scan and
 * copy the untouched byte ranges around the one line they read or replace. DecodeIniString and
 * EncodeIniString convert between a value's escaped text and a string, apart from any line
 * scanning.
 */
#include "platform/ini_text.h"

#include <vector>

#include "platform/file_name.h"
#include "platform/hex_digit.h"

namespace {

struct Line {
    qsizetype begin = 0;
    qsizetype bodyEnd = 0; // before the line end ("\n" or "\r\n")
    qsizetype end = 0;     // after it
};

// A last line without "\n" still counts, an empty file gives no lines, and a trailing "\n" adds no
// empty line. Only a "\r" right before the "\n" or at the file's end leaves the body, so "a\r\n"
// has body "a" and its end after the "\n".
std::vector<Line> SplitLines(QByteArrayView file)
{
    std::vector<Line> lines;
    qsizetype at = 0;
    while (at < file.size()) {
        const qsizetype newline = file.indexOf('\n', at);
        Line line;
        line.begin = at;
        line.end = newline < 0 ? file.size() : newline + 1;
        line.bodyEnd = newline < 0 ? file.size() : newline;
        if (line.bodyEnd > line.begin && file[line.bodyEnd - 1] == '\r')
            --line.bodyEnd;
        lines.push_back(line);
        at = line.end;
    }
    return lines;
}

// A key or section name as QSettings reads it: "%XX" and "%UXXXX" are
// characters, a backslash is a slash.
QString UnescapeKey(QByteArrayView key)
{
    // Each byte other than "%" or "\" becomes the character of the same number (Latin-1), not a
    // decoded UTF-8 sequence.
    QString result;
    for (qsizetype i = 0; i < key.size();) {
        const char c = key[i];
        if (c == '\\') {
            result += u'/';
            ++i;
            continue;
        }
        // A "%" that is the key's last byte is kept as it is.
        if (c != '%' || i == key.size() - 1) {
            result += QChar(uchar(c));
            ++i;
            continue;
        }
        // "%41" reads two digits into U+0041 "A", and "%U0041" reads four into the same character;
        // scanning then resumes after the digits. When the digits run past the key or one is not
        // hex, only "%" is emitted and the following bytes are read as ordinary characters.
        const bool wide = key[i + 1] == 'U';
        const qsizetype first = i + (wide ? 2 : 1);
        const qsizetype digits = wide ? 4 : 2;
        char16_t value = 0;
        bool ok = first + digits <= key.size();
        for (qsizetype d = 0; ok && d < digits; ++d) {
            const int v = HexDigitValue(key[first + d]);
            ok = v >= 0;
            // std::max keeps the arithmetic defined on a bad digit; the value is discarded anyway
            // because ok is now false.
            value = char16_t(value * 16 + std::max(v, 0));
        }
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(value);
        i = first + digits;
    }
    return result;
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    bool general = false; // a section: the general one
    QString key;          // a key line: its key
    // Offset in the whole file, not in the line, of the byte after the first "=".
    qsizetype valueBegin = 0;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A comment starts with ";" or "#" after blanks. A section name is the trimmed, unescaped text
// between "[" and the first "]", compared case-insensitively, so "[ general ]" and "[%47eneral]"
// both count; anything after "]" is ignored. A line without "=" or with an empty key is Other.
ParsedLine Parse(QByteArrayView file, const Line& line)
{
    ParsedLine parsed;
    const QByteArrayView body = file.sliced(line.begin, line.bodyEnd - line.begin);
    const QByteArrayView text = body.trimmed();
    if (text.isEmpty() || text[0] == ';' || text[0] == '#')
        return parsed;
    if (text[0] == '[') {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            return parsed;
        parsed.kind = LineKind::Section;
        parsed.general = UnescapeKey(text.sliced(1, close - 1).trimmed())
                             .compare(u"general", Qt::CaseInsensitive) == 0;
        return parsed;
    }
    // Searched in the untrimmed body so that equals is an offset from line.begin; the key is
    // whatever precedes the first "=", so a value may itself contain "=".
    const qsizetype equals = body.indexOf('=');
    if (equals < 0)
        return parsed;
    const QByteArrayView key = body.first(equals).trimmed();
    if (key.isEmpty())
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.key = UnescapeKey(key);
    parsed.valueBegin = line.begin + equals + 1;
    return parsed;
}

// Where the general section's lines are, and the last line that sets `key`.
struct Layout {
    std::vector<Line> lines;
    // Index into lines, -1 when no general line sets the key.
    int keyLine = -1;
    // The line a new key goes below: the last non-blank one of the last
    // [General] section, or, when there is none, of the lines before any section.
    int lastOfGeneral = -1;
};

// Lines before any header count as general, as do lines under every header that reads as general;
// a non-general header stops that until the next general one. A general header itself becomes the
// anchor, so under an empty "[General]" the new key goes right below it. Blank lines never become
// the anchor, but comments do, so a new key lands before the blank lines that separate sections.
// Keys compare exactly after unescaping.
Layout Scan(QByteArrayView file, QStringView key)
{
    Layout layout;
    layout.lines = SplitLines(file);
    bool inPrefix = true; // before any section: these lines belong to the general one
    bool inGeneral = true;
    int lastOfPrefix = -1, lastOfSection = -1;
    for (int i = 0; i < int(layout.lines.size()); ++i) {
        const Line& line = layout.lines[size_t(i)];
        const ParsedLine parsed = Parse(file, line);
        if (parsed.kind == LineKind::Section) {
            inPrefix = false;
            inGeneral = parsed.general;
            if (inGeneral)
                lastOfSection = i;
            continue;
        }
        const bool blank = file.sliced(line.begin, line.bodyEnd - line.begin).trimmed().isEmpty();
        if (!blank && inPrefix)
            lastOfPrefix = i;
        else if (!blank && inGeneral)
            lastOfSection = i;
        if (inGeneral && parsed.kind == LineKind::Key && parsed.key == key)
            layout.keyLine = i;
    }
    // lastOfSection is overwritten by each later general section, so the last one wins. Example:
    // "a=1\n\n[General]\nb=2\n\n[x]\n" gives lastOfPrefix 0 and lastOfSection 3, so lastOfGeneral
    // is 3.
    layout.lastOfGeneral = lastOfSection >= 0 ? lastOfSection : lastOfPrefix;
    return layout;
}

} // namespace

std::optional<QByteArray> FindIniValue(QByteArrayView file, QStringView key)
{
    const Layout layout = Scan(file, key);
    if (layout.keyLine < 0)
        return std::nullopt;
    const Line& line = layout.lines[size_t(layout.keyLine)];
    // Parsed again only to recover the value offset. For the line "k = v \r\n" the value is " v ":
    // blanks and quotes stay, the line end does not.
    const ParsedLine parsed = Parse(file, line);
    return file.sliced(parsed.valueBegin, line.bodyEnd - parsed.valueBegin).toByteArray();
}

QByteArray SetIniValue(QByteArrayView file, QStringView key, QByteArrayView valueText)
{
    const Layout layout = Scan(file, key);
    // The key goes out as plain UTF-8, with no "=" padding.
    const QByteArray entry = key.toUtf8() + '=' + valueText.toByteArray();
    QByteArray result;
    // Only the body bytes between line.begin and bodyEnd are swapped, so the old line end stays
    // and "k = old" becomes "k=new".
    if (layout.keyLine >= 0) {
        const Line& line = layout.lines[size_t(layout.keyLine)];
        result.append(file.first(line.begin));
        result.append(entry);
        result.append(file.sliced(line.bodyEnd));
        return result;
    }
    // No general header and no non-blank line before the sections. An empty file becomes
    // "[General]\nk=v\n", and "[x]\ny=1\n" becomes "[General]\nk=v\n\n[x]\ny=1\n"; a file of blank
    // lines gets no separating line.
    if (layout.lastOfGeneral < 0) {
        // No general section and nothing before the sections: one at the start.
        result.append("[General]\n" + entry + '\n');
        if (!file.trimmed().isEmpty())
            result.append('\n');
        result.append(file);
        return result;
    }
    const Line& after = layout.lines[size_t(layout.lastOfGeneral)];
    // Reusing the anchor's own line end keeps a "\r\n" file consistent. For "a=1" with no line
    // end, key k and value v give "a=1\nk=v\n".
    const QByteArrayView ending = file.sliced(after.bodyEnd, after.end - after.bodyEnd);
    result.append(file.first(after.end));
    if (ending.isEmpty()) // the file's last line, without a line end
        result.append('\n');
    result.append(entry);
    result.append(ending.isEmpty() ? QByteArrayView("\n") : ending);
    result.append(file.sliced(after.end));
    return result;
}

std::optional<QString> DecodeIniString(QByteArrayView text)
{
    static constexpr char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'},  {'f', '\f'}, {'n', '\n'},
                                           {'r', '\r'}, {'t', '\t'},  {'v', '\v'}, {'"', '"'},
                                           {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QString s;
    // One pass: escapes, quote toggles and runs of other bytes each append to s, and keep marks
    // how much of s must survive the final trimming of trailing blanks.
    qsizetype i = 0;
    bool inQuotes = false;
    bool quoted = false;
    const auto skipBlanks = [&] {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
    };
    skipBlanks();
    // Blanks up to here are kept: they came from escapes or quotes.
    qsizetype keep = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            if (++i >= text.size())
                break;
            // An unknown escape such as "\q" drops both bytes, and a backslash at the very end is
            // dropped.
            const char e = text[i++];
            bool simple = false;
            for (const auto& escape : kEscapes) {
                if (e == escape[0]) {
                    s += QChar(escape[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple) {
                // "\x" needs one hex digit to count, else nothing is appended. Digits are read
                // without a count limit and wrap into 16 bits; "\x41" and "\101" both give "A".
                const bool hex = e == 'x' && i < text.size() && HexDigitValue(text[i]) >= 0;
                const bool octal = e >= '0' && e <= '7';
                if (hex || octal) {
                    const int base = hex ? 16 : 8;
                    char16_t value = hex ? 0 : char16_t(e - '0');
                    for (; i < text.size(); ++i) {
                        const int d = HexDigitValue(text[i]);
                        if (d < 0 || d >= base)
                            break;
                        value = char16_t(value * base + d);
                    }
                    s += QChar(value);
                }
            }
            // Blanks produced by an escape, e.g. "\x20", are never trimmed.
            keep = s.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // After a closing quote the blanks that follow are skipped, so "\"a\"  b" decodes to
            // "ab".
            if (!inQuotes) {
                skipBlanks();
                keep = s.size();
            }
        } else if (c == ',' && !inQuotes) {
            return std::nullopt; // a list
        } else {
            // Inside quotes a comma falls through to here and starts its own run, so it is kept.
            qsizetype j = i + 1;
            while (j < text.size() && text[j] != '\\' && text[j] != '"' && text[j] != ',')
                ++j;
            s += DecodeFileName(text.sliced(i, j - i));
            i = j;
        }
    }
    // Only an unquoted value is trimmed, and never below keep: "a " gives "a", while the text
    // "a\t" followed by a blank keeps its tab.
    if (!quoted) {
        while (s.size() > keep && (s.back() == u' ' || s.back() == u'\t'))
            s.chop(1);
    }

    // These checks run on the decoded string, so quoting does not hide them. "@String(x)" gives
    // "x", "@@x" gives "@x", "@Invalid()" and the other typed forms give nullopt, and any other
    // "@" text such as "@foo" is returned unchanged.
    if (s.startsWith(u'@')) {
        if (s.endsWith(u')')) {
            if (s.startsWith(u"@String("))
                return s.sliced(8).chopped(1);
            for (const char16_t* other :
                 {u"@ByteArray(", u"@Variant(", u"@DateTime(", u"@Rect(", u"@Size(", u"@Point("}) {
                if (s.startsWith(QStringView(other)))
                    return std::nullopt;
            }
            if (s == u"@Invalid()")
                return std::nullopt;
        }
        if (s.startsWith(u"@@"))
            return s.sliced(1);
    }
    return s;
}

QByteArray EncodeIniString(QStringView value)
{
    // A leading "@" would announce a value of another kind.
    const QString s = value.startsWith(u'@') ? u'@' + value.toString() : value.toString();
    QByteArray out;
    bool needsQuotes = false;
    // The flag chains: "\0" followed by "12" is written "\0\x31\x32", since each escaped digit
    // sets it again.
    bool escapeNextHexDigit = false; // a "\x" or "\0" escape would swallow it
    const auto hexEscape = [&](char16_t c) {
        // Lowercase hex with no padding: U+001F gives "\x1f" and U+DC80 gives "\xdc80".
        out += "\\x" + QByteArray::number(uint(c), 16);
        escapeNextHexDigit = true;
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        if (escapeNextHexDigit && c < 0x80 && HexDigitValue(char(c)) >= 0) {
            hexEscape(c);
            continue;
        }
        escapeNextHexDigit = false;
        switch (c) {
        case u'\0':
            out += "\\0";
            escapeNextHexDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1F) {
                hexEscape(c);
            } else if (QChar::isHighSurrogate(c) && i + 1 < s.size() &&
                       QChar::isLowSurrogate(s[i + 1].unicode())) {
                out += s.sliced(i, 2).toUtf8();
                ++i;
            } else if (QChar::isSurrogate(c)) {
                hexEscape(c);
            } else {
                out += QStringView(s).sliced(i, 1).toUtf8();
            }
        }
    }
    // Tabs never appear raw here, so only a space at either end would be trimmed away; the quotes
    // also keep ";", "," and "=" from being read as a comment, list or key separator.
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

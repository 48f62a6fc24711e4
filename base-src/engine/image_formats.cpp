/*
 * Maps file names and format-entry text to format ids through a fixed table of three-letter
 * extensions. FormatFromExtension does the lookup. SelectedOutputFormat and OutputExtension read a
 * format entry's text through it and fall back to the path's or the source's own format when the
 * entry names none. GetSelectedOutputFormat takes that text from the host.
 */
#include "engine/image_formats.h"

#include <array>

#include "engine/conversion_host.h"

namespace {

struct ExtensionEntry {
    // Three letters plus the terminator; only the first three are compared.
    char16_t ext[4];
    int32_t id;
};

// Compared in this order; no two entries are equal.
constexpr std::array<ExtensionEntry, 42> kExtensions{{
    {u"bmp", 1},  {u"jpg", 3},  {u"jpe", 3},  {u"jfi", 3},  {u"gif", 2},  {u"png", 4},
    {u"ico", 5},  {u"cur", 5},  {u"tif", 6},  {u"tga", 7},  {u"pcx", 8},  {u"wbm", 9},
    {u"wmf", 10}, {u"emf", 10}, {u"jp2", 11}, {u"j2k", 11}, {u"jpc", 12}, {u"j2c", 12},
    {u"pgx", 13}, {u"ras", 15}, {u"pnm", 14}, {u"pgm", 14}, {u"ppm", 14}, {u"mng", 17},
    {u"jng", 17}, {u"ska", 18}, {u"nef", 19}, {u"crw", 19}, {u"cr2", 19}, {u"dng", 19},
    {u"arw", 19}, {u"erf", 19}, {u"3fr", 19}, {u"dcr", 19}, {u"raw", 19}, {u"x3f", 19},
    {u"mef", 19}, {u"raf", 19}, {u"mrw", 19}, {u"pef", 19}, {u"sr2", 19}, {u"orf", 19},
}};

char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

} // namespace

int32_t FormatFromExtension(const QString& text)
{
    const qsizetype dot = text.lastIndexOf(u'.');
    if (dot < 0)
        return 0;
    // Only the letters A to Z are folded: a non-ASCII character never matches.
    const QStringView piece = QStringView(text).mid(dot + 1, 3);
    // An extension under three characters never matches, so "a.gz" gives 0; a longer one is cut to
    // three, so "a.jpeg" reads "jpe" and gives 3.
    if (piece.size() < 3)
        return 0;
    for (const ExtensionEntry& entry : kExtensions) {
        if (AsciiLower(piece[0].unicode()) == entry.ext[0] &&
            AsciiLower(piece[1].unicode()) == entry.ext[1] &&
            AsciiLower(piece[2].unicode()) == entry.ext[2])
            return entry.id;
    }
    return 0;
}

int32_t SelectedOutputFormat(const QString& formatText, const QString& path)
{
    // The prefixed dot makes the entry's first three characters the extension: "PNG..." gives 4,
    // while "Use..." matches nothing and the path decides.
    const int32_t id = FormatFromExtension(u'.' + formatText.left(3));
    return id != 0 ? id : FormatFromExtension(path);
}

int32_t GetSelectedOutputFormat(ConversionHost& host, const QString& path)
{
    return SelectedOutputFormat(host.formatText(), path);
}

QString OutputExtension(const QString& formatText, const QString& sourceExtension)
{
    if (FormatFromExtension(formatText) == 0)
        return sourceExtension;
    return formatText.mid(formatText.indexOf(u'.'), 4);
}

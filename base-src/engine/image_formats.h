#pragma once

#include <cstdint>

#include <QString>

class ConversionHost;

// The format id of a file name, a path or any text: the (at most) three
// characters after its last ".", compared without case against the extension
// table. 0 when no supported format applies.
int32_t FormatFromExtension(const QString& text);

// The output format id that a format entry's text selects: the entry's first
// three characters read as an extension, or, for the entry that names no format
// ("Use the original format"), the format of `path` itself.
int32_t SelectedOutputFormat(const QString& formatText, const QString& path);

// The same with the format entry read from the host's dialog.
int32_t GetSelectedOutputFormat(ConversionHost& host, const QString& path);

// The output extension (with its dot) that a format entry yields: the four
// characters from the entry's first "." when its last "." names a known format,
// else the source's own extension as it stands.
QString OutputExtension(const QString& formatText, const QString& sourceExtension);

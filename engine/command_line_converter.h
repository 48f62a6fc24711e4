#pragma once

#include <cstdint>
#include <vector>

#include <QString>

class CommandLineOptions;

// Exit statuses of the converter.
enum ConverterStatus : int {
    kConverterWritten = 0,    // the output file was written
    kConverterLoadFailed = 1, // the source could not be loaded: nothing written
    kConverterSaveFailed = 2, // no destination, or the output could not be written: nothing
                              // written, nothing replaced
    kConverterTooLarge = 3,   // the result could not be made at the size asked for (beyond the
                              // kit's limits, or no memory, its save's included): nothing written
};

// Converts the one file named by -in into the folder named by -out, as the
// other switches say. Returns the process exit status: 0 when the output file
// was written, non-zero when the source could not be loaded, the result could
// not be made at the size asked for, or the save failed.
[[nodiscard]] int RunCommandLineConverter(const CommandLineOptions& cmdLine);

// The output path: the -out folder (quotes stripped) with a separator, the
// source's name, and the extension of the -outformat name (its first three
// letters as typed, the name taken up to its first dot) or, when that names no
// known format, the source's own extension. Empty when the -out folder is empty
// (missing, "" or blanks): there is no destination.
QString BuildCommandLineOutputPath(const QString& source, const QString& outArgument,
                                   const QString& outFormatArgument);
QString BuildCommandLineOutputPath(const CommandLineOptions& cmdLine, const QString& source);

// Without one leading and then one trailing double quote, white space trimmed.
QString StripQuotes(QString text);

// Pairs of hexadecimal digits to bytes; an odd last character is ignored. A
// character that is no hexadecimal digit counts as 0.
std::vector<uint8_t> HexToBytes(const QString& text);

// An integer read as the C runtime's _wtoi reads it: leading white space (tab,
// line feed, vertical tab, form feed, carriage return, blank), an optional sign,
// then decimal digits up to the first other character; no digits give 0; a
// value beyond the 32-bit range gives INT32_MAX or INT32_MIN.
int32_t WToI(const QString& text);

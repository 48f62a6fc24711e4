#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The text of an INI file in the form QSettings writes: a "[General]" section
// (or lines before any section) holding "key=value" lines, values escaped as
// QSettings escapes them. Every function takes the file as bytes and touches
// only the lines of the key it is asked about: a line it cannot read (a
// comment, garbage, another section) is kept as it is.

// The value text of `key` in the general section, as the file holds it: the
// last line that sets it. nullopt when no line does.
std::optional<QByteArray> FindIniValue(QByteArrayView file, QStringView key);

// The file with `key` set to `valueText` in the general section: the last line
// that sets it gets the new value, or a new line joins the section (a new
// "[General]" at the start when there is none). Every other byte stays.
QByteArray SetIniValue(QByteArrayView file, QStringView key, QByteArrayView valueText);

// A value text read as a string the way QSettings reads one ("@@x" is "@x",
// "@String(x)" is "x"). nullopt for a list (a comma outside quotes) or a value
// of another kind ("@ByteArray(...)", "@Variant(...)", ...). Bytes that are not
// UTF-8 become U+DC80 + byte, as file names do.
std::optional<QString> DecodeIniString(QByteArrayView valueText);

// A string as a value text that QSettings reads back as the same string, and
// DecodeIniString too; a lone surrogate (a file name's byte that is not UTF-8)
// is written as a "\x" escape, which both read back unchanged.
QByteArray EncodeIniString(QStringView value);

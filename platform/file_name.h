#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names are bytes, and most of them are UTF-8. A byte that is not part of
// valid UTF-8 becomes the lone surrogate U+DC80 + byte and goes back to the
// same byte, so every name the file system holds survives a trip through
// QString. Qt's own QFile::encodeName/decodeName would turn such bytes into
// U+FFFD and name another file, or none.
QString DecodeFileName(QByteArrayView bytes);
QByteArray EncodeFileName(QStringView name);

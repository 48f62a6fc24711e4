#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The hand-off message: one path as UTF-16 little-endian code units, without a
// byte-order mark and without a terminator.

QByteArray EncodeHandoffMessage(QStringView path);

// The path a received message carries: its text up to the first zero character,
// at most 512 characters; an odd last byte is no character and is dropped.
QString DecodeHandoffMessage(const QByteArray& message);

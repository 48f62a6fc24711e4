#pragma once

#include <span>

#include <QAnyStringView>
#include <QStringView>

// The built-in English texts: the last resort of every text lookup. The table is constant and
// its texts live as long as the process, so a returned view may be shared between threads.
struct BuiltinText {
    QStringView key;
    QStringView text;
};

// Every built-in key with its text, in table order.
std::span<const BuiltinText> BuiltinTexts();

// The text of the first key equal to `key` (code unit for code unit), or "Unknown".
QStringView FindBuiltinText(QAnyStringView key);

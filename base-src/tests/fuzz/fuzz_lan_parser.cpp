// libFuzzer target for the language-file parser: any bytes parse without a crash or a hang,
// and what comes out obeys the format (keys end at the first "=", values at a carriage return).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArrayView>

#include "core/builtin_texts.h"
#include "core/locale_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const LocaleManager::TextMap texts = LocaleManager::ParseLanguageData(bytes);
    const qsizetype units = size < 2 ? 0 : qsizetype(size - 2) / 2;
    qsizetype used = 0;
    for (const auto& [key, value] : texts) {
        if (key.contains(u'=') || value.contains(u'\r'))
            abort();
        // Every entry takes its key, "=", value and carriage return from the data.
        used += value.size() + 2;
    }
    if (used > units)
        abort();
    // A parsed key is an ordinary lookup key as well.
    if (!texts.empty())
        (void)FindBuiltinText(texts.begin()->first);
    return 0;
}

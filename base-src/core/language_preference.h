#pragma once

#include <QString>

#include "platform/locale_inputs.h"

// The language preference: the display name of the UI language, kept as the
// "Locale" setting. DetectLanguage, LoadLocale and SaveLocale are members of
// OptionsRecord (app/options_record.h); this is what they share.

inline constexpr const char* kLocaleSettingName = "Locale";
// A stored name is taken only when it fits in 100 bytes as UTF-16 with its terminator.
inline constexpr int kLocaleReadLimitBytes = 100;

// The language a first start picks for these inputs: "Русский" when the system or
// user language is Russian or the country is one of RU, UA, KZ, BY, MD; else
// "Deutsch" for German or DE, CH, AT, LU, LI; else empty (keep what is there).
QString DetectedLanguageName(const LocaleInputs& inputs);

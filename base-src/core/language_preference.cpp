/*
 * Picks, loads and stores theOptions' UI language name. DetectedLanguageName maps the system
 * language, user language and country to a display name. LoadLocale reads the stored name, and
 * when the settings store was just created it detects a name and writes it back at once.
 * SaveLocale writes the current name.
 */
#include "core/language_preference.h"

#include "core/options_record.h"
#include "platform/settings_store.h"

namespace {

// Result codes of LoadLocale and SaveLocale; no caller looks at them.
constexpr int kResultOk = 0;
constexpr int kResultFailed = 1;

bool IsOneOf(const QString& country, std::initializer_list<const char16_t*> codes)
{
    for (const char16_t* code : codes) {
        if (country == QStringView(code))
            return true;
    }
    return false;
}

} // namespace

QString DetectedLanguageName(const LocaleInputs& in)
{
    // The Russian tests, countries included, come before the German ones.
    if (in.systemLanguage == kLanguageRussian || in.userLanguage == kLanguageRussian ||
        IsOneOf(in.country, {u"RU", u"UA", u"KZ", u"BY", u"MD"}))
        return QStringLiteral("Русский");
    if (in.systemLanguage == kLanguageGerman || in.userLanguage == kLanguageGerman ||
        IsOneOf(in.country, {u"DE", u"CH", u"AT", u"LU", u"LI"}))
        return QStringLiteral("Deutsch");
    return {};
}

void OptionsRecord::DetectLanguage()
{
    const QString name = DetectedLanguageName(ReadLocaleInputs());
    if (!name.isEmpty())
        SetFixedText(m_szLanguage, name);
}

int OptionsRecord::LoadLocale()
{
    SettingsStore store;
    const SettingsStore::OpenResult opened = store.Open();
    if (opened == SettingsStore::OpenResult::Failed)
        return kResultFailed;

    const auto stored = store.ReadString(QLatin1StringView(kLocaleSettingName));
    // The limit counts UTF-16 bytes plus the terminator. A 49-character name needs 100 bytes and
    // is taken; a 50-character one needs 102 bytes and is ignored, leaving the current name.
    if (stored && (stored->size() + 1) * 2 <= kLocaleReadLimitBytes)
        SetFixedText(m_szLanguage, *stored);

    // Detection runs here only for a freshly created store, so a name already stored is kept as it
    // is.
    if (opened == SettingsStore::OpenResult::Created) {
        DetectLanguage();
        return SaveLocale();
    }
    return kResultOk;
}

int OptionsRecord::SaveLocale()
{
    SettingsStore store;
    if (store.Open() == SettingsStore::OpenResult::Failed)
        return kResultFailed;
    return store.WriteString(QLatin1StringView(kLocaleSettingName), FixedText(m_szLanguage))
               ? kResultOk
               : kResultFailed;
}

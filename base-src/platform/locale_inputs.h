#pragma once

#include <QString>
#include <QStringList>

// What the language detection needs to know about the system and the user.
// Language ids are the primary language ids the detection compares: 25 Russian,
// 7 German, 9 English, 0 any other or unknown language.
struct LocaleInputs {
    int systemLanguage = 0;
    int userLanguage = 0;
    QString country; // two-letter code, as the locale names it ("AT"); empty if none
};

inline constexpr int kLanguageGerman = 7;
inline constexpr int kLanguageEnglish = 9;
inline constexpr int kLanguageRussian = 25;

// Parts of a POSIX locale name "language_TERRITORY.codeset@modifier".
struct PosixLocaleName {
    QString language;
    QString territory;
};
PosixLocaleName ParsePosixLocaleName(const QString& name);
int PrimaryLanguageId(const QString& languageCode);

// The user's locale: the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty.
QString UserLocaleName();
// The system's default locale: LANG in the first of `files` that names one.
QString SystemLocaleName(const QStringList& files = {QStringLiteral("/etc/default/locale"),
                                                     QStringLiteral("/etc/locale.conf")});

// System language from the system's default locale; user language and country
// from the user's locale.
LocaleInputs ReadLocaleInputs();

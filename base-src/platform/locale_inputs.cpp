/*
 * Reads the system and user locale names from locale files and the environment, cuts each down to
 * a language code and a territory, and maps the language to the numeric ids the detection
 * compares.
 */
#include "platform/locale_inputs.h"

#include <QFile>

PosixLocaleName ParsePosixLocaleName(const QString& name)
{
    QString rest = name.trimmed();
    // "de_AT.UTF-8@euro" loses "@euro" and then ".UTF-8", leaving "de_AT": the language is "de"
    // and the territory "AT". Without an underscore the territory is empty.
    rest = rest.section(u'@', 0, 0).section(u'.', 0, 0);
    PosixLocaleName parts;
    parts.language = rest.section(u'_', 0, 0);
    parts.territory = rest.section(u'_', 1, 1);
    return parts;
}

int PrimaryLanguageId(const QString& languageCode)
{
    if (languageCode == u"ru")
        return kLanguageRussian;
    if (languageCode == u"de")
        return kLanguageGerman;
    if (languageCode == u"en")
        return kLanguageEnglish;
    // Only exact lower-case codes match, so "DE" or an empty code gives 0.
    return 0;
}

QString UserLocaleName()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return {};
}

QString SystemLocaleName(const QStringList& files)
{
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        // A small shell-style file: LANG=de_DE.UTF-8, possibly quoted.
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
            if (!line.startsWith(u"LANG="))
                continue;
            QString value = line.mid(5).trimmed();
            // Quotes are stripped only when both ends carry the same quote character; an empty
            // value lets the search go on in later lines and files.
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                return value;
        }
    }
    return {};
}

LocaleInputs ReadLocaleInputs()
{
    LocaleInputs inputs;
    inputs.systemLanguage = PrimaryLanguageId(ParsePosixLocaleName(SystemLocaleName()).language);
    const PosixLocaleName user = ParsePosixLocaleName(UserLocaleName());
    inputs.userLanguage = PrimaryLanguageId(user.language);
    inputs.country = user.territory;
    return inputs;
}

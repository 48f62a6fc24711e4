#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "core/locale_manager.h"
#include "platform/executable_dir.h"

// The program's one language manager reads "<name>.lan" from beside the executable; a test
// hands it a file elsewhere through a name relative to that folder.
inline void LoadLanguageFrom(const QString& pathWithoutSuffix)
{
    LocaleManager::GetInstance()->LoadLanguage(
        QDir(ExecutableDir()).relativeFilePath(pathWithoutSuffix));
}

// One of the shipped languages (res/en.lan, de.lan, ru.lan).
inline void LoadShippedLanguage(const QString& base)
{
    LoadLanguageFrom(QStringLiteral(KADREL_SOURCE_DIR "/res/") + base);
}

// Back to the built-in English texts alone: an empty language file holds no key.
inline void LoadBuiltinTexts()
{
    QTemporaryDir dir;
    QFile empty(dir.filePath(QStringLiteral("none.lan")));
    if (empty.open(QIODevice::WriteOnly))
        empty.close();
    LoadLanguageFrom(dir.filePath(QStringLiteral("none")));
}

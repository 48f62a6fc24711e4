#pragma once

#include <QString>

// Qt's own dialogs (the folder, file, font and colour choosers, the standard
// buttons) in the program's language: Qt's translation for the language file's
// base name ("de", "ru") is installed, the one installed before is removed.
// English, or a language Qt has no translation for, leaves Qt's own words.
// Answers whether a translation is now installed.
bool UseQtTranslation(const QString& languageBaseName);

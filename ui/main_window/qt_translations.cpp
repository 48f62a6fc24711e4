/*
 * Keeps at most one Qt translator installed for the whole process, held in function-local statics,
 * and swaps it only when the requested language name changes.
 */
#include "ui/main_window/qt_translations.h"

#include <memory>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool UseQtTranslation(const QString& languageBaseName)
{
    static std::unique_ptr<QTranslator> installed;
    static QString installedName;
    if (installed && installedName == languageBaseName)
        return true;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
        installedName.clear();
    }
    auto translator = std::make_unique<QTranslator>();
    // A failed load or install leaves no translator at all, since the previous one has already
    // been removed.
    if (!translator->load(QStringLiteral("qtbase_") + languageBaseName,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    installed = std::move(translator);
    installedName = languageBaseName;
    return true;
}

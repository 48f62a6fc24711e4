#pragma once

// What the render programs share: their arguments, a settings sandbox, the
// language of each pass and the PNGs they write.
// Usage of each program: <name> <out folder> [language...]   (languages: en de ru)

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QStringList>
#include <QTemporaryDir>

#include "core/locale_manager.h"
#include "platform/executable_dir.h"

// Runs the events for `ms` milliseconds: layouts, paints and animations catch up.
inline void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Writes `pixmap` to `path` and names the file on stdout; false with a message
// on stderr when it cannot.
inline bool SavePng(const QPixmap& pixmap, const QString& path)
{
    if (!pixmap.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The arguments of one render program; while it lives, settings go to a folder
// of its own, never the user's.
class RenderRun {
public:
    RenderRun(int argc, char** argv, const char* program)
    {
        if (argc < 2) {
            std::fprintf(stderr, "usage: %s <out folder> [language...]\n", program);
            return;
        }
        m_ok = true;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_settings.path()));
        m_outDir = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(m_outDir);
        for (int i = 2; i < argc; ++i)
            m_languages << QString::fromLocal8Bit(argv[i]);
        if (m_languages.isEmpty())
            m_languages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru")};
    }

    // False when the arguments were wrong (the usage is printed).
    bool Ok() const { return m_ok; }
    const QStringList& Languages() const { return m_languages; }
    // `name` in the out folder.
    QString Path(const QString& name) const { return QDir(m_outDir).filePath(name); }
    // <name>-<language>.png in the out folder.
    QString Png(const QString& name, const QString& language) const
    {
        return Path(QStringLiteral("%1-%2.png").arg(name, language));
    }

    // The language files of the source tree, as the program finds its own.
    static QString Resources() { return QStringLiteral(KADREL_SOURCE_DIR "/res/"); }
    static void LoadLanguage(const QString& language)
    {
        LocaleManager::GetInstance()->LoadLanguage(
            QDir(ExecutableDir()).relativeFilePath(Resources() + language));
    }

private:
    QTemporaryDir m_settings;
    bool m_ok = false;
    QString m_outDir;
    QStringList m_languages;
};

// Not a benchmark: renders the output options, free-angle, rename and About dialogs offscreen,
// once per language, so that every language can be looked at.
// Usage: render_option_dialogs <out folder> [language...]   (languages: en de ru)

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "platform/executable_dir.h"
#include "ui/about_dlg.h"
#include "ui/angle_dlg.h"
#include "ui/lumivex_dlg.h"
#include "ui/options_dlg.h"
#include "ui/rename_dlg.h"

namespace {

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Save(QWidget& dialog, const QString& outDir, const QString& name, const QString& language)
{
    dialog.show();
    Settle(100);
    const QString path = QDir(outDir).filePath(QStringLiteral("%1-%2.png").arg(name, language));
    if (!dialog.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    dialog.close();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_option_dialogs <out folder> [language...]\n");
        return 2;
    }
    // Never the user's own settings.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QStringList languages;
    for (int i = 2; i < argc; ++i)
        languages << QString::fromLocal8Bit(argv[i]);
    if (languages.isEmpty())
        languages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru")};

    const QString res = QStringLiteral(KADREL_SOURCE_DIR "/res/");
    // The names of the shipped languages, as the options dialog lists them.
    const LocaleManager::TextMap shipped = LocaleManager(res).GetLanguages();
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_bUsePrefix = true;
        SetFixedText(theOptions.m_szPrefix, u"2024_");
        SetFixedText(theOptions.m_szSuffix, u"_web");
        theOptions.m_nFreeAngle = 15;
    }
    for (const QString& language : languages) {
        LocaleManager::GetInstance()->LoadLanguage(
            QDir(ExecutableDir()).relativeFilePath(res + language));
        {
            std::lock_guard lock(OptionsLock());
            SetFixedText(theOptions.m_szLanguage,
                         LocaleManager::GetInstance()->GetString(u"APP_LANGUAGE"));
        }
        CLumivexDlg main;
        COptionsDlg options(main, shipped);
        options.OnInitDialog();
        CAngleDlg angle(nullptr);
        angle.OnInitDialog();
        CRenameDialog rename(nullptr);
        rename.OnInitDialog();
        CAboutDlg about;
        about.OnInitDialog();
        if (!Save(options, outDir, QStringLiteral("options"), language) ||
            !Save(angle, outDir, QStringLiteral("angle"), language) ||
            !Save(rename, outDir, QStringLiteral("rename"), language) ||
            !Save(about, outDir, QStringLiteral("about"), language))
            return 1;
    }
    return 0;
}

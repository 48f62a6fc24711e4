// Not a benchmark: renders the output options, free-angle, rename and About dialogs offscreen,
// once per language, so that every language can be looked at.
// Usage: render_option_dialogs <out folder> [language...]   (languages: en de ru)

#include "bench/screens/render_support.h"
#include "core/options_record.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/angle_dlg.h"
#include "ui/dialogs/options_dlg.h"
#include "ui/dialogs/rename_dlg.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

bool Save(QWidget& dialog, const QString& path)
{
    dialog.show();
    Settle(100);
    if (!SavePng(dialog.grab(), path))
        return false;
    dialog.close();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const RenderRun run(argc, argv, "render_option_dialogs");
    if (!run.Ok())
        return 2;

    // The names of the shipped languages, as the options dialog lists them.
    const LocaleManager::TextMap shipped = LocaleManager(RenderRun::Resources()).GetLanguages();
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_bUsePrefix = true;
        SetFixedText(theOptions.m_szPrefix, u"2024_");
        SetFixedText(theOptions.m_szSuffix, u"_web");
        theOptions.m_nFreeAngle = 15;
    }
    for (const QString& language : run.Languages()) {
        RenderRun::LoadLanguage(language);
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
        if (!Save(options, run.Png(QStringLiteral("options"), language)) ||
            !Save(angle, run.Png(QStringLiteral("angle"), language)) ||
            !Save(rename, run.Png(QStringLiteral("rename"), language)) ||
            !Save(about, run.Png(QStringLiteral("about"), language)))
            return 1;
    }
    return 0;
}

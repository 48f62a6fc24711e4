/*
 * Checks, for each shipped language, that the captions of the options, angle, rename and about
 * dialogs fit their controls once each dialog has run its initialization. The options dialog gets
 * a real main window and a fixed list of three language names.
 */
#include <gtest/gtest.h>

#include <QComboBox>

#include "core/options_record.h"
#include "tests/ui/caption_fit.h"
#include "tests/ui/ui_languages.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/angle_dlg.h"
#include "ui/dialogs/options_dlg.h"
#include "ui/dialogs/rename_dlg.h"
#include "ui/main_window/lumivex_dlg.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(OptionDialogs, CaptionsFitInEveryLanguage)
{
    const LocaleManager::TextMap shipped = {
        {u"de"_s, u"Deutsch"_s}, {u"en"_s, u"English"_s}, {u"ru"_s, u"Русский"_s}};
    for (const char* language : {"en", "de", "ru"}) {
        SCOPED_TRACE(language);
        LoadShippedLanguage(QString::fromLatin1(language));
        CLumivexDlg main;
        COptionsDlg options(main, shipped);
        options.OnInitDialog();
        ExpectCaptionsFit(&options);
        CAngleDlg angle(nullptr);
        angle.OnInitDialog();
        ExpectCaptionsFit(&angle);
        CRenameDialog rename(nullptr);
        rename.OnInitDialog();
        ExpectCaptionsFit(&rename);
        CAboutDlg about;
        about.OnInitDialog();
        ExpectCaptionsFit(&about);
    }
    // Loads the built-in texts again so the last language loaded here does not reach later tests.
    LoadBuiltinTexts();
}

} // namespace

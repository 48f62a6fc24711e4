// Not a benchmark: renders the watermark sheet (both pages, with a sample text,
// logo and preview) and the canvas dialog offscreen, once per language, to look
// at them and to make the README's screenshot again.
// Usage: render_watermark_canvas <out folder> [language...]   (languages: en de ru)

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "bench/screens/render_support.h"
#include "core/options_record.h"
#include "engine/kit/qt/qt_text_engine.h"
#include "ui/dialogs/canvas_dlg.h"
#include "ui/dialogs/watermark_dlg.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog_services.h"

namespace {

// The logo chooser answers with a sample file.
class SampleServices : public QtDialogServices {
public:
    QString GetOpenFileName(QWidget*, const QString&) override { return logo; }
    QString logo;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtTextEngine();
    const RenderRun run(argc, argv, "render_watermark_canvas");
    if (!run.Ok())
        return 2;

    const QString fixtures = QStringLiteral(KADREL_SOURCE_DIR "/tests/fixtures/");
    SampleServices services;
    services.logo = fixtures + QStringLiteral("png/basn6a08.png");
    InstallServices(&services);
    const QString preview = fixtures + QStringLiteral("jpeg-exif/iptc.jpg");
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_TextWatermark.m_bUseBack = true;
    }
    for (const QString& language : run.Languages()) {
        RenderRun::LoadLanguage(language);
        {
            CWatermarkDlg sheet(LocaleManager::GetInstance()->GetString(u"WATERMARS"), nullptr,
                                preview);
            sheet.show();
            Settle(200);
            FindControl<QPlainTextEdit>(&sheet.TextPage(), CWatermarkPage::IDC_EDIT_TEXT)
                ->setPlainText(QStringLiteral("Kadrel\n2026"));
            Settle(200);
            if (!SavePng(sheet.grab(), run.Png(QStringLiteral("watermark-text"), language)))
                return 1;
            sheet.Tabs().setCurrentIndex(1);
            Settle(200);
            sheet.LogoPage().OnChooseImage();
            Settle(200);
            if (!SavePng(sheet.grab(), run.Png(QStringLiteral("watermark-logo"), language)))
                return 1;
        }
        {
            CCanvasDlg canvas;
            canvas.show();
            FindControl<QCheckBox>(&canvas, CCanvasDlg::IDC_USE_CANVAS)->click();
            Settle(200);
            if (!SavePng(canvas.grab(), run.Png(QStringLiteral("canvas"), language)))
                return 1;
        }
    }
    InstallServices(nullptr);
    return 0;
}

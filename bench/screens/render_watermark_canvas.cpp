// Not a benchmark: renders the watermark sheet (both pages, with a sample text,
// logo and preview) and the canvas dialog offscreen, once per language, to look
// at them and to make the README's screenshot again.
// Usage: render_watermark_canvas <out folder> [language...]   (languages: en de ru)

#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "engine/kit/qt/qt_text_engine.h"
#include "platform/executable_dir.h"
#include "ui/canvas_dlg.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog_services.h"
#include "ui/watermark_dlg.h"

namespace {

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The logo chooser answers with a sample file.
class SampleServices : public QtDialogServices {
public:
    QStringList GetOpenFileNames(QWidget*, const QString&) override { return {logo}; }
    QString logo;
};

bool Save(QWidget& w, const QString& outDir, const QString& name)
{
    const QString path = QDir(outDir).filePath(name);
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtTextEngine();
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_watermark_canvas <out folder> [language...]\n");
        return 2;
    }
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QStringList languages;
    for (int i = 2; i < argc; ++i)
        languages << QString::fromLocal8Bit(argv[i]);
    if (languages.isEmpty())
        languages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru")};

    const QString fixtures = QStringLiteral(KADREL_SOURCE_DIR "/tests/fixtures/");
    SampleServices services;
    services.logo = fixtures + QStringLiteral("png/basn6a08.png");
    InstallServices(&services);
    const QString preview = fixtures + QStringLiteral("jpeg-exif/iptc.jpg");
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_TextWatermark.m_bUseBack = true;
    }
    for (const QString& language : languages) {
        LocaleManager* texts = LocaleManager::GetInstance();
        texts->LoadLanguage(
            QDir(ExecutableDir())
                .relativeFilePath(QStringLiteral(KADREL_SOURCE_DIR "/res/") + language));
        {
            CWatermarkDlg sheet(texts->GetString(u"WATERMARS"), nullptr, preview);
            sheet.show();
            Settle(200);
            FindControl<QPlainTextEdit>(&sheet.TextPage(), CWatermarkPage::IDC_EDIT_TEXT)
                ->setPlainText(QStringLiteral("Kadrel\n2026"));
            Settle(200);
            if (!Save(sheet, outDir, QStringLiteral("watermark-text-%1.png").arg(language)))
                return 1;
            sheet.Tabs().setCurrentIndex(1);
            Settle(200);
            sheet.LogoPage().OnChooseImage();
            Settle(200);
            if (!Save(sheet, outDir, QStringLiteral("watermark-logo-%1.png").arg(language)))
                return 1;
        }
        {
            CCanvasDlg canvas;
            canvas.show();
            FindControl<QCheckBox>(&canvas, CCanvasDlg::IDC_USE_CANVAS)->click();
            Settle(200);
            if (!Save(canvas, outDir, QStringLiteral("canvas-%1.png").arg(language)))
                return 1;
        }
    }
    InstallServices(nullptr);
    return 0;
}

// Not a benchmark: renders the main window offscreen, with a few sample images
// in its list, once per language, so the README's screenshot can be made again
// and every language can be looked at.
// Usage: render_windows <out folder> [language...]   (languages: en de ru)

#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include "core/locale_manager.h"
#include "platform/executable_dir.h"
#include "ui/lumivex_dlg.h"
#include "ui/thumbs_list_ctrl.h"

namespace {

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_windows <out folder> [language...]\n");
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

    const QString fixtures = QStringLiteral(KADREL_SOURCE_DIR "/tests/fixtures/");
    const QStringList samples = {
        fixtures + QStringLiteral("orientation/Landscape_1.jpg"),
        fixtures + QStringLiteral("tiff/tiff_adobe_deflate.tif"),
        fixtures + QStringLiteral("gif/hopper.gif"),
        fixtures + QStringLiteral("png/basn6a08.png"),
        fixtures + QStringLiteral("tiff/hopper_lzw.tif"),
        fixtures + QStringLiteral("other/rgb24.bmp"),
    };
    for (const QString& language : languages) {
        LocaleManager::GetInstance()->LoadLanguage(
            QDir(ExecutableDir())
                .relativeFilePath(QStringLiteral(KADREL_SOURCE_DIR "/res/") + language));
        CLumivexDlg dialog;
        dialog.show();
        dialog.OnDropFiles(samples);
        qobject_cast<QComboBox*>(dialog.Control(CLumivexDlg::IDC_DESTINATION))
            ->setEditText(QStringLiteral("/home/user/Pictures/converted"));
        // Thumbnails arrive from their own threads.
        for (int round = 0; round < 3; ++round) {
            Settle(400);
            dialog.FileList().update();
        }
        const QString path =
            QDir(outDir).filePath(QStringLiteral("main-window-%1.png").arg(language));
        if (!dialog.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        dialog.close();
    }
    return 0;
}

// Not a benchmark: renders the main window offscreen, with a few sample images
// in its list, once per language, so the README's screenshot can be made again
// and every language can be looked at.
// Usage: render_windows <out folder> [language...]   (languages: en de ru)

#include <QComboBox>

#include "bench/screens/render_support.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/main_window/lumivex_dlg.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const RenderRun run(argc, argv, "render_windows");
    if (!run.Ok())
        return 2;

    const QString fixtures = QStringLiteral(KADREL_SOURCE_DIR "/tests/fixtures/");
    const QStringList samples = {
        fixtures + QStringLiteral("orientation/Landscape_1.jpg"),
        fixtures + QStringLiteral("tiff/tiff_adobe_deflate.tif"),
        fixtures + QStringLiteral("gif/hopper.gif"),
        fixtures + QStringLiteral("png/basn6a08.png"),
        fixtures + QStringLiteral("tiff/hopper_lzw.tif"),
        fixtures + QStringLiteral("other/rgb24.bmp"),
    };
    for (const QString& language : run.Languages()) {
        RenderRun::LoadLanguage(language);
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
        if (!SavePng(dialog.grab(), run.Png(QStringLiteral("main-window"), language)))
            return 1;
        dialog.close();
    }
    return 0;
}

// Not a benchmark: renders the wait dialog (a few frames of its animation) and
// the folder browser with its recurse box offscreen, once per language, to look at.
// Usage: render_wait <out folder> [language...]   (languages: en de ru)

#include <QMovie>
#include <QPainter>
#include <QTimer>

#include "bench/screens/render_support.h"
#include "ui/framework/dialog_services.h"
#include "ui/intake/wait_dlg.h"
#include "ui/main_window/qt_translations.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const RenderRun run(argc, argv, "render_wait");
    if (!run.Ok())
        return 2;

    for (const QString& language : run.Languages()) {
        RenderRun::LoadLanguage(language);
        UseQtTranslation(language); // as the main window does
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        CWaitDlg wait(&owner, RenderRun::Resources() + QStringLiteral("wait.gif"));
        wait.show();
        Settle(200);
        // Four frames of the animation side by side.
        QPixmap sheet(wait.width() * 4 + 30, wait.height());
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (int i = 0; i < 4; ++i) {
            if (wait.Movie())
                wait.Movie()->jumpToFrame(i * 3);
            Settle(30);
            painter.drawPixmap(i * (wait.width() + 10), 0, wait.grab());
        }
        painter.end();
        if (!SavePng(sheet, run.Png(QStringLiteral("wait"), language)))
            return 1;

        // The folder browser, grabbed while it is open, then cancelled.
        const QString browser = run.Png(QStringLiteral("browser"), language);
        bool saved = false;
        QTimer::singleShot(600, [&] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                saved = SavePng(open->grab(), browser);
                open->close();
            }
        });
        bool recurse = false;
        Services().GetExistingDirectory(
            &owner, LocaleManager::GetInstance()->GetString("IDC_ADD_DIR2"), &recurse,
            LocaleManager::GetInstance()->GetString("RECURSE"));
        if (!saved)
            return 1;
    }
    return 0;
}

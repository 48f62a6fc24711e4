// Not a benchmark: renders the wait dialog (a few frames of its animation) and
// the folder browser with its recurse box offscreen, once per language, to look at.
// Usage: render_wait <out folder> [language...]   (languages: en de ru)

#include <cstdio>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMovie>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "core/locale_manager.h"
#include "platform/executable_dir.h"
#include "ui/framework/dialog_services.h"
#include "ui/qt_translations.h"
#include "ui/wait_dlg.h"

namespace {

void Settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Save(const QPixmap& pixmap, const QString& path)
{
    if (!pixmap.save(path)) {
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_wait <out folder> [language...]\n");
        return 2;
    }
    QTemporaryDir settings; // never the user's own
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    QStringList languages;
    for (int i = 2; i < argc; ++i)
        languages << QString::fromLocal8Bit(argv[i]);
    if (languages.isEmpty())
        languages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru")};

    for (const QString& language : languages) {
        LocaleManager::GetInstance()->LoadLanguage(
            QDir(ExecutableDir())
                .relativeFilePath(QStringLiteral(KADREL_SOURCE_DIR "/res/") + language));
        UseQtTranslation(language); // as the main window does
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        CWaitDlg wait(&owner, QStringLiteral(KADREL_SOURCE_DIR "/res/wait.gif"));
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
        if (!Save(sheet, QDir(outDir).filePath(QStringLiteral("wait-%1.png").arg(language))))
            return 1;

        // The folder browser, grabbed while it is open, then cancelled.
        const QString browser =
            QDir(outDir).filePath(QStringLiteral("browser-%1.png").arg(language));
        bool saved = false;
        QTimer::singleShot(600, [&] {
            if (QWidget* open = QApplication::activeModalWidget()) {
                saved = Save(open->grab(), browser);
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

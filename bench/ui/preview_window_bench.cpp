// From a click on the main window's preview to the preview window shown with
// its image painted, for one file (a 12-MP JPEG in run_preview_window.sh), with
// the main window's default settings unless --size is given. Per round: how
// long the click kept the main window busy, click to the window shown (the
// conversion and the window's construction), and click to its image painted.
// Prints the median and the range over the rounds.
// With --render, also writes PNGs of the preview window: as it opened, and
// resized to 600 x 300 so the grey margins show.
//
//   bench_ui_preview_window IMAGE [ROUNDS] [--size W H] [--render OUTPUT_FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/ui/event_loop.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/dib_static.h"
#include "ui/preview/preview_dlg.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void Report(const char* what, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    std::printf("  %-34s median %7.1f ms   min %7.1f   max %7.1f   (%zu rounds)\n", what,
                t[t.size() / 2], t.front(), t.back(), t.size());
}

CPreviewDlg* ShownPreview()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<CPreviewDlg*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Notes when the preview window is shown and when its canvas is first painted.
class PreviewEvents : public QObject {
public:
    bool shown = false;
    bool painted = false;
    Clock::time_point shownAt;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && qobject_cast<CPreviewDlg*>(o) && !shown) {
            shown = true;
            shownAt = Clock::now();
        }
        if (e->type() == QEvent::Paint && shown && o->objectName() == QLatin1String("80") &&
            qobject_cast<CPreviewDlg*>(o->parent()))
            painted = true;
        return false;
    }
};

void Click(QWidget& w)
{
    const QPointF at(w.width() / 2.0, w.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, w.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_ui_preview_window IMAGE [ROUNDS] [--size W H] "
                             "[--render OUTPUT_FOLDER]\n");
        return 2;
    }
    const QString image = QString::fromLocal8Bit(argv[1]);
    int rounds = 10;
    QString width, height, render;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size") && i + 2 < argc) {
            width = QString::fromLocal8Bit(argv[++i]);
            height = QString::fromLocal8Bit(argv[++i]);
        } else if (!std::strcmp(argv[i], "--render") && i + 1 < argc) {
            render = QString::fromLocal8Bit(argv[++i]);
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window takes no path from this program's own arguments.
    int appArgc = 1;
    QApplication app(appArgc, argv);
    // Never the user's own settings.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));

    CLumivexDlg dialog;
    dialog.show();
    dialog.OnDropFiles({image});
    if (!Spin([&] { return !dialog.Preview().IsLoading(); }) ||
        !dialog.Preview().HasDecodedImage()) {
        std::fprintf(stderr, "cannot decode %s\n", qPrintable(image));
        return 1;
    }
    if (!width.isEmpty()) {
        qobject_cast<QLineEdit*>(dialog.Control(CLumivexDlg::IDC_WIDTH))->setText(width);
        qobject_cast<QLineEdit*>(dialog.Control(CLumivexDlg::IDC_HEIGHT))->setText(height);
    }
    std::printf(
        "%s, %u x %u, output %s x %s pixels, QPA %s\n", qPrintable(image),
        dialog.Preview().m_nImageWidth, dialog.Preview().m_nImageHeight,
        qPrintable(qobject_cast<QLineEdit*>(dialog.Control(CLumivexDlg::IDC_WIDTH))->text()),
        qPrintable(qobject_cast<QLineEdit*>(dialog.Control(CLumivexDlg::IDC_HEIGHT))->text()),
        qPrintable(QGuiApplication::platformName()));

    std::vector<double> clickBusy, toShown, toPainted;
    bool rendered = render.isEmpty();
    for (int round = 0; round < rounds + 1; ++round) { // the first round warms up
        PreviewEvents events;
        app.installEventFilter(&events);
        bool closed = false;
        double painted = 0;
        Clock::time_point t0;
        // The preview window runs its own loop; this timer looks at it from inside.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            CPreviewDlg* p = ShownPreview();
            if (!p || !events.painted || painted > 0)
                return;
            painted = Since(t0);
            if (!rendered) {
                QDir().mkpath(render);
                const QString opened = QDir(render).filePath(QStringLiteral("preview-window.png"));
                const QString resized =
                    QDir(render).filePath(QStringLiteral("preview-window-resized.png"));
                std::printf("  window %d x %d at (%d, %d)\n", p->frameGeometry().width(),
                            p->frameGeometry().height(), p->frameGeometry().x(),
                            p->frameGeometry().y());
                p->grab().save(opened);
                p->resize(600, 300);
                p->grab().save(resized);
                std::printf("  wrote %s\n  wrote %s\n", qPrintable(opened), qPrintable(resized));
                rendered = true;
            }
            p->accept();
            closed = true;
        });
        watch.start(0);
        t0 = Clock::now();
        Click(dialog.Preview());
        const double busy = Since(t0);
        while (!closed)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        app.removeEventFilter(&events);
        if (round == 0)
            continue;
        clickBusy.push_back(busy);
        toShown.push_back(std::chrono::duration<double, std::milli>(events.shownAt - t0).count());
        toPainted.push_back(painted);
    }
    Report("click kept the main window busy", clickBusy);
    Report("click to preview window shown", toShown);
    Report("click to its image painted", toPainted);
    return 0;
}

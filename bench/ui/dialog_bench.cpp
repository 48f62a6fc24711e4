// The main window itself, offscreen, as a user drives it.
//
//   bench_ui_dialog batch INPUT_FOLDER OUTPUT_FOLDER [ROUNDS]
//       the JPEGs of INPUT_FOLDER dropped on the window, its thumbnails and
//       preview shown, Start pressed, the closing question answered No: wall
//       time from Start to the run's end
//       (the settings of bench_batch: quality 90 with flags 9, fit 1280 x 1024
//       keeping the aspect ratio, bicubic soft)
//   bench_ui_dialog addfiles COUNT
//       COUNT image files chosen in Add Files: time until all are listed, and
//       the GUI thread's longest gap (a 1-ms timer)
//   bench_ui_dialog startup
//       prints the wall clock (ns since the epoch) at the window's first paint,
//       for run_dialog.sh to take from the moment it started the process
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/ui/event_loop.h"
#include "core/options_record.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/dialog_services.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

// Answers the file dialog with the files given and every question with No.
class BenchServices : public DialogServices {
public:
    QStringList GetOpenFileNames(QWidget*, const QString&) override { return files; }
    QString GetOpenFileName(QWidget*, const QString&) override { return files.value(0); }
    QString GetExistingDirectory(QWidget*, const QString&, bool*, const QString&) override
    {
        return {};
    }
    int ShowMessage(QWidget*, const QString&, const QString&, QMessageBox::Icon,
                    QMessageBox::StandardButtons) override
    {
        return QMessageBox::No;
    }
    std::optional<QColor> GetColor(QWidget*, const QColor&) override { return {}; }
    std::optional<QFont> GetFont(QWidget*, const QFont&) override { return {}; }
    QStringList files;
};

// CPU time of the whole process so far.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Batch(const QString& input, const QString& output, int rounds)
{
    QStringList files;
    for (const QString& name : QDir(input).entryList({"*.jpg"}, QDir::Files, QDir::Name))
        files << QDir(input).filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", qPrintable(input));
        return 2;
    }
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QDir(output).removeRecursively();
        QDir().mkpath(output);
        {
            std::lock_guard lock(OptionsLock());
            theOptions.m_nInterpolation = 5;
            theOptions.m_nJpegQuality = 90;
            theOptions.m_nJpegFlags = 9;
        }
        CLumivexDlg dialog;
        dialog.show();
        dialog.OnDropFiles(files);
        qobject_cast<QComboBox*>(dialog.Control(CLumivexDlg::IDC_DESTINATION))->setEditText(output);
        // As a user would: the list's thumbnails and the preview are there before Start.
        QElapsedTimer settle;
        settle.start();
        Spin([&] { return settle.elapsed() > 3000; });
        const double cpu0 = CpuSeconds();
        QElapsedTimer t;
        t.start();
        dialog.OnStart();
        if (!dialog.IsRunning() ||
            !Spin([&] { return !dialog.IsBatchThreadAlive() && !dialog.IsRunning(); })) {
            std::fprintf(stderr, "the run did not start or end\n");
            return 1;
        }
        times.push_back(double(t.nsecsElapsed()) / 1e9);
        std::printf("round %d: %.3f s  cpu %.3f s\n", r + 1, times.back(), CpuSeconds() - cpu0);
        dialog.close();
    }
    std::sort(times.begin(), times.end());
    std::printf("files %lld  median %.3f s  %.2f images/s\n", static_cast<long long>(files.size()),
                times[times.size() / 2], double(files.size()) / times[times.size() / 2]);
    return 0;
}

int AddFiles(BenchServices& services, int count)
{
    QTemporaryDir dir;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("img_%1.jpg").arg(i, 5, 10, QChar(u'0')));
        QFile(path).open(QIODevice::WriteOnly);
        services.files << path;
    }
    CLumivexDlg dialog;
    dialog.show();
    QApplication::processEvents();
    GapMeter gaps;
    QElapsedTimer t;
    t.start();
    QTimer::singleShot(0, &dialog, [&] { dialog.OnAddFiles(); });
    Spin([&] { return dialog.FileList().GetItemCount() == count; });
    QApplication::processEvents(); // laid out and painted
    const double listed = double(t.nsecsElapsed()) / 1e6;
    std::printf("%d files added through Add Files: listed after %.1f ms, longest gap %.1f ms\n",
                count, listed, gaps.LongestMs());
    return 0;
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return false;
    }
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Never the user's own settings.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    BenchServices services;
    InstallServices(&services);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int status = 2;
    if (mode == QStringLiteral("batch") && argc >= 4) {
        status = Batch(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       argc > 4 ? std::atoi(argv[4]) : 3);
    } else if (mode == QStringLiteral("addfiles") && argc >= 3) {
        status = AddFiles(services, std::atoi(argv[2]));
    } else if (mode == QStringLiteral("startup")) {
        CLumivexDlg dialog;
        FirstPaint paint;
        dialog.installEventFilter(&paint);
        dialog.show();
        status = app.exec();
    } else {
        std::fprintf(stderr, "usage: %s batch INPUT OUTPUT [ROUNDS] | addfiles COUNT | startup\n",
                     argv[0]);
    }
    InstallServices(nullptr);
    return status;
}

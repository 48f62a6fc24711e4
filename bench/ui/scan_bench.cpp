// A folder scan in the main window, offscreen: a tree of image files (empty
// files with image extensions), scanned with its sub-folders, and a 1-ms timer
// that records the GUI thread's longest gap between two of its ticks.
//
//   bench_ui_scan COUNT [FOLDERS] [RUNS]
//       COUNT files spread over FOLDERS folders (default 10000 over 100): time
//       from the start of the scan until every file is listed and the scan has
//       ended, and the longest gap; RUNS times (default 5), each in a new window
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/ui/event_loop.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

const char* kExtensions[] = {"jpg", "png", "gif", "bmp", "tif"};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args[1].toInt() : 10000;
    const int folders = std::max(1, args.size() > 2 ? args[2].toInt() : 100);
    const int runs = std::max(1, args.size() > 3 ? args[3].toInt() : 5);
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_ui_scan COUNT [FOLDERS] [RUNS]\n");
        return 2;
    }

    QTemporaryDir tree;
    for (int i = 0; i < count; ++i) {
        const QString folder =
            tree.filePath(QStringLiteral("f%1").arg(i % folders, 4, 10, QChar(u'0')));
        if (i < folders)
            QDir().mkpath(folder);
        QFile f(QStringLiteral("%1/img%2.%3")
                    .arg(folder)
                    .arg(i, 6, 10, QChar(u'0'))
                    .arg(QLatin1StringView(kExtensions[i % 5])));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }

    std::vector<double> listed, gaps;
    for (int run = 0; run < runs; ++run) {
        CLumivexDlg dialog;
        dialog.show();
        GapMeter meter;
        Spin([&] { return meter.LongestMs() > 0; });
        Spin([] { return false; }, 1); // the window settles
        dialog.m_bRecurse = 1;
        meter.Reset();
        QElapsedTimer clock;
        clock.start();
        dialog.StartFolderScan(tree.path());
        const bool all = Spin([&] {
            return dialog.FileList().GetItemCount() == count && dialog.RunningScanCount() == 0;
        });
        QCoreApplication::processEvents(); // the last items painted
        listed.push_back(clock.nsecsElapsed() / 1e6);
        gaps.push_back(meter.LongestMs());
        std::printf("run %d: %d files in %d folders %s after %.1f ms; longest event-loop gap "
                    "%.1f ms\n",
                    run + 1, count, folders, all ? "all listed" : "NOT all listed", listed.back(),
                    gaps.back());
        if (!all)
            return 1;
    }
    std::sort(listed.begin(), listed.end());
    std::printf("median %.1f ms to list all, worst gap %.1f ms over %d runs\n",
                listed[listed.size() / 2], *std::max_element(gaps.begin(), gaps.end()), runs);
    return 0;
}

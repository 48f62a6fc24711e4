// The file list on its own, in an offscreen window, with a 1-ms timer that
// records the GUI thread's longest gap between two of its ticks.
//
//   bench_ui_list add COUNT
//       COUNT files added one by one through AddFile: time until all are listed
//       (laid out and painted)
//   bench_ui_list thumbs FOLDER [W H]
//       a W x H list (default 1920 x 1080) of the JPEGs of FOLDER: time until
//       every visible cell shows its thumbnail
//   bench_ui_list read FOLDER
//       CPU time per JPEG of FOLDER read for its thumbnail, and how many were
//       drawn from the thumbnail embedded in their Exif block
//   bench_ui_list render FOLDER OUT
//       the list's views of the files of FOLDER as OUT/list_<view>.png, and its
//       first paint (the fallbacks) as OUT/list_fallback.png
#include <algorithm>
#include <cstdio>
#include <ctime>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/ui/event_loop.h"
#include "ui/file_list/thumbnail_reader.h"
#include "ui/file_list/thumbs_list_ctrl.h"

namespace {

// Paint events of a widget, counted.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

int Add(int count)
{
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::darkCyan);
    const QString first = dir.filePath("00000.png");
    image.save(first);
    QStringList paths{first};
    for (int i = 1; i < count; ++i) {
        paths << dir.filePath(QStringLiteral("%1.png").arg(i, 5, 10, QChar(u'0')));
        QFile::copy(first, paths.last());
    }

    CThumbsListCtrl list;
    list.OnCreate();
    list.resize(800, 600);
    list.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    PaintCounter painted;
    list.GetCurrentView()->viewport()->installEventFilter(&painted);

    GapMeter gaps;
    QTimer::singleShot(20, [] {}); // let the meter tick first
    Spin([&] { return gaps.LongestMs() > 0; });
    QElapsedTimer clock;
    clock.start();
    // The dialog adds the files of one Add Files in one handler.
    double loop = 0;
    QTimer::singleShot(0, [&] {
        QElapsedTimer t;
        t.start();
        for (const QString& p : paths)
            list.AddFile(p);
        loop = t.nsecsElapsed() / 1e6;
    });
    Spin([&] { return list.GetItemCount() == count && painted.paints > 0; });
    const double listed = clock.nsecsElapsed() / 1e6;
    // The first visible thumbnails come meanwhile; keep measuring for a while.
    Spin([&] { return clock.elapsed() > 1500; });
    std::printf("add %d files: AddFile loop %.1f ms, listed after %.1f ms; longest event-loop "
                "gap %.1f ms\n",
                count, loop, listed, gaps.LongestMs());
    return 0;
}

int Thumbs(const QString& folder, int width, int height)
{
    const QStringList names = QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "no JPEG in %s\n", qPrintable(folder));
        return 1;
    }
    CThumbsListCtrl list;
    list.OnCreate();
    list.resize(width, height);
    list.show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    GapMeter gaps;
    Spin([&] { return gaps.LongestMs() > 0; });
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&] {
        for (const QString& n : names)
            list.AddFile(QDir(folder).filePath(n));
    });
    Spin([&] { return list.GetItemCount() == names.size(); });
    // The cells that the window shows.
    QAbstractItemView* view = list.GetCurrentView();
    QList<int> visible;
    Spin([&] {
        visible.clear();
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (view->viewport()->rect().intersects(view->visualRect(view->model()->index(row, 0))))
                visible << row;
        return !visible.isEmpty();
    });
    const bool all = Spin([&] {
        for (int row : visible)
            if (list.GetImageState(row) != CThumbsListCtrl::ImageState::Ready &&
                list.GetImageState(row) != CThumbsListCtrl::ImageState::Failed)
                return false;
        return true;
    });
    QCoreApplication::processEvents(); // the last thumbnails painted
    const double shown = clock.nsecsElapsed() / 1e6;
    std::printf("%lld JPEGs, %lld cells visible in %d x %d: %s after %.1f ms; "
                "longest event-loop gap %.1f ms; %d files read\n",
                (long long)names.size(), (long long)visible.size(), width, height,
                all ? "all thumbnails shown" : "NOT all shown", shown, gaps.LongestMs(),
                list.GetThumbnailReadCount());
    return all ? 0 : 1;
}

// CPU time of one thread per file read for its thumbnail.
int Read(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    double total = 0;
    int embedded = 0;
    for (const QString& n : names) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        const ThumbnailResult r = ReadThumbnail(QDir(folder).filePath(n));
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        if (r.thumbnail.isNull())
            std::fprintf(stderr, "%s: no thumbnail\n", qPrintable(n));
        // A decoded image names its bit depth; an embedded thumbnail does not.
        if (!r.thumbnail.isNull() && !r.propertiesText.endsWith(QStringLiteral(" Bit")))
            ++embedded;
        total += (b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6;
    }
    const double each = names.isEmpty() ? 0.0 : total / names.size();
    std::printf("%lld files read: %.2f ms CPU each (%.0f thumbnails per second on one thread), "
                "%d from their Exif thumbnail\n",
                (long long)names.size(), each, each > 0 ? 1000.0 / each : 0.0, embedded);
    return 0;
}

int Render(const QString& folder, const QString& out)
{
    CThumbsListCtrl list;
    list.OnCreate();
    list.resize(660, 300);
    for (const QString& n : QDir(folder).entryList(QDir::Files, QDir::Name))
        list.AddFile(QDir(folder).filePath(n));
    list.SelectItem(1, true);
    list.show();
    // The first paint asks for every image: the fallbacks show.
    const QString fallback = QDir(out).filePath(QStringLiteral("list_fallback.png"));
    if (!list.grab().save(fallback))
        return 1;
    std::printf("%s\n", qPrintable(fallback));
    const auto settled = [&] {
        for (int row = 0; row < list.GetItemCount(); ++row) {
            const auto s = list.GetImageState(row);
            if (s != CThumbsListCtrl::ImageState::Ready && s != CThumbsListCtrl::ImageState::Failed)
                return false;
        }
        return true;
    };
    for (auto [view, name] : {std::pair{CThumbsListCtrl::View::Thumbnails, "thumbnails"},
                              std::pair{CThumbsListCtrl::View::Details, "details"},
                              std::pair{CThumbsListCtrl::View::LargeIcons, "large_icons"},
                              std::pair{CThumbsListCtrl::View::List, "list"}}) {
        list.SetView(view);
        Spin(settled, 10);
        Spin([] { return false; }, 1);
        const QString file = QDir(out).filePath(QStringLiteral("list_%1.png").arg(name));
        if (!list.grab().save(file))
            return 1;
        std::printf("%s\n", qPrintable(file));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == "add")
        return Add(args[2].toInt());
    if (args.size() >= 3 && args[1] == "thumbs")
        return Thumbs(args[2], args.size() > 4 ? args[3].toInt() : 1920,
                      args.size() > 4 ? args[4].toInt() : 1080);
    if (args.size() >= 3 && args[1] == "read")
        return Read(args[2]);
    if (args.size() >= 4 && args[1] == "render")
        return Render(args[2], args[3]);
    std::fprintf(
        stderr,
        "usage: bench_ui_list add COUNT | thumbs FOLDER [W H] | read FOLDER | render FOLDER OUT\n");
    return 2;
}

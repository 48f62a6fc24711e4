/*
 * Checks CThumbsListCtrl from two sides: the bookkeeping of paths, rows, selection and change
 * signals, and the per-item image states that paint requests drive. The paint requests come
 * through RequestImage, and the tests poll for their results with WaitUntil. TakeNextPaths hands
 * paths to a worker through a cursor the caller keeps, so adds and removals on the GUI thread must
 * neither repeat a path nor drop one. The thumbnail tests call OnCreate first, then count file
 * reads with GetThumbnailReadCount to prove that a state, once reached, is kept across views and
 * repeated requests. The helpers make one-colour pictures in temporary folders, pad files, collect
 * paths and count itemChanged signals.
 */
#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <thread>

#include <QAbstractItemView>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include "platform/file_name.h"
#include "ui/file_list/thumbnail_pool.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui_test_util.h"

namespace {

using View = CThumbsListCtrl::View;
using State = CThumbsListCtrl::ImageState;

// A picture of one colour, saved in the format the suffix names.
QString MakeImage(const QTemporaryDir& dir, const QString& name, int w, int h,
                  QImage::Format format = QImage::Format_RGB888, QColor color = Qt::red)
{
    QImage image(w, h, format);
    image.fill(color);
    const QString path = dir.filePath(name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return and so can only be used in a
    // function returning void; the path comes back even when saving failed.
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

// Pads a file with bytes after its end (decoders stop before them) to `bytes`.
void PadTo(const QString& path, qint64 bytes)
{
    QFile file(path);
    // Append mode puts the zeros after the picture's last byte, so the decoder reads the same
    // image while the file size grows.
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The pad count bytes - size must not be negative; PadTo(png, 2047) on a smaller PNG writes
    // 2047 minus its size in zero bytes.
    ASSERT_LE(file.size(), bytes);
    file.write(QByteArray(bytes - file.size(), '\0'));
}

// Reads the path store, which the tests compare separately from the item count, so a removal that
// reached only one of the two shows up.
QStringList Paths(const CThumbsListCtrl& list)
{
    QStringList paths;
    for (int i = 0; i < list.GetPathCount(); ++i)
        paths << list.GetPathAt(i);
    return paths;
}

// Counts the list's change signals.
struct ChangeCounter {
    int count = 0;
    // The connection's context is the list, so it lasts as long as the list does; each test
    // declares the counter after the list, and nothing is counted before the counter is made.
    explicit ChangeCounter(CThumbsListCtrl& list)
    {
        QObject::connect(&list, &CThumbsListCtrl::itemChanged, &list, [this] { ++count; });
    }
};

QColor Pixel(const QPixmap& pixmap, int x, int y)
{
    return pixmap.toImage().pixelColor(x, y);
}

} // namespace

TEST(FileList, RemovingSelectedRowsFromTheHighestDownLeavesTheOthers)
{
    CThumbsListCtrl list;
    for (int i = 1; i <= 5; ++i)
        list.AddFile(QStringLiteral("/pics/%1.png").arg(i));
    // The second argument decides whether the row ends up selected along with the others, as the
    // resulting {1, 2} shows.
    list.SelectItem(0, false);
    list.SelectItem(1, true);
    list.SelectItem(2, true);
    const QList<int> selected = list.GetSelectedIndexes();
    ASSERT_EQ(selected, (QList<int>{1, 2}));
    // Removing from the highest index keeps the lower indexes valid; removing 1 first would shift
    // 3.png to row 1, and then removing row 2 would take 4.png instead.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        list.RemoveFileAt(*it);

    EXPECT_EQ(Paths(list), (QStringList{"/pics/1.png", "/pics/4.png", "/pics/5.png"}));
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1, 0), "4.png");
    EXPECT_EQ(list.GetItemText(2, 0), "5.png");

    // Indexes past the end or below zero leave both counts alone, and GetPathAt gives an empty
    // string for them.
    list.RemoveFileAt(3);
    list.RemoveFileAt(-1);
    EXPECT_EQ(list.GetPathCount(), 3);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetPathAt(3), "");
    EXPECT_EQ(list.GetPathAt(-1), "");
}

TEST(FileList, AddFileSelectsTheFirstItemAndKeepsTheOtherSelections)
{
    CThumbsListCtrl list;
    for (int i = 1; i <= 3; ++i)
        list.AddFile(QStringLiteral("/pics/%1.png").arg(i));
    list.SelectItem(0, false);
    list.SelectItem(2, true);
    EXPECT_EQ(list.GetSelectedPath(), "/pics/3.png");
    ChangeCounter changed(list);

    list.AddFile("/pics/4.png");

    EXPECT_EQ(list.GetItemCount(), 4);
    // Row 0 is added to the selection and row 2 stays; GetSelectedPath follows the current row,
    // which is now 0.
    EXPECT_EQ(list.GetSelectedIndexes(), (QList<int>{0, 2}));
    EXPECT_EQ(list.GetCurrentView()->currentIndex().row(), 0);
    EXPECT_EQ(list.GetSelectedPath(), "/pics/1.png");
    EXPECT_GE(changed.count, 2); // the item added, then the selection
}

TEST(FileList, RemoveAllFilesEmptiesTheListAndStartsTheSerialsAfresh)
{
    CThumbsListCtrl list;
    for (int i = 1; i <= 4; ++i)
        list.AddFile(QStringLiteral("/pics/%1.png").arg(i));
    // The cursor belongs to the caller and moves past each path it takes; here it stands after
    // 2.png when the list is emptied.
    uint64_t cursor = 0;
    EXPECT_EQ(list.TakeNextPaths(cursor, 2).size(), 2);
    ChangeCounter changed(list);

    list.RemoveAllFiles();

    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetPathCount(), 0);
    EXPECT_EQ(list.GetSelectedPath(), "");
    EXPECT_TRUE(list.GetSelectedIndexes().isEmpty());
    EXPECT_GE(changed.count, 1);
    // The old cursor finds nothing left, yet it is not stuck past the old entries, as the next
    // take shows.
    EXPECT_TRUE(list.TakeNextPaths(cursor, 10).isEmpty());
    // A run that goes on takes the files added afterwards, and only those.
    list.AddFile("/pics/new.png");
    EXPECT_EQ(list.TakeNextPaths(cursor, 10), QStringList{"/pics/new.png"});
    // Adding to an empty list makes the new file the first item, and adding selects the first
    // item.
    EXPECT_EQ(list.GetSelectedPath(), "/pics/new.png");
}

TEST(FileList, TakeNextPathsSkipsRemovedEntriesAndTakesAddedOnes)
{
    CThumbsListCtrl list;
    for (int i = 1; i <= 5; ++i)
        list.AddFile(QStringLiteral("/pics/%1.png").arg(i));
    uint64_t cursor = 0;
    // Trace: the cursor passes 1 and 2; 1.png is removed after it was taken, and 3.png is removed
    // before it was taken, so the next take yields 4, 5 and the newly added 6. A count of 0 takes
    // nothing.
    EXPECT_EQ(list.TakeNextPaths(cursor, 2), (QStringList{"/pics/1.png", "/pics/2.png"}));
    list.RemoveFileAt(0); // taken already
    list.RemoveFileAt(1); // 3.png, not taken yet
    list.AddFile("/pics/6.png");
    EXPECT_EQ(list.TakeNextPaths(cursor, 10),
              (QStringList{"/pics/4.png", "/pics/5.png", "/pics/6.png"}));
    EXPECT_TRUE(list.TakeNextPaths(cursor, 10).isEmpty());
    EXPECT_TRUE(list.TakeNextPaths(cursor, 0).isEmpty());
}

TEST(FileList, TakeNextPathsWhileTheGuiThreadAddsAndRemoves)
{
    CThumbsListCtrl list;
    constexpr int kFiles = 3000;
    std::atomic<bool> adding{true};
    QStringList taken;
    // The worker takes batches of 7 paths at a time while the GUI thread keeps changing the list
    // under it.
    std::thread batch([&] {
        uint64_t cursor = 0;
        for (;;) {
            // The flag is read before the take. An empty batch taken after the flag has gone false
            // therefore proves that every add came first; reading it after the take could end the
            // loop with one last path still waiting.
            const bool last = !adding.load();
            const QStringList paths = list.TakeNextPaths(cursor, 7);
            taken << paths;
            if (last && paths.isEmpty())
                break;
        }
    });
    std::set<int> removed;
    for (int i = 0; i < kFiles; ++i) {
        // Five zero-padded digits make string order equal to numeric order, which the ASSERT_LT
        // check below relies on; mid(3) strips "/p/" to recover the number.
        list.AddFile(QStringLiteral("/p/%1").arg(i, 5, 10, QChar(u'0')));
        // Now and then take out the file added just before this one.
        if (i % 3 == 2) {
            // The last row is the file just added, so row count - 2 is the one added before it;
            // for i = 2 that removes /p/00001.
            const int row = list.GetItemCount() - 2;
            removed.insert(list.GetPathAt(row).mid(3).toInt());
            list.RemoveFileAt(row);
        }
    }
    adding = false;
    batch.join();

    // In list order, none twice; every file that stayed in the list came.
    for (qsizetype i = 1; i < taken.size(); ++i)
        ASSERT_LT(taken[i - 1], taken[i]);
    std::set<int> got;
    for (const QString& p : taken)
        got.insert(p.mid(3).toInt());
    for (int i = 0; i < kFiles; ++i) {
        if (!removed.count(i)) {
            ASSERT_TRUE(got.count(i)) << i;
        }
    }
    // Trace for the count: 3000 adds with one removal every third add (i = 2, 5, …, 2999), so 1000
    // paths are removed.
    EXPECT_EQ(list.GetPathCount(), kFiles - int(removed.size()));
}

TEST(ThumbnailStates, FallbackFirstThenTheThumbnailAtTheNextRequest)
{
    QTemporaryDir dir;
    const QString path = MakeImage(dir, "red.png", 640, 480);
    CThumbsListCtrl list;
    // OnCreate is called before any request; the tests that read thumbnails all call it first.
    list.OnCreate();
    list.AddFile(path);
    ASSERT_EQ(list.GetImageState(0), State::New);

    // The first request only gives the 120 x 94 placeholder and marks the item Fallback; no read
    // is queued yet.
    RequestImage(list, 0);
    EXPECT_EQ(list.GetImageState(0), State::Fallback);
    EXPECT_EQ(list.GetItemImage(0).size(), QSize(120, 94)); // the placeholder
    EXPECT_EQ(list.GetItemText(0, 1), ""); // the file is not read at the first request
    // With 0 seconds and a condition that never holds, WaitUntil runs one round of events and
    // returns; any queued read would have had the chance to start.
    WaitUntil([] { return false; }, 0);
    EXPECT_EQ(list.GetThumbnailReadCount(), 0);

    RequestImage(list, 0);
    // The second request starts the read; the state reaches Ready once the pool's result has been
    // delivered through the event loop.
    ASSERT_TRUE(WaitUntil([&] { return list.GetImageState(0) == State::Ready; }));
    const QPixmap thumb = list.GetItemImage(0);
    ASSERT_EQ(thumb.size(), QSize(120, 95));
    EXPECT_EQ(Pixel(thumb, 60, 47), QColor(Qt::red));
    // Trace: 640 x 480 scaled into 120 wide gives 120 x 90, centred in 95 rows, which leaves about
    // 2 white rows at the top, so row 0 is margin and row 47 is picture.
    EXPECT_EQ(Pixel(thumb, 60, 0), QColor(Qt::white)); // 120 x 90 centred on white

    // Asked again, also after another view, the file is not read again.
    for (int i = 0; i < 5; ++i)
        RequestImage(list, 0);
    list.SetView(View::Details);
    RequestImage(list, 0);
    list.SetView(View::Thumbnails);
    RequestImage(list, 0);
    WaitUntil([] { return false; }, 0);
    EXPECT_EQ(list.GetThumbnailReadCount(), 1);
    // An equal cacheKey means the very same pixmap is returned, not a second decode of the file.
    EXPECT_EQ(list.GetItemImage(0).cacheKey(), thumb.cacheKey());
}

TEST(ThumbnailStates, IconViewsShowTheTypeIconAndReadNoFile)
{
    QTemporaryDir dir;
    const QString path = MakeImage(dir, "red.png", 64, 48);
    const struct {
        View view;
        int side;
    } cases[] = {{View::LargeIcons, 32}, {View::SmallIcons, 16}, {View::List, 16}};
    for (const auto& c : cases) {
        CThumbsListCtrl list;
        list.OnCreate();
        list.SetView(c.view);
        list.AddFile(path);
        for (int i = 0; i < 3; ++i)
            RequestImage(list, 0);
        WaitUntil([] { return false; }, 0);
        EXPECT_EQ(list.GetImageState(0), State::New) << int(c.view);
        EXPECT_EQ(list.GetThumbnailReadCount(), 0) << int(c.view);
        EXPECT_EQ(list.GetItemImage(0).deviceIndependentSize().toSize(), QSize(c.side, c.side));
    }
}

TEST(ThumbnailStates, AFileThatCannotBeDecodedIsTriedOnce)
{
    QTemporaryDir dir;
    // The first file has content no decoder takes; the second never exists. Both must end Failed
    // after one read each.
    const QString bad = dir.filePath("bad.png");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no picture");
    }
    const QString missing = dir.filePath("missing.png");
    CThumbsListCtrl list;
    list.OnCreate();
    list.AddFile(bad);
    list.AddFile(missing);

    // Two requests per row: the first gives the placeholder, the second queues the read.
    for (int row = 0; row < 2; ++row) {
        RequestImage(list, row);
        RequestImage(list, row);
    }
    ASSERT_TRUE(WaitUntil([&] {
        return list.GetImageState(0) == State::Failed && list.GetImageState(1) == State::Failed;
    }));
    for (View view : {View::Thumbnails, View::Details, View::Thumbnails}) {
        list.SetView(view);
        for (int i = 0; i < 5; ++i)
            for (int row = 0; row < 2; ++row)
                RequestImage(list, row);
        WaitUntil([] { return false; }, 0);
    }
    // The 15 further requests per view and the view changes add no reads: a Failed item is not
    // read again while its file is unchanged.
    EXPECT_EQ(list.GetThumbnailReadCount(), 2);
    EXPECT_EQ(list.GetImageState(0), State::Failed);
    EXPECT_TRUE(list.GetItemImage(0).isNull()); // no image in the thumbnails view
    // The unreadable file could be opened, so its size shows: 18 bytes rounds down to 0 K. It has
    // no picture, so the properties column stays empty.
    EXPECT_EQ(list.GetItemText(0, 1), "0 K");
    EXPECT_EQ(list.GetItemText(0, 2), "");
    EXPECT_EQ(list.GetItemText(1, 1), ""); // could not be opened
    list.SetView(View::Details);
    EXPECT_EQ(list.GetItemImage(0).deviceIndependentSize().toSize(), QSize(16, 16));
}

TEST(ThumbnailStates, AFailedFileIsTriedAgainOnlyOnceItHasChanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("arriving.png");
    const auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // Each round requests once and waits up to 5 s for the state to leave Pending, so a read that
    // was started has finished before the next request.
    const auto requestAndSettle = [](CThumbsListCtrl& list) {
        for (int i = 0; i < 5; ++i) {
            RequestImage(list, 0);
            WaitUntil([&] { return list.GetImageState(0) != State::Pending; }, 5);
        }
    };
    write("still being written");
    CThumbsListCtrl list;
    list.OnCreate();
    list.AddFile(path);
    RequestImage(list, 0);
    requestAndSettle(list);
    ASSERT_EQ(list.GetImageState(0), State::Failed);
    EXPECT_EQ(list.GetThumbnailReadCount(), 1); // unchanged: not tried again

    // The same size, a later modification time: tried once more, fails again.
    write("STILL BEING WRITTEN");
    const QByteArray name = EncodeFileName(path);
    // UTIME_OMIT leaves the access time as it is; the modification time goes 10 s ahead, so it
    // differs even when both writes fall in the same second.
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    // EncodeFileName gives the path in the bytes the file system call takes.
    ASSERT_EQ(utimensat(AT_FDCWD, name.constData(), later, 0), 0);
    requestAndSettle(list);
    EXPECT_EQ(list.GetImageState(0), State::Failed);
    EXPECT_EQ(list.GetThumbnailReadCount(), 2);

    // Written whole (another size): its thumbnail comes at the next request.
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::blue);
    // A real PNG of another size counts as a change; the next request reads it and the item
    // becomes Ready with a blue thumbnail.
    ASSERT_TRUE(image.save(path, "PNG"));
    requestAndSettle(list);
    EXPECT_EQ(list.GetImageState(0), State::Ready);
    EXPECT_EQ(list.GetThumbnailReadCount(), 3);
    EXPECT_EQ(Pixel(list.GetItemImage(0), 60, 47), QColor(Qt::blue));
}

TEST(DetailsView, ColumnsOfReadFiles)
{
    QTemporaryDir dir;
    const QString png = MakeImage(dir, "a.png", 640, 480);
    // 2047 bytes gives 2047 / 1024 = 1 in integer division, so the column shows 1 K, not 2 K.
    PadTo(png, 2047);
    const QString small = MakeImage(dir, "b.png", 16, 16);
    const QString jpeg = MakeImage(dir, "c.jpg", 1600, 1200);
    // The grey JPEG is there to show the bit depth column reads 8 rather than 24.
    const QString grey = MakeImage(dir, "d.jpeg", 400, 300, QImage::Format_Grayscale8, Qt::gray);
    ASSERT_LT(QFile(small).size(), 1024);
    const struct {
        QString path, name, size, properties;
    } cases[] = {
        {png, "a.png", "1 K", "640 x 480  24 Bit"}, // 2047 bytes: rounded down
        {small, "b.png", "0 K", "16 x 16  24 Bit"},
        {jpeg, "c.jpg", QString("%1 K").arg(QFile(jpeg).size() / 1024), "1600 x 1200  24 Bit"},
        {grey, "d.jpeg", QString("%1 K").arg(QFile(grey).size() / 1024), "400 x 300  8 Bit"},
    };
    CThumbsListCtrl list;
    list.OnCreate();
    list.SetView(View::Details);
    for (const auto& c : cases)
        list.AddFile(c.path);
    for (int row = 0; row < list.GetItemCount(); ++row) {
        RequestImage(list, row);
        // As in the thumbnails view, the details columns stay empty after the first request; only
        // the second request reads the file.
        EXPECT_EQ(list.GetItemText(row, 3), ""); // not read at the first request
        RequestImage(list, row);
    }
    ASSERT_TRUE(WaitUntil([&] {
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetImageState(row) != State::Ready)
                return false;
        return true;
    }));
    for (int row = 0; row < list.GetItemCount(); ++row) {
        const auto& c = cases[row];
        EXPECT_EQ(list.GetItemText(row, 0), c.name);
        EXPECT_EQ(list.GetItemText(row, 1), c.size) << c.name.toStdString();
        EXPECT_EQ(list.GetItemText(row, 2), c.properties);
        EXPECT_EQ(list.GetItemText(row, 3), c.path);
        EXPECT_EQ(list.GetItemImage(row).deviceIndependentSize().toSize(), QSize(16, 16));
    }
    // The thumbnails made on the way show in the thumbnails view without another read.
    list.SetView(View::Thumbnails);
    // The 1600 x 1200 file was read while the details view was shown, yet its 120 x 95 thumbnail
    // is ready for the thumbnails view; the count stays at one read per file.
    EXPECT_EQ(list.GetItemImage(2).size(), QSize(120, 95));
    EXPECT_EQ(list.GetThumbnailReadCount(), 4);

    auto* table = list.findChild<QTreeView*>();
    ASSERT_NE(table, nullptr);
    const QStringList headings{"Name", "Size", "Image properties", "Path"};
    // Default column widths in pixels, checked against the header of the details tree view.
    const int widths[] = {150, 50, 120, 260};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(table->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
        EXPECT_EQ(table->header()->sectionSize(c), widths[c]);
    }
}

TEST(ShellIcons, ExtensionsThatDifferInCaseHaveTwoKeys)
{
    CThumbsListCtrl list;
    list.OnCreate();
    list.SetView(View::SmallIcons);
    for (const char* p : {"/x/a.JPG", "/x/b.jpg", "/x/c.jpg", "/x/noext"})
        list.AddFile(p);
    for (int row = 0; row < list.GetItemCount(); ++row)
        EXPECT_FALSE(list.GetItemImage(row).isNull());
    // Trace: a.JPG and b.jpg give two keys because case counts, c.jpg shares b's key, and the file
    // without an extension is keyed by its whole path; the expected list is in ascending character
    // order ('/' < 'J' < 'j').
    EXPECT_EQ(list.GetIconKeys(), (QStringList{"foo./x/noext", "foo.JPG", "foo.jpg"}));
    list.SetView(View::Thumbnails);
    // The icons taken in the small-icons view are not in the thumbnails view's map.
    EXPECT_TRUE(list.GetIconKeys().isEmpty()); // each size has its own map
}

TEST(FileList, ShownListFillsItsThumbnailsAndColumnsThroughItsOwnPainting)
{
    QTemporaryDir dir;
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    CThumbsListCtrl list;
    list.OnCreate();
    list.resize(700, 300);
    for (int i = 0; i < 4; ++i)
        list.AddFile(
            MakeImage(dir, QString("%1.png").arg(i), 300, 200, QImage::Format_RGB888, colors[i]));
    // No RequestImage here: showing the list lets its own painting request each visible item again
    // and again, until every thumbnail is Ready.
    list.show();
    ASSERT_TRUE(WaitUntil([&] {
        for (int row = 0; row < 4; ++row)
            if (list.GetImageState(row) != State::Ready)
                return false;
        return true;
    }));
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Pixel(list.GetItemImage(row), 60, 47), colors[row]);
    list.AddFile(MakeImage(dir, "late.png", 64, 64));
    list.SetView(View::Details);
    // Switching to details paints the late file's row, and the properties column fills once it has
    // been read.
    ASSERT_TRUE(WaitUntil([&] { return list.GetItemText(4, 2) == "64 x 64  24 Bit"; }));
    // Five reads for five files: the details columns of the first four come from the reads already
    // made for their thumbnails.
    EXPECT_EQ(list.GetThumbnailReadCount(), 5);
}

TEST(ThumbnailStates, RemovedFilesAreNotReadAnyMore)
{
    QTemporaryDir dir;
    constexpr int kFiles = 40;
    const QString path = MakeImage(dir, "big.png", 1500, 1000);
    CThumbsListCtrl list;
    list.OnCreate();
    for (int i = 0; i < kFiles; ++i)
        list.AddFile(path);
    // Two requests per row queue 40 reads of a large picture, more than the pool can run at once.
    for (int row = 0; row < kFiles; ++row) {
        RequestImage(list, row);
        RequestImage(list, row);
    }
    // All rows are removed right after queueing; the queued reads must be dropped with them.
    for (int row = kFiles - 1; row >= 0; --row)
        list.RemoveFileAt(row);
    WaitUntil([] { return false; }, 1);
    // Only the reads that had started stay; their results find no item.
    EXPECT_LE(list.GetThumbnailReadCount(), ThumbnailPool::DefaultThreadCount() + 2);
    EXPECT_EQ(list.GetItemCount(), 0);

    // Going away while reads run: the list does not wait for them, and no result reaches it.
    auto* leaving = new CThumbsListCtrl;
    for (int i = 0; i < kFiles; ++i)
        leaving->AddFile(path);
    for (int row = 0; row < kFiles; ++row) {
        RequestImage(*leaving, row);
        RequestImage(*leaving, row);
    }
    ASSERT_TRUE(WaitUntil([&] { return leaving->GetThumbnailReadCount() > 0; }));
    // Deleted while its reads are still running; the 1-second wait after it gives any late result
    // time to arrive where the list used to be.
    delete leaving;
    WaitUntil([] { return false; }, 1);
}

TEST(FileList, EachViewPlacesItsItemsAfterAnyOtherView)
{
    CThumbsListCtrl list;
    list.OnCreate();
    list.resize(700, 400);
    for (int i = 0; i < 3; ++i)
        list.AddFile(QStringLiteral("/pics/%1.png").arg(i));
    list.show();
    // Offset of item 1 from item 0: thumbnails and large icons in rows of 125 x 120
    // cells, small icons in rows, the list in columns.
    const struct {
        View view;
        bool across;
        int step; // 0: any
    } cases[] = {{View::List, false, 0},      {View::Thumbnails, true, 125},
                 {View::SmallIcons, true, 0}, {View::LargeIcons, true, 125},
                 {View::List, false, 0},      {View::Thumbnails, true, 125}};
    for (const auto& c : cases) {
        list.SetView(c.view);
        // One round of events lets the new view lay out its items before visualRect is read.
        WaitUntil([] { return false; }, 0);
        QAbstractItemView* view = list.GetCurrentView();
        const QRect a = view->visualRect(view->model()->index(0, 0));
        const QRect b = view->visualRect(view->model()->index(1, 0));
        SCOPED_TRACE(int(c.view));
        if (c.across) {
            EXPECT_EQ(a.y(), b.y());
            EXPECT_GT(b.x(), a.x());
            if (c.step) {
                EXPECT_EQ(b.x() - a.x(), c.step);
            }
        } else {
            EXPECT_EQ(a.x(), b.x());
            EXPECT_GT(b.y(), a.y());
        }
    }
}

TEST(FileList, AddFileGivesTheListTheFocus)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* list = new CThumbsListCtrl(&window);
    list->setGeometry(0, 30, 400, 200);
    window.show();
    window.activateWindow();
    // The line edit holds the focus first, so the list can only have it if AddFile moves it there.
    edit->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return edit->hasFocus(); }, 5));
    list->AddFile("/pics/a.png");
    EXPECT_TRUE(list->GetCurrentView()->hasFocus());
    list->SetView(View::Details); // the focus goes along to the view shown
    EXPECT_TRUE(list->GetCurrentView()->hasFocus());
    // The list itself reports focus as well as its current view.
    EXPECT_TRUE(list->hasFocus());
}

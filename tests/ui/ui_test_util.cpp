/*
 * Helpers for UI tests that drive the Qt event loop from the test's own thread: polling waits, a
 * check that events still flow, a single paint of a list item through its current view's delegate,
 * a geometric check that a picture is fitted with its aspect, and the save and restore of the
 * global options record for OptionsTest.
 */
#include "ui_test_util.h"

#include <cstdlib>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QThread>
#include <QTimer>

#include "tests/ui/ui_languages.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/preview/dib_static.h"

// Example: with seconds = 0 and a condition that never holds, it processes events once, sleeps 2
// ms, and then returns false because 2 > 0 ms.
bool WaitUntil(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool EventsGoOn(int ticks)
{
    int ticked = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticked; });
    timer.start();
    return WaitUntil([&] { return ticked >= ticks; });
}

bool PreviewLoaded(const CDIBStatic& preview, int seconds)
{
    return WaitUntil([&] { return !preview.IsLoading(); }, seconds);
}

void RequestImage(CThumbsListCtrl& list, int row)
{
    list.GetItemCount(); // the items added so far are in the view
    QAbstractItemView* view = list.GetCurrentView();
    QImage canvas(200, 150, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = QRect(0, 0, 200, 150);
    option.decorationSize = view->iconSize();
    option.widget = view;
    // The picture painted is thrown away; calling the delegate's paint method is what makes the
    // list see a request for that row.
    view->itemDelegate()->paint(&painter, option, view->model()->index(row, 0));
}

// Example: client 400 x 300 and picture 800 x 400; the full width 400 needs height 400 * 400 / 800
// = 200 (±1), and margins of 50 above and 50 below are even.
bool FitsWithAspect(const QRect& canvas, const QRect& client, int w, int h)
{
    if (!client.contains(canvas))
        return false;
    const bool fullWidth = canvas.width() == client.width();
    const bool fullHeight = canvas.height() == client.height();
    if (fullWidth && std::abs(canvas.height() - client.width() * h / w) > 1)
        return false;
    if (fullHeight && std::abs(canvas.width() - client.height() * w / h) > 1)
        return false;
    const int left = canvas.left() - client.left(), right = client.right() - canvas.right();
    const int top = canvas.top() - client.top(), bottom = client.bottom() - canvas.bottom();
    return (fullWidth || fullHeight) && std::abs(left - right) <= 1 && std::abs(top - bottom) <= 1;
}

void OptionsTest::SetUp()
{
    LoadBuiltinTexts();
    // The built-in texts are loaded before the snapshot, so the test starts in English; TearDown
    // puts the snapshot back under the options lock.
    saved = SnapshotOptions();
}

void OptionsTest::TearDown()
{
    std::lock_guard lock(OptionsLock());
    theOptions = saved;
}

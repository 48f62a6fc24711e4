#include "ui_test_util.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QThread>

#include "ui/thumbs_list_ctrl.h"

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
    view->itemDelegate()->paint(&painter, option, view->model()->index(row, 0));
}

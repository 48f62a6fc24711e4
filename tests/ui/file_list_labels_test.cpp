// Each item of the file list is as large as its own label needs, up to the
// view's cell, whatever the other items' names.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QImage>
#include <QListView>
#include <QPalette>

#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui_test_util.h"

namespace {

using View = CThumbsListCtrl::View;

const QString kShort = QStringLiteral("/pics/a.png");
const QString kLong =
    QStringLiteral("/pics/holiday_2026_the_whole_family_at_the_lake_edited_final.png");

struct Shown {
    QListView* view = nullptr;
    QList<QRect> rects; // the items' visual rects, in list order
    QImage picture;     // the viewport with every item selected
};

// The list in `view` with the files in that order, every item selected.
Shown Show(CThumbsListCtrl& list, View view, const QStringList& paths)
{
    list.OnCreate();
    list.resize(700, 300);
    for (const QString& p : paths)
        list.AddFile(p);
    list.SetView(view);
    list.show();
    for (int i = 0; i < paths.size(); ++i)
        list.SelectItem(i, true);
    WaitUntil([] { return false; }, 0);
    Shown shown;
    shown.view = qobject_cast<QListView*>(list.GetCurrentView());
    if (!shown.view)
        return shown;
    for (int i = 0; i < paths.size(); ++i)
        shown.rects << shown.view->visualRect(shown.view->model()->index(i, 0));
    shown.picture = shown.view->viewport()->grab().toImage();
    return shown;
}

} // namespace

TEST(FileListLabels, EachItemFitsItsOwnNameWithinItsCell)
{
    const View views[] = {View::Thumbnails, View::LargeIcons, View::SmallIcons, View::List};
    const QStringList orders[] = {
        {kShort, kLong, kShort}, // a short first name must not cut the long one
        {kLong, kShort, kLong},  // a long first name must not widen the others
    };
    for (View v : views) {
        for (const QStringList& paths : orders) {
            SCOPED_TRACE(testing::Message() << "view " << int(v) << ", first " << paths[0].size());
            CThumbsListCtrl list;
            const Shown shown = Show(list, v, paths);
            ASSERT_TRUE(shown.view);
            const QSize cell = shown.view->gridSize();
            ASSERT_TRUE(cell.isValid());
            const QFontMetrics metrics(shown.view->font());
            for (int i = 0; i < paths.size(); ++i) {
                const QRect r = shown.rects[i];
                SCOPED_TRACE(i);
                EXPECT_LE(r.width(), cell.width());
                EXPECT_LE(r.height(), cell.height());
                for (int j = 0; j < i; ++j)
                    EXPECT_FALSE(r.intersects(shown.rects[j])) << j;
                if (paths[i] == kLong) {
                    // Longer than a cell: it takes the whole cell's width.
                    EXPECT_EQ(r.width(), cell.width());
                } else if (v != View::List) {
                    // The list view makes every item as wide as its column.
                    EXPECT_LT(r.width(), std::max(shown.view->iconSize().width(), 16) +
                                             metrics.horizontalAdvance(QStringLiteral("a.png")) +
                                             24);
                }
            }
            // No highlight outside the items.
            const QRgb highlight = shown.view->palette().color(QPalette::Highlight).rgb();
            const qreal dpr = shown.picture.devicePixelRatio();
            int highlighted = 0;
            for (int y = 0; y < shown.picture.height(); ++y)
                for (int x = 0; x < shown.picture.width(); ++x) {
                    if (shown.picture.pixel(x, y) != highlight)
                        continue;
                    ++highlighted;
                    const QPoint at(int(x / dpr), int(y / dpr));
                    bool inside = false;
                    for (const QRect& r : shown.rects)
                        inside = inside || r.contains(at);
                    ASSERT_TRUE(inside) << at.x() << "," << at.y();
                }
            EXPECT_GT(highlighted, 0);
        }
    }
}

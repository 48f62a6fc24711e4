/*
 * A widget that shows one model of files through a list view (thumbnails, large and small icons,
 * list) and a tree view (details), stacked, with one selection model shared by both. Painting an
 * item's name cell asks LoadThumbnail for its image, which moves the item from new to fallback to
 * pending. The pool then reads the file off the GUI thread, and OnThumbnailReady hands the result
 * to the model by the item's serial. Paths are held in m_paths, under the list lock, for other
 * threads, and in the model for the views; adding and removing change both. Model() flushes
 * appended items before any read of the model.
 */
#include "ui/file_list/thumbs_list_ctrl.h"

#include <algorithm>
#include <functional>
#include <set>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTreeView>

#include "core/locale_manager.h"
#include "ui/file_list/thumbnail_pool.h"

namespace {

// Widths for the name, size, image properties and path columns, in column order, set in OnCreate.
constexpr int kColumnWidths[FileListModel::ColumnCount] = {150, 50, 120, 260};
// The icon views' grid cell; below a 120 x 95 thumbnail it leaves 25 pixels for the label.
constexpr QSize kIconSpacing(125, 120);
// Each cell's width in the small icons and list views; the height follows the font, as set in
// SetView.
constexpr int kSmallItemWidth = 150;

// Painting an item is the view's request for its image; the details view also
// draws grid lines. In the list views each item is sized for its own label,
// never beyond the view's cell.
class ItemDelegate : public QStyledItemDelegate {
public:
    ItemDelegate(std::function<void(int)> request, bool gridLines, QObject* parent)
        : QStyledItemDelegate(parent), m_request(std::move(request)), m_gridLines(gridLines)
    {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // Only the name column asks, so a details row makes one request per paint rather than one
        // per column.
        if (index.column() == FileListModel::NameColumn)
            m_request(index.row());
        QStyledItemDelegate::paint(painter, option, index);
        // Drawn after the default painting so the bottom and right edge lines lie over it.
        if (m_gridLines) {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Midlight));
            const QRect r = option.rect;
            painter->drawLine(r.bottomLeft(), r.bottomRight());
            painter->drawLine(r.topRight(), r.bottomRight());
            painter->restore();
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize own = QStyledItemDelegate::sizeHint(option, index);
        const auto* list = qobject_cast<const QListView*>(option.widget);
        if (!list || !list->gridSize().isValid())
            return own;
        // E.g. a label wanting 200 x 40 in a 150 x 22 grid gets 150 x 22; in the details view
        // option.widget is the tree view, the cast gives null and the own size stands.
        return own.boundedTo(list->gridSize());
    }

private:
    std::function<void(int)> m_request;
    bool m_gridLines;
};

void SetUpCommon(QAbstractItemView* view)
{
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows, so that a click in any details column selects the whole file.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setTextElideMode(Qt::ElideRight);
}

} // namespace

CThumbsListCtrl::CThumbsListCtrl(QWidget* parent)
    : QWidget(parent), m_model(new FileListModel(this)), m_listView(new QListView(this)),
      m_tableView(new QTreeView(this)), m_stack(new QStackedLayout(this)),
      m_pool(std::make_unique<ThumbnailPool>())
{
    const auto request = [this](int row) { LoadThumbnail(row); };
    m_model->SetDevicePixelRatio(devicePixelRatioF());

    SetUpCommon(m_listView);
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(new ItemDelegate(request, false, m_listView));
    // Each label has its own size, so the layout measures every item: in
    // batches, so that ten thousand new files never hold the window up.
    m_listView->setLayoutMode(QListView::Batched);
    m_listView->setBatchSize(1000);

    SetUpCommon(m_tableView);
    m_tableView->setModel(m_model);
    m_tableView->setRootIsDecorated(false);
    m_tableView->setItemsExpandable(false);
    // The tree view then sizes every row from one row instead of measuring each.
    m_tableView->setUniformRowHeights(true);
    m_tableView->setAllColumnsShowFocus(true);
    m_tableView->setIconSize(QSize(16, 16));
    m_tableView->header()->setSectionsMovable(false);
    m_tableView->header()->setStretchLastSection(false);
    m_tableView->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_tableView->setItemDelegate(new ItemDelegate(request, true, m_tableView));

    // One selection for every view.
    m_selection = new QItemSelectionModel(m_model, this);
    // setSelectionModel leaves the view's previous selection model alive, so each is taken before
    // the swap and deleted after it.
    QItemSelectionModel* own = m_listView->selectionModel();
    m_listView->setSelectionModel(m_selection);
    delete own;
    own = m_tableView->selectionModel();
    m_tableView->setSelectionModel(m_selection);
    delete own;

    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_listView);
    m_stack->addWidget(m_tableView);

    // Queued explicitly because ready is emitted on reader threads; OnThumbnailReady then always
    // runs later on the GUI thread with its own copy of the result.
    connect(m_pool.get(), &ThumbnailPool::ready, this, &CThumbsListCtrl::OnThumbnailReady,
            Qt::QueuedConnection);
    // itemChanged fires on a selection change and on rows inserted, removed or reset.
    connect(m_selection, &QItemSelectionModel::selectionChanged, this,
            &CThumbsListCtrl::itemChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CThumbsListCtrl::itemChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &CThumbsListCtrl::itemChanged);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CThumbsListCtrl::itemChanged);

    SetView(View::Thumbnails);
}

CThumbsListCtrl::~CThumbsListCtrl()
{
    // Once stopped, the reader threads see no owner and emit nothing more to this widget.
    m_pool->Stop();
}

void CThumbsListCtrl::OnCreate()
{
    LocaleManager* texts = LocaleManager::GetInstance();
    m_model->SetHeadings({texts->GetString("NAME"), texts->GetString("SIZE"),
                          texts->GetString("IMG_PROP"), texts->GetString("PATH")});
    for (int c = 0; c < FileListModel::ColumnCount; ++c)
        m_tableView->setColumnWidth(c, kColumnWidths[c]);
    // Reapplies the current view, whose small-view line height follows the font metrics at this
    // point.
    SetView(m_view);
}

void CThumbsListCtrl::SetView(View view)
{
    m_view = view;
    // A 13-pixel font gives max(16, 13) + 4 = 20; an 18-pixel font gives 22: a 16-pixel icon and 4
    // pixels more.
    const int lineHeight = std::max(16, fontMetrics().height()) + 4;
    switch (view) {
    case View::Thumbnails:
    case View::LargeIcons:
        m_listView->setViewMode(QListView::IconMode);
        m_listView->setFlow(QListView::LeftToRight);
        m_listView->setWrapping(true);
        m_listView->setMovement(QListView::Static);
        m_listView->setResizeMode(QListView::Adjust);
        m_listView->setWordWrap(true);
        m_listView->setGridSize(kIconSpacing);
        if (view == View::Thumbnails)
            m_listView->setIconSize(QSize(kThumbCellWidth, kThumbCellHeight));
        else
            m_listView->setIconSize(QSize(32, 32));
        break;
    case View::SmallIcons:
    case View::List:
        m_listView->setViewMode(QListView::ListMode);
        // Small icons fill rows left to right; the list fills columns top to bottom, wrapping into
        // the next column.
        m_listView->setFlow(view == View::List ? QListView::TopToBottom : QListView::LeftToRight);
        m_listView->setWrapping(true);
        m_listView->setResizeMode(QListView::Adjust);
        m_listView->setWordWrap(false);
        m_listView->setIconSize(QSize(16, 16));
        m_listView->setGridSize(QSize(kSmallItemWidth, lineHeight));
        break;
    // Details shows the tree view; the list view's settings stay as they were.
    case View::Details:
        break;
    }
    // Files dropped on the list go to the window that owns it.
    m_listView->setDragEnabled(false);
    m_listView->viewport()->setAcceptDrops(false);
    // Details, small icons and list all use the 16-pixel image set.
    m_model->SetImageSize(view == View::Thumbnails   ? ShellIcons::Size::Thumbnail
                          : view == View::LargeIcons ? ShellIcons::Size::Large
                                                     : ShellIcons::Size::Small);
    // The stack hands the focus on to the view it shows.
    QAbstractItemView* shown = GetCurrentView();
    m_stack->setCurrentWidget(shown);
    // As focus proxy, the shown view receives focus set on this widget.
    setFocusProxy(shown);
    shown->viewport()->update();
}

FileListModel& CThumbsListCtrl::Model() const
{
    m_model->Flush();
    return *m_model;
}

CThumbsListCtrl::View CThumbsListCtrl::GetView() const
{
    return m_view;
}

void CThumbsListCtrl::AddFile(const QString& path)
{
    const uint64_t serial = m_paths.Append(path);
    m_model->Append(serial, path);
    // An appended item reaches the model only at a flush, so Count() is 0 on the first add;
    // flushing makes index(0, 0) valid below.
    if (m_model->Count() == 0)
        m_model->Flush(); // item 0 must exist to be selected
    GetCurrentView()->setFocus();
    const QModelIndex first = m_model->index(0, 0);
    // Only when row 0 is not already current and selected, so repeated adds make no needless
    // selection change; Select adds row 0 without clearing the others.
    if (m_selection->currentIndex() != first || !m_selection->isRowSelected(0))
        m_selection->setCurrentIndex(first,
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void CThumbsListCtrl::RemoveAllFiles()
{
    // Results already under way come back with serials the model no longer has; OnThumbnailReady
    // finds no row and drops them.
    m_pool->CancelAll();
    m_paths.Clear();
    m_model->Clear();
}

void CThumbsListCtrl::RemoveFileAt(int index)
{
    // m_paths decides: an index it rejects changes nothing else.
    if (!m_paths.RemoveAt(index))
        return;
    // The serial is taken before the item goes; Model() flushes first, so the index matches
    // m_paths.
    m_pool->Cancel(Model().At(index).serial);
    Model().RemoveAt(index);
}

QString CThumbsListCtrl::GetPathAt(int index) const
{
    return m_paths.At(index);
}

QString CThumbsListCtrl::GetSelectedPath() const
{
    const QList<int> selected = GetSelectedIndexes();
    return selected.isEmpty() ? QString() : GetPathAt(selected.first());
}

int CThumbsListCtrl::GetPathCount() const
{
    return m_paths.Count();
}

int CThumbsListCtrl::GetItemCount() const
{
    return Model().Count();
}

QList<int> CThumbsListCtrl::GetSelectedIndexes() const
{
    // The set merges overlapping ranges and sorts: ranges 2–4 and 3–6 give 2, 3, 4, 5, 6.
    std::set<int> rows;
    for (const QItemSelectionRange& range : m_selection->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.insert(r);
    return QList<int>(rows.begin(), rows.end());
}

void CThumbsListCtrl::SelectItem(int index, bool select)
{
    if (index < 0 || index >= Model().Count())
        return;
    m_selection->select(Model().index(index, 0),
                        (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                            QItemSelectionModel::Rows);
}

QStringList CThumbsListCtrl::TakeNextPaths(uint64_t& cursor, int max) const
{
    return m_paths.TakeNext(cursor, max);
}

CThumbsListCtrl::ImageState CThumbsListCtrl::GetImageState(int index) const
{
    // Outside the list, the state is New.
    if (index < 0 || index >= Model().Count())
        return ImageState::New;
    return Model().At(index).state;
}

QPixmap CThumbsListCtrl::GetItemImage(int index) const
{
    if (index < 0 || index >= Model().Count())
        return {};
    return Model().Image(index);
}

QString CThumbsListCtrl::GetItemText(int index, int column) const
{
    if (index < 0 || index >= Model().Count() || column < 0 || column >= FileListModel::ColumnCount)
        return {};
    return Model().At(index).texts[column];
}

QStringList CThumbsListCtrl::GetIconKeys() const
{
    return Model().IconKeys();
}

int CThumbsListCtrl::GetThumbnailReadCount() const
{
    return m_pool->ReadCount();
}

QAbstractItemView* CThumbsListCtrl::GetCurrentView() const
{
    if (m_view == View::Details)
        return m_tableView;
    return m_listView;
}

void CThumbsListCtrl::LoadThumbnail(int row)
{
    // The icon and list views show only fallback icons, so no file is read for them.
    if (m_view != View::Thumbnails && m_view != View::Details)
        return;
    FileListModel::Item& item = m_model->At(row);
    switch (item.state) {
    // Each read takes two paints: this one shows the fallback, and the repaint it queues makes the
    // second request, which sends the file to the pool.
    case ThumbState::New:
        // The fallback now; the file is read at the next request, after this paint.
        item.state = ThumbState::Fallback;
        ScheduleRepaint();
        break;
    case ThumbState::Fallback:
        item.state = ThumbState::Pending;
        m_pool->Request(item.serial, item.path);
        break;
    case ThumbState::Failed:
        // A file still being written when it was read: once more when it has
        // changed, never again while it stays as it was.
        if (ReadFileStamp(item.path) != item.failedStamp) {
            item.state = ThumbState::Pending;
            m_pool->Request(item.serial, item.path);
        }
        break;
    // Pending and finished items fall here, so an item is requested at most once until its result
    // comes back.
    default:
        break;
    }
}

void CThumbsListCtrl::OnThumbnailReady(quint64 serial, const ThumbnailResult& result)
{
    const int row = m_model->RowOfSerial(serial);
    // Row is negative when the item was removed or the list cleared after the request.
    if (row >= 0)
        m_model->SetResult(row, result);
}

void CThumbsListCtrl::ScheduleRepaint()
{
    // Every item turning to fallback within one paint pass shares a single queued update.
    if (m_repaintQueued)
        return;
    m_repaintQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the update, so the paint it causes can queue another repaint.
            m_repaintQueued = false;
            GetCurrentView()->viewport()->update();
        },
        Qt::QueuedConnection);
}

/*
 * Holds the file list's rows for Qt views. Append queues items in m_pending and schedules one
 * queued Flush, which inserts them all at the end in a single row insertion. RowOfSerial
 * binary-searches m_items by serial, so items must be appended in ascending serial order.
 * SetResult fills a row's columns and thumbnail state from a read, and data asks Image for the
 * name column's decoration: a thumbnail, an icon from m_icons, or a blank cell.
 */
#include "ui/file_list/file_list_model.h"

#include <algorithm>

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

void FileListModel::SetImageSize(ShellIcons::Size size)
{
    // An unchanged size returns early, so the views are not told to redraw every image for
    // nothing.
    if (size == m_imageSize)
        return;
    m_imageSize = size;
    // On an empty list index(Count() - 1) would be row -1, so nothing is emitted; only the name
    // column carries decoration.
    if (!m_items.empty())
        emit dataChanged(index(0, NameColumn), index(Count() - 1, NameColumn),
                         {Qt::DecorationRole});
}

void FileListModel::SetHeadings(const QStringList& headings)
{
    m_headings = headings;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void FileListModel::Append(uint64_t serial, const QString& path)
{
    Item item;
    item.serial = serial;
    item.path = path;
    const qsizetype slash = path.lastIndexOf(u'/');
    item.name = slash < 0 ? path : path.mid(slash + 1);
    item.key = ShellIcons::KeyOf(path);
    item.texts[NameColumn] = item.name;
    // Only the first item of a batch schedules Flush; 500 appends before the event loop runs give
    // one queued call and one insertion of 500 rows.
    if (m_pending.empty())
        QMetaObject::invokeMethod(this, &FileListModel::Flush, Qt::QueuedConnection);
    m_pending.push_back(std::move(item));
}

void FileListModel::Flush()
{
    if (m_pending.empty())
        return;
    // New rows go at the end: with 3 rows inserted and 2 pending, rows 3 to 4 are announced.
    const int first = Count();
    beginInsertRows({}, first, first + int(m_pending.size()) - 1);
    m_items.insert(m_items.end(), std::make_move_iterator(m_pending.begin()),
                   std::make_move_iterator(m_pending.end()));
    m_pending.clear();
    endInsertRows();
}

void FileListModel::RemoveAt(int row)
{
    if (row < 0 || row >= Count())
        return;
    beginRemoveRows({}, row, row);
    m_items.erase(m_items.begin() + row);
    endRemoveRows();
}

void FileListModel::Clear()
{
    beginResetModel();
    m_items.clear();
    // Pending items go too, so a Flush still queued finds nothing and returns early.
    m_pending.clear();
    endResetModel();
}

int FileListModel::RowOfSerial(uint64_t serial) const
{
    // Pending items are not searched, so a serial answers -1 until Flush has inserted it.
    const auto it = std::lower_bound(m_items.begin(), m_items.end(), serial,
                                     [](const Item& i, uint64_t s) { return i.serial < s; });
    if (it == m_items.end() || it->serial != serial)
        return -1;
    return int(it - m_items.begin());
}

void FileListModel::SetResult(int row, const ThumbnailResult& result)
{
    // The row is not checked: callers pass a row that RowOfSerial or At has just confirmed.
    Item& item = m_items[size_t(row)];
    // Size and path appear only for a file that opened; the properties text is taken either way.
    if (result.opened) {
        item.texts[SizeColumn] = result.sizeText;
        item.texts[PathColumn] = item.path;
    }
    item.texts[PropertiesColumn] = result.propertiesText;
    if (!result.thumbnail.isNull()) {
        item.thumbnail = QPixmap::fromImage(result.thumbnail);
        item.state = ThumbState::Ready;
    } else {
        item.state = ThumbState::Failed;
        item.failedStamp = result.stamp;
    }
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QPixmap FileListModel::Image(int row) const
{
    const Item& item = m_items[size_t(row)];
    // Icon views always show the fallback icon; thumbnails and states matter only at thumbnail
    // size.
    if (m_imageSize != ShellIcons::Size::Thumbnail)
        return m_icons.Get(item.key, m_imageSize, m_dpr);
    switch (item.state) {
    case ThumbState::Ready:
        return item.thumbnail;
    // A failed read shows nothing; data then puts a blank cell in its place.
    case ThumbState::Failed:
        return {};
    default:
        return m_icons.Get(item.key, m_imageSize, m_dpr);
    }
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Count();
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // Count excludes pending items, so a view never asks for a row that is not yet inserted.
    if (!index.isValid() || index.row() >= Count())
        return {};
    const Item& item = m_items[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return item.texts[index.column()];
    case Qt::DecorationRole:
        if (index.column() == NameColumn) {
            const QPixmap image = Image(index.row());
            if (!image.isNull())
                return image;
            // No image, but the label stays where the others are.
            if (m_blankCell.isNull()) {
                // Built once on first need and kept in a mutable member, so the const data call
                // can reuse it.
                m_blankCell = QPixmap(kThumbCellWidth, kThumbCellHeight);
                m_blankCell.fill(Qt::transparent);
            }
            return m_blankCell;
        }
        return {};
    case Qt::TextAlignmentRole:
        // The name column gets no alignment of its own, so the view's default applies there.
        return index.column() == NameColumn ? QVariant()
                                            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return section < m_headings.size() ? m_headings[section] : QString();
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

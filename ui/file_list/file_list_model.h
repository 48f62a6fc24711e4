#pragma once

#include <cstdint>
#include <vector>

#include <QAbstractTableModel>
#include <QPixmap>
#include <QString>

#include "ui/file_list/shell_icons.h"
#include "ui/file_list/thumbnail_reader.h"

// Where an item's image stands.
enum class ThumbState {
    New,      // never asked for
    Fallback, // asked once in the thumbnails or details view: the fallback was shown
    Pending,  // its file is being read; the fallback shows until the result comes
    Ready,    // the file was read and a thumbnail made
    Failed,   // the file could not be read or decoded; tried again once it changes
};

// The file list's items, one row each, with the columns name, size, image
// properties and path. GUI thread only.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, PropertiesColumn, PathColumn, ColumnCount };

    struct Item {
        uint64_t serial = 0;
        QString path;
        QString name;
        QString key; // the "foo.<ext>" key of its fallback images
        QString texts[ColumnCount];
        ThumbState state = ThumbState::New;
        QPixmap thumbnail;
        FileStamp failedStamp; // the file as the failed read found it
    };

    explicit FileListModel(QObject* parent = nullptr);

    // The images the views show: thumbnails, or icons of that size.
    void SetImageSize(ShellIcons::Size size);
    ShellIcons::Size ImageSize() const { return m_imageSize; }
    void SetDevicePixelRatio(qreal dpr) { m_dpr = dpr; }
    void SetHeadings(const QStringList& headings);

    // Appends an item; the views get it, with every other item appended in the
    // meantime, when the event loop next runs or at Flush (one insertion for all).
    void Append(uint64_t serial, const QString& path);
    void Flush();
    void RemoveAt(int row);
    void Clear();

    int Count() const { return int(m_items.size()); } // inserted items
    Item& At(int row) { return m_items[size_t(row)]; }
    const Item& At(int row) const { return m_items[size_t(row)]; }
    int RowOfSerial(uint64_t serial) const; // -1 when removed
    void SetState(int row, ThumbState state) { m_items[size_t(row)].state = state; }
    // Takes a file's reading: column texts, then the thumbnail or the failure.
    void SetResult(int row, const ThumbnailResult& result);

    // The image the current view shows for the row; null for none.
    QPixmap Image(int row) const;
    QStringList IconKeys() const { return m_icons.Keys(m_imageSize); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Item> m_items;   // serials ascending, as added
    std::vector<Item> m_pending; // appended, not yet inserted
    mutable ShellIcons m_icons;
    ShellIcons::Size m_imageSize = ShellIcons::Size::Thumbnail;
    qreal m_dpr = 1.0;
    mutable QPixmap m_blankCell;
    QStringList m_headings;
};

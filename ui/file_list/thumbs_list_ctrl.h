#pragma once

#include <cstdint>
#include <memory>

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "ui/file_list/file_list_model.h"
#include "ui/file_list/path_list.h"

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;
class ThumbnailPool;

// The main dialog's file list: the full path of every source file, in list
// order, shown in five views (thumbnails, large icons, small icons, list,
// details) that share one selection. Images come lazily: the first request of
// an item in the thumbnails or details view shows the fallback, the next one
// has its file read off the GUI thread; the thumbnail replaces the fallback
// when it arrives.
class CThumbsListCtrl : public QWidget {
    Q_OBJECT
public:
    enum class View { Thumbnails, LargeIcons, SmallIcons, List, Details };
    using ImageState = ThumbState;

    explicit CThumbsListCtrl(QWidget* parent = nullptr);
    ~CThumbsListCtrl() override; // stops and joins its thumbnail workers
    void OnCreate();             // column headings and widths, image sizes, spacing
    void SetView(View view);
    View GetView() const;
    void AddFile(const QString& path); // appends; focuses the list; item 0 selected and current
    virtual void RemoveAllFiles();
    virtual void RemoveFileAt(int index);
    QString GetPathAt(int index) const;    // "" outside
    QString GetSelectedPath() const;       // first selected (lowest index), "" when none
    int GetPathCount() const;              // under the list lock; callable from any thread
    int GetItemCount() const;              // GUI thread
    QList<int> GetSelectedIndexes() const; // ascending
    void SelectItem(int index, bool select);
    // From any thread, under the list lock: the next paths after `cursor` (an entry
    // serial, 0 before the first), at most `max`, in list order; advances `cursor`.
    QStringList TakeNextPaths(uint64_t& cursor, int max) const;

    // For tests and tools.
    ImageState GetImageState(int index) const;
    QPixmap GetItemImage(int index) const; // what the current view shows; null for none
    QString GetItemText(int index, int column) const;
    QStringList GetIconKeys() const;   // the fallback image keys of the current view's size
    int GetThumbnailReadCount() const; // files read for thumbnails so far
    QAbstractItemView* GetCurrentView() const;

signals:
    void itemChanged(); // items added/removed or the selection changed

private:
    // The model with every appended item inserted.
    FileListModel& Model() const;
    // The view's request for an item's image (painting it).
    void LoadThumbnail(int row);
    void OnThumbnailReady(quint64 serial, const ThumbnailResult& result);
    void ScheduleRepaint();

    PathList m_paths; // the list lock guards these
    FileListModel* m_model;
    QItemSelectionModel* m_selection;
    QListView* m_listView;  // thumbnails, icons and list
    QTreeView* m_tableView; // details
    QStackedLayout* m_stack;
    std::unique_ptr<ThumbnailPool> m_pool;
    View m_view = View::Thumbnails;
    bool m_repaintQueued = false;
};

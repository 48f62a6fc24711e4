// Files into and out of the main window's list, and the preview that follows
// the selection.
#include <utility>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "engine/image_formats.h"
#include "platform/file_kind.h"
#include "platform/lossy_path.h"
#include "platform/uri_list.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/dialog_services.h"
#include "ui/framework/icon_button.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/dib_static.h"

namespace {

// Image files added by Add Files since the process started; the count label
// is refreshed on every tenth.
int g_nAddedFiles = 0;

// The process's command line, kept by the start-up from its own arguments.
QString g_strStartupCommandLine;

// One pair of surrounding double quotes comes off; the rest is one path.
QString Unquoted(QString path)
{
    if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"')
        path = path.mid(1, path.size() - 2);
    return path;
}

// A FIFO, socket or device (or a link to one) would block whoever reads it;
// only files and folders enter the list. A name that is not there yet is
// taken as before.
bool IsTakeable(const QString& path)
{
    return FileKindOf(path) != FileKind::Special;
}

} // namespace

void CLumivexDlg::SetStartupCommandLine(const QString& commandLine)
{
    g_strStartupCommandLine = commandLine;
}

void CLumivexDlg::AddAcceptedFile(const QString& path)
{
    if (m_strPreviewPath.isEmpty()) {
        m_strPreviewPath = path;
        ShowPreview();
    }
    m_lstFiles->AddFile(path);
}

void CLumivexDlg::OnAddFiles()
{
    const QStringList paths =
        Services().GetOpenFileNames(this, LocaleManager::GetInstance()->GetString("FILE_TEMPLATE"));
    if (paths.isEmpty())
        return;
    for (const QString& chosen : paths) {
        const QString path = ResolveLossyPath(chosen);
        if (FormatFromExtension(path) == 0 || !IsTakeable(path))
            continue;
        AddAcceptedFile(path);
        if (g_nAddedFiles % 10 == 0)
            UpdateImageCount();
        ++g_nAddedFiles;
    }
    UpdateImageCount();
}

void CLumivexDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
}

void CLumivexDlg::dropEvent(QDropEvent* event)
{
    // The list's own bytes: QMimeData::urls() would lose bytes that are not UTF-8.
    const QStringList paths =
        LocalFilesFromUriList(event->mimeData()->data(QStringLiteral("text/uri-list")));
    event->acceptProposedAction();
    OnDropFiles(paths);
}

void CLumivexDlg::OnDropFiles(const QStringList& paths)
{
    // Only the extension counts: a dropped folder is not scanned.
    for (const QString& path : paths)
        if (FormatFromExtension(path) != 0 && IsTakeable(path))
            AddAcceptedFile(path);
    UpdateImageCount();
}

void CLumivexDlg::OnRemoveSelected()
{
    const QList<int> selected = m_lstFiles->GetSelectedIndexes();
    // From the highest down, so the indexes still to be removed do not move.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        m_lstFiles->RemoveFileAt(*it);
    UpdateImageCount();
    OnItemChangedFileList();
}

void CLumivexDlg::OnRemoveAll()
{
    m_lstFiles->RemoveAllFiles();
    UpdateImageCount();
    OnItemChangedFileList();
}

void CLumivexDlg::OnItemChangedFileList()
{
    m_btnRemoveAll->setEnabled(m_lstFiles->GetItemCount() > 0);
    m_btnRemoveSelected->setEnabled(!m_lstFiles->GetSelectedIndexes().isEmpty());
    const QString selected = m_lstFiles->GetSelectedPath();
    if (!selected.isEmpty() && selected != m_strPreviewPath) {
        m_strPreviewPath = selected;
        ShowPreview();
    }
}

void CLumivexDlg::OpenStartupPath()
{
    if (const auto open = MessageOpening(g_strStartupCommandLine))
        open();
}

void CLumivexDlg::OnOpenPathMessage(const QString& message)
{
    if (const auto open = MessageOpening(message))
        open();
}

void CLumivexDlg::OpenPath(const QString& path)
{
    if (const auto open = PathOpening(path))
        open();
}

std::function<void()> CLumivexDlg::MessageOpening(const QString& message)
{
    return PathOpening(Unquoted(message));
}

std::function<void()> CLumivexDlg::PathOpening(const QString& path)
{
    if (path.isEmpty())
        return {};
    const FileKind kind = FileKindOf(path);
    if (kind == FileKind::Directory) // as it is, with or without a final "/"
        return [this, path] { StartFolderScan(path); };
    if (FormatFromExtension(path) != 0 && kind != FileKind::Special)
        return [this, path] {
            AddAcceptedFile(path);
            UpdateImageCount();
        };
    return {};
}

void CLumivexDlg::ShowPreview()
{
    if (m_strPreviewPath.isEmpty())
        return;
    if (FormatFromExtension(m_strPreviewPath) != 0) {
        m_previewDpiPending = true;
        m_btnWatermarks->setEnabled(m_stPreview->LoadFromFile(m_strPreviewPath));
    }
    UpdateData(false);
}

void CLumivexDlg::OnPreviewLoaded()
{
    if (!std::exchange(m_previewDpiPending, false))
        return;
    // Resolution options still at their defaults take the previewed file's,
    // but only from an image that was really decoded.
    if (m_stPreview->HasDecodedImage()) {
        std::lock_guard lock(OptionsLock());
        if (theOptions.m_nDpiX == 100 && theOptions.m_nDpiY == 100) {
            theOptions.m_nDpiX = uint16_t(m_stPreview->GetXDpi());
            theOptions.m_nDpiY = uint16_t(m_stPreview->GetYDpi());
        }
    }
}

// Folders into the main window's list: Add Folder, the folder scans with the
// wait dialog, and the paths a second start hands over.
#include "ui/main_window/main_dialog_scan.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QTimer>

#include "core/locale_manager.h"
#include "engine/image_formats.h"
#include "platform/handoff_channel.h"
#include "platform/lossy_path.h"
#include "platform/single_instance_lock.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/dialog_services.h"
#include "ui/intake/pipe_server.h"
#include "ui/intake/wait_dlg.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

// Image files added from folder scans since the process started; the count
// label is refreshed on every tenth.
int g_nScannedFiles = 0;

// The GUI thread adds found files for at most this long before it lets the
// window paint and take input again.
constexpr qint64 kAddSliceMs = 8;

// The longest a found file waits for its scan's next batch before it is handed over.
constexpr int kFlushIntervalMs = 50;

QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

} // namespace

void CLumivexDlg::CreateWaitDialog()
{
    m_pWaitDlg = new CWaitDlg(this);
    connect(m_pWaitDlg, &CWaitDlg::cancelled, this, [this] { EndFolderScan(); });
}

void CLumivexDlg::OnAddFolder()
{
    bool recurse = false; // every browser opens with its box unticked
    QString folder = ResolveLossyPath(
        Services().GetExistingDirectory(this, Text("IDC_ADD_DIR2"), &recurse, Text("RECURSE")));
    if (folder.isEmpty())
        return;
    m_bRecurse = recurse;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    StartFolderScan(folder);
}

void CLumivexDlg::StartFolderScan(const QString& folder)
{
    m_strScanFolder = folder;
    if (m_pWaitDlg)
        m_pWaitDlg->show();
    // The scan thread only queues what it finds; the GUI thread takes it in
    // slices, so neither waits for the other.
    const auto queue = [this](FolderScan& scan, QStringList paths, bool end) {
        bool post = false;
        {
            std::lock_guard lock(m_scanFeed->lock);
            m_scanFeed->pending.push_back({&scan, std::move(paths), end});
            post = !std::exchange(m_scanFeed->drainPosted, true);
        }
        if (!post)
            return;
        try {
            QMetaObject::invokeMethod(
                this, [this] { AddScannedFiles(); }, Qt::QueuedConnection);
        } catch (...) {
            // Out of memory: the flush timer takes what waits.
            std::lock_guard lock(m_scanFeed->lock);
            m_scanFeed->drainPosted = false;
            throw;
        }
    };
    FolderScan* started = nullptr;
    try {
        auto scan = std::make_unique<FolderScan>(
            folder, m_bRecurse != 0,
            [queue](FolderScan& s, QStringList paths) { queue(s, std::move(paths), false); },
            [queue](FolderScan& s) { queue(s, {}, true); });
        if (m_scanFound)
            scan->SetFoundHook(m_scanFound);
        m_scanFeed->scans.push_back(std::move(scan));
        started = m_scanFeed->scans.back().get();
    } catch (...) {
    }
    // No thread or no memory for the walk: it ends at once, having found nothing,
    // as a folder that cannot be read does.
    if (!started || !started->Start()) {
        EndFolderScan(started);
        return;
    }
    connect(&m_scanFeed->flush, &QTimer::timeout, this, &CLumivexDlg::FlushScans,
            Qt::UniqueConnection);
    if (!m_scanFeed->flush.isActive())
        m_scanFeed->flush.start(kFlushIntervalMs);
}

void CLumivexDlg::FlushScans()
{
    std::vector<FolderScan*> lost;
    for (const auto& scan : m_scanFeed->scans) {
        scan->Flush();
        if (scan->EndLost())
            lost.push_back(scan.get());
    }
    // What a scan could not post when memory ran out is taken here.
    bool undrained;
    {
        std::lock_guard lock(m_scanFeed->lock);
        undrained = !m_scanFeed->pending.empty() && !m_scanFeed->drainPosted;
    }
    if (undrained)
        AddScannedFiles();
    for (FolderScan* scan : lost)
        EndFolderScan(scan);
}

int CLumivexDlg::RunningScanCount() const
{
    return int(m_scanFeed->scans.size());
}

void CLumivexDlg::AddScannedFiles()
{
    ScanFeed& feed = *m_scanFeed;
    // A handler below that ran an event loop of its own would come back here.
    if (feed.adding)
        return;
    const QScopedValueRollback<bool> adding(feed.adding, true);
    QElapsedTimer slice;
    slice.start();
    bool added = false;
    for (;;) {
        if (slice.elapsed() >= kAddSliceMs) {
            // The rest after the window has painted and taken its input.
            QTimer::singleShot(0, this, [this] { AddScannedFiles(); });
            break;
        }
        if (!feed.current) {
            std::lock_guard lock(feed.lock);
            if (feed.pending.empty()) {
                feed.drainPosted = false;
                break;
            }
            feed.current = std::move(feed.pending.front());
            feed.pending.pop_front();
            feed.next = 0;
        }
        ScanFeed::Delivery& delivery = *feed.current;
        if (delivery.end) {
            FolderScan* ended = delivery.scan;
            feed.current.reset();
            EndFolderScan(ended);
            continue;
        }
        // Every file found before a Cancel is kept; the walk stops at its next entry.
        while (feed.next < delivery.paths.size() && slice.elapsed() < kAddSliceMs)
            added |= OnAddScannedFile(delivery.paths[feed.next++]);
        if (feed.next == delivery.paths.size())
            feed.current.reset();
    }
    // With the wait dialog in front, Esc cancels; never taken from another program.
    const QWidget* active = QApplication::activeWindow();
    if (added && m_pWaitDlg && m_pWaitDlg->isVisible() && (active == this || active == m_pWaitDlg))
        m_pWaitDlg->activateWindow();
}

bool CLumivexDlg::OnAddScannedFile(const QString& path)
{
    if (FormatFromExtension(path) == 0)
        return false;
    m_lstFiles->AddFile(path); // a scanned file never sets the preview
    if (g_nScannedFiles % 10 == 0)
        UpdateImageCount();
    ++g_nScannedFiles;
    return true;
}

void CLumivexDlg::EndFolderScan()
{
    // What the walks have found so far goes to the list all the same.
    for (const auto& scan : m_scanFeed->scans) {
        scan->Stop();
        scan->Flush();
    }
    if (m_pWaitDlg)
        m_pWaitDlg->hide();
    UpdateImageCount();
}

void CLumivexDlg::EndFolderScan(FolderScan* scan)
{
    auto& scans = m_scanFeed->scans;
    const auto it = std::find_if(scans.begin(), scans.end(),
                                 [scan](const auto& running) { return running.get() == scan; });
    if (it != scans.end()) {
        (*it)->Join(); // it has queued its end: it is leaving
        scans.erase(it);
    }
    if (scans.empty())
        m_scanFeed->flush.stop();
    if (scans.empty() && m_pWaitDlg)
        m_pWaitDlg->hide();
    UpdateImageCount();
}

void CLumivexDlg::StartPipeServer()
{
    // Only the running instance serves the channel: the holder of the lock, beside it.
    const auto folder = SingleInstanceLock::HeldInThisProcess();
    if (folder) {
        // A closing window takes nothing: it tells the server so (BeginClosing).
        m_pipeServer = std::make_unique<PipeServer>(
            this, [this](const QString& path) { return MessageOpening(path); });
        if (m_pipeServer->Start(HandoffSocketPath(*folder)))
            return;
        m_pipeServer.reset();
    } else if (!SingleInstanceLock::FailedInThisProcess()) {
        return; // no lock was asked for: a window of its own, not the instance
    }
    // A lock that could not be made leaves no channel either: later starts
    // would open windows of their own, so the user is told as for any channel.
    // Everything else goes on without the server.
    QTimer::singleShot(0, this, [this] {
        Services().ShowMessage(this, QString::fromUtf8("Server - Невозможно создать канал"),
                               QCoreApplication::applicationName(), QMessageBox::Warning,
                               QMessageBox::Ok);
    });
}

void CLumivexDlg::StopScans()
{
    for (const auto& scan : m_scanFeed->scans)
        scan->Stop();
    // The scans never wait for this thread, so they end at their next entry.
    m_scanFeed->flush.stop();
    m_scanFeed->scans.clear();
    {
        std::lock_guard lock(m_scanFeed->lock);
        m_scanFeed->pending.clear();
        m_scanFeed->drainPosted = false;
    }
    m_scanFeed->current.reset();
    if (m_pWaitDlg)
        m_pWaitDlg->hide();
}

void CLumivexDlg::StopBackgroundWork()
{
    if (m_pipeServer)
        m_pipeServer->Stop();
    StopScans();
}

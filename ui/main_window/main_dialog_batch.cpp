// Start and Stop, and the main window as the batch run's host: progress,
// status line, the existing-file prompt and the closing question.
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include "core/locale_manager.h"
#include "ui/app_icons.h"
#include "ui/dialogs/existing_file_prompt.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/controls.h"
#include "ui/framework/dialog_services.h"
#include "ui/framework/icon_button.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

} // namespace

void CLumivexDlg::OnStart()
{
    const char* warning = nullptr;
    switch (m_batch->OnStart()) {
    case StartOutcome::NoDestination:
        warning = "ERR_NODEST";
        break;
    case StartOutcome::NoFiles:
        warning = "ERR_NOFILES";
        break;
    default:
        break;
    }
    if (warning)
        Services().ShowMessage(this, Text(warning), Text("WARING"), QMessageBox::Warning,
                               QMessageBox::Ok);
}

void CLumivexDlg::SetStartFace(bool start)
{
    SetControlText(m_btnStart, Text(start ? "IDC_START" : "IDC_STOP"));
    m_btnStart->SetButtonIcon(start ? AppIcon("start") : QIcon());
}

void CLumivexDlg::SetProgressRange(int count)
{
    // A range of 0 would show a busy bar; positions past the end show it full.
    m_progressMax = std::max(1, count);
    m_progress->setRange(0, m_progressMax);
}

void CLumivexDlg::SetProgressPos(int pos)
{
    m_progress->setValue(std::clamp(pos, 0, m_progressMax));
}

void CLumivexDlg::SetStatus(const QString& text)
{
    m_strStatus = text;
    m_stStatus->setText(text);
}

// --- ConversionHost: what the workers read comes from the GUI thread's copies ---

SizingSwitches CLumivexDlg::sizingSwitches()
{
    std::lock_guard lock(m_mirrorLock);
    return m_mirror.switches;
}

bool CLumivexDlg::keepFolders()
{
    std::lock_guard lock(m_mirrorLock);
    return m_mirror.keepFolders;
}

QString CLumivexDlg::destinationText()
{
    std::lock_guard lock(m_mirrorLock);
    return m_mirror.destination;
}

QString CLumivexDlg::formatText()
{
    std::lock_guard lock(m_mirrorLock);
    return m_mirror.format;
}

QString CLumivexDlg::overwriteDirText()
{
    std::lock_guard lock(m_mirrorLock);
    return m_mirror.overwriteDir;
}

ConversionChoices CLumivexDlg::choices()
{
    std::lock_guard lock(m_mirrorLock);
    return m_mirror;
}

QStringList CLumivexDlg::takeNextPaths(int max)
{
    return m_lstFiles->TakeNextPaths(m_runCursor, max);
}

int CLumivexDlg::fileCount()
{
    return m_lstFiles->GetPathCount();
}

int CLumivexDlg::askExistingFile(const QString& outputPath)
{
    int decision = 4; // a closing window skips
    OnGuiThread([&] {
        if (m_closing)
            return;
        CFileExistDlg prompt(this);
        prompt.m_strFileName = outputPath;
        m_activePrompt = &prompt;
        prompt.DoModal();
        m_activePrompt = nullptr;
        decision = prompt.m_nDecision;
    });
    return decision;
}

bool CLumivexDlg::runStarted(RunId run, int fileCount)
{
    SaveSettings();
    m_progress->show();
    // Values the data exchange rejects start nothing.
    if (!UpdateData(true)) {
        m_progress->hide();
        return false;
    }
    PublishTargetSize({int32_t(m_nWidth), int32_t(m_nHeight), m_cbWidthUnit->currentIndex() == 0,
                       m_cbHeightUnit->currentIndex() == 0});
    SetProgressRange(fileCount);
    SetProgressPos(0);
    SetStartFace(false);
    m_runCursor = 0;
    m_closing = false;
    m_shownRun = run;
    return true;
}

// A report sent before Stop may arrive after it: the run it names is no longer
// shown, and it changes nothing.
void CLumivexDlg::groupStarted(RunId run, const QString& statusLine, int progressPos)
{
    OnGuiThreadLater([this, run, statusLine, progressPos] {
        if (run != m_shownRun)
            return;
        SetStatus(statusLine);
        SetProgressPos(progressPos);
    });
}

void CLumivexDlg::groupFinished(RunId run, int progressPos)
{
    OnGuiThreadLater([this, run, progressPos] {
        if (run == m_shownRun)
            SetProgressPos(progressPos);
    });
}

bool CLumivexDlg::askOpenDestination(int failedCount)
{
    bool open = false; // a closing window opens nothing
    OnGuiThread([&] {
        m_progress->hide();
        if (m_closing)
            return;
        m_inQuestion = true;
        // The files that failed are named by their number only, before the question.
        QString text = Text("FINISHED1") + u'\n';
        if (failedCount > 0)
            text += CountedText("FAILED_COUNT", failedCount) + u'\n';
        text += Text("FINISHED2");
        open = Services().ShowMessage(this, text, Text("FINISHED1"), QMessageBox::Question,
                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        m_inQuestion = false;
        open = open && !m_closing;
    });
    return open;
}

void CLumivexDlg::openDestinationFolder(const QString& destination)
{
    // "Overwrite original files" names no folder.
    if (destination == overwriteDirText())
        return;
    m_shellOpen(destination);
}

void CLumivexDlg::runEnded(RunId run, bool stopped)
{
    OnGuiThreadLater([this, run, stopped] {
        if (run != m_shownRun)
            return;
        m_shownRun = 0;
        SetStartFace(true);
        m_progress->hide();
        SetStatus(QString());
        // Only Stop puts the members back into the controls; at the normal end
        // the controls keep what the user changed during the run.
        if (stopped)
            UpdateData(false);
    });
}

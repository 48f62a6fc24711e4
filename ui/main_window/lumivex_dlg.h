#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <QDialog>
#include <QString>

#include "engine/batch_run.h"
#include "engine/conversion_host.h"
#include "ui/framework/anchoring.h"
#include "ui/framework/dialog_units.h"

class CDIBStatic;
class CFileExistDlg;
class CThumbsListCtrl;
class CWaitDlg;
class FolderScan;
class PipeServer;
struct ScanFeed;
class DataExchange;
class IconButton;
class PreviewConversionRunner;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QProgressBar;

// The main window: the file list with its thumbnails, the preview of the
// selected file, the rotation, effect and size controls, the output format,
// the destination, and Start with its progress bar and status line. It is the
// batch run's host: workers and the batch thread read the dialog's choices
// from copies that the GUI thread keeps current, and only the existing-file
// prompt and the closing question wait for the GUI thread.
class CLumivexDlg : public QDialog, public ConversionHost {
    Q_OBJECT
public:
    // Control ids of the window's template, also the controls' object names.
    enum ControlId : int {
        IDC_ADD_FILES = 1003,
        IDC_ADD_DIR = 1004,
        IDC_REMOVE_SEL = 1005,
        IDC_REMOVE_ALL = 1006,
        IDC_ROTATE_RIGHT = 1007,
        IDC_ROTATE_LEFT = 1008,
        IDC_MIRROR = 1009,
        IDC_FLIP = 1010,
        IDC_ROTATE_ANGLE = 1011,
        IDC_GRAYSCALE = 1012,
        IDC_NORMOLIZE = 1013,
        IDC_PREVIEW = 1014,
        IDC_STATIC_ROTATE = 1015,
        IDC_STATIC_CHANGES = 1016,
        IDC_WIDTH = 1017,
        IDC_STATIC_WIDTH = 1018,
        IDC_STATIC_HEIGHT = 1019,
        IDC_HEIGHT = 1020,
        IDC_WIDTH_UNIT = 1021,
        IDC_HEIGHT_UNIT = 1022,
        IDC_CHECK_FIXIMAGE = 1023,
        IDC_CHECK_SWITCHWH = 1024,
        IDC_CHECK_SMART_CROP = 1025,
        IDC_STATUS = 1026,
        IDC_NOT_RESIZE_SMALL = 1027,
        IDC_CHECK_HEIGHT = 1028,
        IDC_FORMAT = 1033,
        IDC_STATIC_FORMAT = 1034,
        IDC_STATIC_DEST = 1035,
        IDC_DESTINATION = 1036,
        IDC_OPTIONS = 1037,
        IDC_BROWSE = 1038,
        IDC_START = 1040,
        IDC_STATIC_RESIZE = 1041,
        IDC_STATIC_DEST2 = 1045,
        IDC_PROGRESS = 1071,
        IDC_WATERMARKS = 1105,
        IDC_CANVAS = 1113,
        IDC_CHECK_AUTO_ROTATE = 1116,
        IDC_CHECK_STRUCTURED = 1119,
        IDC_IMAGE_COUNT = 1120,
        IDC_RENAME = 1123,
        IDC_FILE_LIST = 1125,
        IDC_VIEW_THUMB = 1128,
        IDC_VIEW_LARGE = 1129,
        IDC_VIEW_SMALL = 1130,
        IDC_VIEW_LIST = 1131,
        IDC_VIEW_REPORT = 1132,
    };
    // Menu commands of their own; the other items carry the buttons' ids.
    enum CommandId : int {
        ID_FILE_EXIT = 32772,
        ID_HELP_CONTENTS = 32776,
        ID_HELP_FEEDBACK = 32777,
        ID_HELP_ABOUT = 32778,
    };

    explicit CLumivexDlg(QWidget* parent = nullptr);
    // Tests and benchmarks choose the batch run's group size and stop pause.
    CLumivexDlg(QWidget* parent, BatchRun::Settings batchSettings);
    ~CLumivexDlg() override;

    int DoModal();

    // The control of an id, the menu item of a command.
    QWidget* Control(int id) const;
    QAction* MenuAction(int commandId) const;
    CThumbsListCtrl& FileList() const { return *m_lstFiles; }
    CDIBStatic& Preview() const { return *m_stPreview; }
    const AnchorLayout& Anchors() const { return m_anchors; }
    const DialogUnits& Units() const { return m_units; }
    bool IsRunning() const { return m_batch->IsRunning(); }
    bool IsBatchThreadAlive() const { return m_batch->IsBatchThreadAlive(); }
    // The shell's "open" for the closing question's Yes and the Help menu; tests replace it.
    std::function<void(const QString&)> m_shellOpen;
    // Tests: runs on a scan thread after each file that a folder scan found.
    std::function<void(const QString& path)> m_scanFound;

    // --- data exchange ---
    bool UpdateData(bool saveAndValidate = true);
    void DoDataExchange(DataExchange& dx);

    // --- texts, menus and commands ---
    void ApplyLanguage();
    void LocalizeMenu();
    void LocalizeControls();
    void UpdateImageCount();
    // The key's text with the number in place of its first "%d".
    static QString CountedText(const char* key, qint64 count);
    void OnHelpContents();
    void OnSendFeedback();
    void OnAbout();

    // --- rotation, effect and size controls ---
    void OnRotateRight();
    void OnRotateLeft();
    void OnMirror();
    void OnFlip();
    void OnRotateByAngle();
    void OnGrayscale();
    void OnNormalize();
    void OnAutoRotate();
    void OnSizeFieldChanged();
    void OnSelchangeWidthUnit();
    void OnSelchangeHeightUnit();
    void OnKeepAspect();
    void OnSmartCrop();
    void OnOptions();
    void OnRename();
    void OnCanvasSize();
    void OnWatermarks();
    void OnBrowseDestination();
    void OnViewThumbnails();
    void OnViewLargeIcons();
    void OnViewSmallIcons();
    void OnViewList();
    void OnViewDetails();
    uint32_t GetSourceWidth() const;
    uint32_t GetSourceHeight() const;
    uint32_t GetTargetWidth();
    uint32_t GetTargetHeight();

    // --- stored settings ---
    void LoadSettings();
    void SaveSettings();

    // --- files in and out ---
    void OnAddFiles();
    void OnDropFiles(const QStringList& paths);
    void OnRemoveSelected();
    void OnRemoveAll();
    void OnItemChangedFileList();
    // The command line OpenStartupPath takes its path from; set by the start-up
    // before the window is made (the arguments' own bytes, which
    // QCoreApplication::arguments() would not keep).
    static void SetStartupCommandLine(const QString& commandLine);
    void OpenStartupPath();
    void OpenPath(const QString& path);
    // What the window does with a path: a folder is scanned, an image file
    // listed; empty when it takes neither (it then lists nothing). The message
    // form is a start-up or handed-over text, with or without one pair of quotes.
    std::function<void()> PathOpening(const QString& path);
    std::function<void()> MessageOpening(const QString& message);
    void ShowPreview();
    void OnPreviewLoaded();
    // The current file converted off the GUI thread, then shown in the preview window.
    void OnClickedPreview();

    // --- folders and the hand-off ---
    void OnAddFolder();
    void StartFolderScan(const QString& folder);
    // Stops every running scan and hides the wait dialog (its Cancel).
    void EndFolderScan();
    // A path handed over by a second start, with or without one pair of quotes.
    void OnOpenPathMessage(const QString& message);
    CWaitDlg* WaitDialog() const { return m_pWaitDlg; }
    int RunningScanCount() const;

    // --- the batch run ---
    void OnStart();
    void OnExit();

    // Members of the window, as the data exchange and the handlers use them.
    int32_t m_bKeepAspect = 0;
    uint32_t m_nHeight = 1024;
    uint32_t m_nWidth = 1280;
    int32_t m_bAutoRotateCheck = 0;
    int32_t m_bKeepFolders = 0;
    int32_t m_bRecurse = 0;
    int32_t m_bSmartCrop = 0;
    int32_t m_bSwitchSides = 0;
    QString m_strStatus;
    int32_t m_bNoEnlarge = 0;
    int32_t m_bHeightPriority = 0;
    QString m_strPreviewPath;
    QString m_strScanFolder; // the folder of the latest scan started
    // The unit each unit list showed when its number was last handled (0 percent, 1 pixels).
    int g_nLastWidthUnit = 1;
    int g_nLastHeightUnit = 1;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public slots:
    void done(int result) override;

private:
    // ConversionHost: called by the batch run, mostly on its own threads.
    SizingSwitches sizingSwitches() override;
    bool keepFolders() override;
    QString destinationText() override;
    QString formatText() override;
    QString overwriteDirText() override;
    ConversionChoices choices() override;
    QStringList takeNextPaths(int max) override;
    int fileCount() override;
    int askExistingFile(const QString& outputPath) override;
    bool runStarted(RunId run, int fileCount) override;
    void groupStarted(RunId run, const QString& statusLine, int progressPos) override;
    void groupFinished(RunId run, int progressPos) override;
    bool askOpenDestination(int failedCount) override;
    void openDestinationFolder(const QString& destination) override;
    void runEnded(RunId run, bool stopped) override;

    void CreateControls();
    void CreateMenu();
    void ConnectMessageMap();
    void OnInitDialog();
    void SetUpIconButtons();
    void ResetViewButtons(IconButton* current);
    void SetStartFace(bool start);
    void SetProgressRange(int count);
    void SetProgressPos(int pos);
    void SetStatus(const QString& text);
    void AddAcceptedFile(const QString& path);
    void RepaintPreview();
    // The controls' values into the members without a message: a field that
    // holds no number (yet) is left as it was; a number out of range is taken,
    // as the checked exchange takes it before its range check.
    void TakeControlsQuietly();
    // Copies what the workers read from the controls; GUI thread, after every change
    // (none while a language change rebuilds the lists).
    void PublishMirror();
    // Runs `call` on the GUI thread and waits for it; directly when already there.
    void OnGuiThread(const std::function<void()>& call);
    // Runs `call` on the GUI thread without waiting for it; directly when already there.
    void OnGuiThreadLater(std::function<void()> call);
    // Closing: off the screen, second starts told so, scans and a pending preview dropped.
    void BeginClosing();
    // Closing: answers pending questions, stops the run and waits for its group.
    void FinishRun();
    void CreateWaitDialog();
    void AddScannedFiles();
    void FlushScans();                          // what the running scans have found, to the list
    bool OnAddScannedFile(const QString& path); // true when it was added
    void EndFolderScan(FolderScan* scan);       // that scan has ended
    void StartPipeServer();
    // Every scan stopped, the wait dialog hidden.
    void StopScans();
    // Closing: the pipe server and every scan stopped and joined.
    void StopBackgroundWork();

    DialogUnits m_units;
    QWidget* m_client = nullptr; // the client area below the menu bar
    QMenuBar* m_menuBar = nullptr;
    QMenu* m_menus[3] = {};
    std::map<int, QAction*> m_actions;
    AnchorLayout m_anchors;

    CThumbsListCtrl* m_lstFiles = nullptr;
    CDIBStatic* m_stPreview = nullptr;
    IconButton* m_btnViewThumbnails = nullptr;
    IconButton* m_btnViewSmallIcons = nullptr;
    IconButton* m_btnViewDetails = nullptr;
    IconButton* m_btnViewList = nullptr;
    IconButton* m_btnViewLargeIcons = nullptr;
    IconButton* m_btnRename = nullptr;
    QComboBox* m_cbDestination = nullptr;
    IconButton* m_btnWatermarks = nullptr;
    IconButton* m_btnStart = nullptr;
    IconButton* m_btnRotateRight = nullptr;
    IconButton* m_btnRotateByAngle = nullptr;
    IconButton* m_btnRemoveSelected = nullptr;
    IconButton* m_btnRemoveAll = nullptr;
    IconButton* m_btnOptions = nullptr;
    IconButton* m_btnMirror = nullptr;
    IconButton* m_btnRotateLeft = nullptr;
    IconButton* m_btnFlip = nullptr;
    IconButton* m_btnBrowseDestination = nullptr;
    IconButton* m_btnAddFiles = nullptr;
    IconButton* m_btnAddFolder = nullptr;
    IconButton* m_btnCanvasSize = nullptr;
    QProgressBar* m_progress = nullptr;
    QComboBox* m_cbFormat = nullptr;
    QComboBox* m_cbHeightUnit = nullptr;
    QComboBox* m_cbWidthUnit = nullptr;
    QLineEdit* m_edWidth = nullptr;
    QLineEdit* m_edHeight = nullptr;
    QLabel* m_stStatus = nullptr;
    QLabel* m_stImageCount = nullptr;

    // What the workers read, kept by the GUI thread.
    mutable std::mutex m_mirrorLock;
    ConversionChoices m_mirror;
    // While a language change rebuilds the lists, their passing states are not published.
    bool m_mirrorHeld = false;

    std::unique_ptr<BatchRun> m_batch;
    uint64_t m_runCursor = 0;           // the batch thread's place in the file list
    std::atomic<bool> m_closing{false}; // the window is closing: questions answer at once
    bool m_closeStarted = false;        // done() is waiting for the run's last group
    CFileExistDlg* m_activePrompt = nullptr;
    bool m_inQuestion = false; // the closing question is open
    int m_progressMax = 1;
    // The file ShowPreview asked for has not come yet: its resolution may still be taken.
    bool m_previewDpiPending = false;
    // The run whose reports reach the status line and the bar; 0: none (GUI thread only).
    RunId m_shownRun = 0;

    CWaitDlg* m_pWaitDlg = nullptr;
    std::unique_ptr<ScanFeed> m_scanFeed;
    std::unique_ptr<PipeServer> m_pipeServer;
    // Declared last, so its conversion in flight has ended before any other member goes.
    std::unique_ptr<PreviewConversionRunner> m_previewRunner;
};

/*
 * Builds and runs the main window. The constructor makes the menu bar and a client widget and
 * creates every control from MainDialogTemplate inside that client. OnInitDialog then exchanges
 * the members into the controls, records the anchoring, applies the language, loads settings and
 * connects the handlers. Handlers reach controls by id through Control and FindControl, and a
 * button and a menu item with the same id reach one handler. PublishMirror rebuilds m_mirror under
 * m_mirrorLock for the batch run's threads, and OnGuiThread and OnGuiThreadLater bring their calls
 * back to the GUI thread. Closing runs BeginClosing, FinishRun and StopBackgroundWork in that
 * order, from done() or from the destructor.
 */
#include "ui/main_window/lumivex_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "platform/shell_open.h"
#include "ui/app_icons.h"
#include "ui/dialogs/existing_file_prompt.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/controls.h"
#include "ui/framework/data_exchange.h"
#include "ui/framework/file_drop_pass.h"
#include "ui/framework/icon_button.h"
#include "ui/framework/wrapping_check_box.h"
#include "ui/intake/pipe_server.h"
#include "ui/intake/wait_dlg.h"
#include "ui/main_window/main_dialog_layout.h"
#include "ui/main_window/main_dialog_scan.h"
#include "ui/preview/dib_static.h"
#include "ui/preview/preview_conversion_runner.h"

// Delegates with default-constructed BatchRun::Settings, so both constructors build the window the
// same way.
CLumivexDlg::CLumivexDlg(QWidget* parent) : CLumivexDlg(parent, BatchRun::Settings()) {}

CLumivexDlg::CLumivexDlg(QWidget* parent, BatchRun::Settings batchSettings)
    : QDialog(parent), m_shellOpen([](const QString& target) { ShellOpen(target); }),
      m_units(DialogFont()), m_batch(std::make_unique<BatchRun>(*this, std::move(batchSettings))),
      m_scanFeed(std::make_unique<ScanFeed>())
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    setWindowIcon(AppIcon("app"));
    // The menu bar must exist before the layout takes it as its menu bar below.
    CreateMenu();
    m_client = new QWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(m_menuBar);
    layout->addWidget(m_client, 1);
    // Controls are parented to m_client, so the client widget has to exist first.
    CreateControls();
    // The window's minimum follows from the client's and the menu bar's.
    m_client->setMinimumSize(m_units.X(kMainMinWidth), m_units.Y(kMainMinHeight));
    // The client has the template's size when OnInitDialog records the anchors, so the recorded
    // layout is the template's own.
    m_client->resize(m_units.X(kMainDialogWidth), m_units.Y(kMainDialogHeight));
    OnInitDialog();
    // Sized once the menu has its titles, which give the bar its height.
    resize(m_units.X(kMainDialogWidth),
           m_units.Y(kMainDialogHeight) + m_menuBar->sizeHint().height());
}

CLumivexDlg::~CLumivexDlg()
{
    // The same steps done() takes; FinishRun's loop ends at once when no batch thread is alive.
    BeginClosing();
    FinishRun();
    StopBackgroundWork();
    // Reset here rather than by member destruction, while every control and mirror it may call
    // into still exists.
    m_batch.reset();
}

int CLumivexDlg::DoModal()
{
    return exec();
}

QWidget* CLumivexDlg::Control(int id) const
{
    return FindControl<QWidget>(m_client, id);
}

// Null for an id without a menu item; command() in ConnectMessageMap relies on that to skip
// buttons that have no item.
QAction* CLumivexDlg::MenuAction(int commandId) const
{
    const auto it = m_actions.find(commandId);
    return it == m_actions.end() ? nullptr : it->second;
}

// --- construction ---

void CLumivexDlg::CreateControls()
{
    // Qt's default tab order is the order widgets are created, so creating them in template order
    // gives the template's tab order.
    for (const ControlTemplate& t : MainDialogTemplate()) {
        switch (t.kind) {
        case ControlKind::PushButton:
        case ControlKind::IconButton:
            // Captioned and icon buttons are the same class; SetUpIconButtons gives them their
            // icons and looks later.
            CreateControl<IconButton>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            break;
        case ControlKind::NumberEdit: {
            auto* edit = CreateControl<QLineEdit>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            // "[0-9]*" also accepts an empty field, so the user can clear it before typing a new
            // number; the validator is owned by the edit.
            edit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]*")), edit));
            PassFileDrops(edit);
            break;
        }
        case ControlKind::DropList:
        case ControlKind::EditCombo: {
            // The template's height includes the open list; the closed box is as high as the style
            // draws it.
            auto* combo = CreateControl<QComboBox>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            combo->setEditable(t.kind == ControlKind::EditCombo);
            // Never taller than the template: with a template height of 98 pixels and a size hint
            // of 24 the box gets 24, while a hint taller than the template keeps the template's
            // height.
            combo->resize(combo->width(), std::min(combo->height(), combo->sizeHint().height()));
            if (combo->isEditable()) {
                // Text typed into the edit field is not added to the list.
                combo->setInsertPolicy(QComboBox::NoInsert);
                PassFileDrops(combo->lineEdit());
            }
            break;
        }
        case ControlKind::CheckBox:
            CreateControl<QCheckBox>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            break;
        case ControlKind::WrappingCheckBox:
            CreateControl<WrappingCheckBox>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            break;
        case ControlKind::Label:
        case ControlKind::RightLabel: {
            auto* label = CreateControl<QLabel>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            label->setAlignment(
                (t.kind == ControlKind::RightLabel ? Qt::AlignRight : Qt::AlignLeft) |
                Qt::AlignVCenter);
            break;
        }
        case ControlKind::GroupBox: {
            auto* group = CreateControl<QGroupBox>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            group->lower(); // drawn behind the controls it frames, and never takes their clicks
            break;
        }
        case ControlKind::FileList:
            m_lstFiles =
                CreateControl<CThumbsListCtrl>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            break;
        case ControlKind::Preview:
            m_stPreview = CreateControl<CDIBStatic>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            break;
        case ControlKind::ProgressBar: {
            auto* bar = CreateControl<QProgressBar>(m_client, t.id, m_units, t.x, t.y, t.w, t.h);
            bar->setTextVisible(false);
            bar->hide();
            m_progress = bar;
            break;
        }
        }
    }
    // Looked up once after the loop, so the members point at the controls the template made,
    // whatever their order in it.
    const auto button = [this](int id) { return FindControl<IconButton>(m_client, id); };
    m_btnViewThumbnails = button(IDC_VIEW_THUMB);
    m_btnViewSmallIcons = button(IDC_VIEW_SMALL);
    m_btnViewDetails = button(IDC_VIEW_REPORT);
    m_btnViewList = button(IDC_VIEW_LIST);
    m_btnViewLargeIcons = button(IDC_VIEW_LARGE);
    m_btnRename = button(IDC_RENAME);
    m_btnWatermarks = button(IDC_WATERMARKS);
    m_btnStart = button(IDC_START);
    m_btnRotateRight = button(IDC_ROTATE_RIGHT);
    m_btnRotateByAngle = button(IDC_ROTATE_ANGLE);
    m_btnRemoveSelected = button(IDC_REMOVE_SEL);
    m_btnRemoveAll = button(IDC_REMOVE_ALL);
    m_btnOptions = button(IDC_OPTIONS);
    m_btnMirror = button(IDC_MIRROR);
    m_btnRotateLeft = button(IDC_ROTATE_LEFT);
    m_btnFlip = button(IDC_FLIP);
    m_btnBrowseDestination = button(IDC_BROWSE);
    m_btnAddFiles = button(IDC_ADD_FILES);
    m_btnAddFolder = button(IDC_ADD_DIR);
    m_btnCanvasSize = button(IDC_CANVAS);
    m_cbDestination = FindControl<QComboBox>(m_client, IDC_DESTINATION);
    m_cbFormat = FindControl<QComboBox>(m_client, IDC_FORMAT);
    m_cbHeightUnit = FindControl<QComboBox>(m_client, IDC_HEIGHT_UNIT);
    m_cbWidthUnit = FindControl<QComboBox>(m_client, IDC_WIDTH_UNIT);
    m_edWidth = FindControl<QLineEdit>(m_client, IDC_WIDTH);
    m_edHeight = FindControl<QLineEdit>(m_client, IDC_HEIGHT);
    m_stStatus = FindControl<QLabel>(m_client, IDC_STATUS);
    m_stImageCount = FindControl<QLabel>(m_client, IDC_IMAGE_COUNT);

    // Both stay off until OnInitDialog's call to OnItemChangedFileList runs with the list created.
    m_btnRemoveSelected->setEnabled(false);
    m_btnRemoveAll->setEnabled(false);
    // Start is the default button, which the focus step at the end of OnInitDialog has to keep
    // from receiving the first focus.
    m_btnStart->setDefault(true);
    FindControl<QLabel>(m_client, IDC_STATIC_CHANGES)->hide();
    FindControl<QLabel>(m_client, IDC_STATIC_CHANGES)->setEnabled(false);
}

void CLumivexDlg::CreateMenu()
{
    m_menuBar = new QMenuBar(this);
    // Items start without text; ApplyLanguage in OnInitDialog gives them their texts before the
    // constructor measures the bar.
    const auto item = [this](QMenu* menu, int id) {
        QAction* action = menu->addAction(QString());
        m_actions[id] = action;
        return action;
    };
    // Fixed slots: 0 holds the file commands and Exit, 1 the view commands, 2 the help commands.
    m_menus[0] = m_menuBar->addMenu(QString());
    for (int id : {int(IDC_ADD_FILES), int(IDC_ADD_DIR), int(IDC_REMOVE_SEL), int(IDC_REMOVE_ALL)})
        item(m_menus[0], id);
    m_menus[0]->addSeparator();
    item(m_menus[0], ID_FILE_EXIT);
    m_menus[1] = m_menuBar->addMenu(QString());
    for (int id : {int(IDC_VIEW_THUMB), int(IDC_VIEW_LARGE), int(IDC_VIEW_SMALL),
                   int(IDC_VIEW_LIST), int(IDC_VIEW_REPORT)})
        item(m_menus[1], id);
    m_menus[2] = m_menuBar->addMenu(QString());
    item(m_menus[2], ID_HELP_CONTENTS);
    item(m_menus[2], ID_HELP_FEEDBACK);
    m_menus[2]->addSeparator();
    item(m_menus[2], ID_HELP_ABOUT);

    // The menu's item images, one per command.
    const std::pair<int, const char*> images[] = {
        {IDC_ADD_FILES, "add_files"},         {IDC_ADD_DIR, "add_folder"},
        {IDC_REMOVE_SEL, "remove_selected"},  {ID_FILE_EXIT, "exit"},
        {IDC_REMOVE_ALL, "remove_all"},       {ID_HELP_ABOUT, "about"},
        {ID_HELP_CONTENTS, "help"},           {ID_HELP_FEEDBACK, "feedback"},
        {IDC_VIEW_THUMB, "view_thumbnails"},  {IDC_VIEW_LARGE, "view_large_icons"},
        {IDC_VIEW_SMALL, "view_small_icons"}, {IDC_VIEW_LIST, "view_list"},
        {IDC_VIEW_REPORT, "view_details"},
    };
    // Each id here must already have an action: std::map's operator[] would otherwise insert a
    // null pointer and setIcon would be called on it.
    for (const auto& [id, name] : images)
        m_actions[id]->setIcon(AppIcon(name));
}

// One place that says which handler each command, notification and message reaches.
void CLumivexDlg::ConnectMessageMap()
{
    // A command may exist as a button, a menu item or both; IDC_ADD_FILES connects both,
    // ID_FILE_EXIT only its menu item. clicked fires for user clicks, not for setChecked, so data
    // exchanges do not run these handlers.
    const auto command = [this](int id, void (CLumivexDlg::*handler)()) {
        if (auto* button = qobject_cast<QAbstractButton*>(Control(id)))
            connect(button, &QAbstractButton::clicked, this, handler);
        if (QAction* action = MenuAction(id))
            connect(action, &QAction::triggered, this, handler);
    };
    command(ID_FILE_EXIT, &CLumivexDlg::OnExit);
    command(ID_HELP_ABOUT, &CLumivexDlg::OnAbout);
    command(ID_HELP_CONTENTS, &CLumivexDlg::OnHelpContents);
    command(ID_HELP_FEEDBACK, &CLumivexDlg::OnSendFeedback);
    command(IDC_ADD_FILES, &CLumivexDlg::OnAddFiles);
    command(IDC_ADD_DIR, &CLumivexDlg::OnAddFolder);
    command(IDC_REMOVE_SEL, &CLumivexDlg::OnRemoveSelected);
    command(IDC_REMOVE_ALL, &CLumivexDlg::OnRemoveAll);
    command(IDC_BROWSE, &CLumivexDlg::OnBrowseDestination);
    command(IDC_ROTATE_RIGHT, &CLumivexDlg::OnRotateRight);
    command(IDC_ROTATE_LEFT, &CLumivexDlg::OnRotateLeft);
    command(IDC_MIRROR, &CLumivexDlg::OnMirror);
    command(IDC_FLIP, &CLumivexDlg::OnFlip);
    command(IDC_ROTATE_ANGLE, &CLumivexDlg::OnRotateByAngle);
    command(IDC_GRAYSCALE, &CLumivexDlg::OnGrayscale);
    command(IDC_NORMOLIZE, &CLumivexDlg::OnNormalize);
    // textChanged fires for setText as well as typing; OnSizeFieldChanged runs only when
    // ExchangeGuard::Active(this) is false.
    for (QLineEdit* edit : {m_edHeight, m_edWidth})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (!ExchangeGuard::Active(this))
                OnSizeFieldChanged();
        });
    // activated comes from the user's choice only, not from a programmatic index change.
    connect(m_cbHeightUnit, &QComboBox::activated, this, &CLumivexDlg::OnSelchangeHeightUnit);
    connect(m_cbWidthUnit, &QComboBox::activated, this, &CLumivexDlg::OnSelchangeWidthUnit);
    command(IDC_START, &CLumivexDlg::OnStart);
    command(IDC_OPTIONS, &CLumivexDlg::OnOptions);
    command(IDC_WATERMARKS, &CLumivexDlg::OnWatermarks);
    command(IDC_CHECK_AUTO_ROTATE, &CLumivexDlg::OnAutoRotate);
    connect(m_stPreview, &CDIBStatic::clicked, this, &CLumivexDlg::OnClickedPreview);
    connect(m_stPreview, &CDIBStatic::loaded, this, &CLumivexDlg::OnPreviewLoaded);
    command(IDC_RENAME, &CLumivexDlg::OnRename);
    command(IDC_VIEW_THUMB, &CLumivexDlg::OnViewThumbnails);
    command(IDC_VIEW_LARGE, &CLumivexDlg::OnViewLargeIcons);
    command(IDC_VIEW_SMALL, &CLumivexDlg::OnViewSmallIcons);
    command(IDC_VIEW_LIST, &CLumivexDlg::OnViewList);
    command(IDC_VIEW_REPORT, &CLumivexDlg::OnViewDetails);
    connect(m_lstFiles, &CThumbsListCtrl::itemChanged, this, &CLumivexDlg::OnItemChangedFileList);
    command(IDC_CHECK_FIXIMAGE, &CLumivexDlg::OnKeepAspect);
    command(IDC_CHECK_SMART_CROP, &CLumivexDlg::OnSmartCrop);
    command(IDC_CANVAS, &CLumivexDlg::OnCanvasSize);
    // A click on the height check box is handled like an edit of a size field.
    command(IDC_CHECK_HEIGHT, &CLumivexDlg::OnSizeFieldChanged);

    // What the workers read follows every change of the controls it comes from.
    for (int id : {int(IDC_CHECK_FIXIMAGE), int(IDC_CHECK_HEIGHT), int(IDC_CHECK_SWITCHWH),
                   int(IDC_CHECK_SMART_CROP), int(IDC_NOT_RESIZE_SMALL), int(IDC_CHECK_STRUCTURED)})
        connect(FindControl<QCheckBox>(m_client, id), &QCheckBox::toggled, this,
                &CLumivexDlg::PublishMirror);
    // currentTextChanged also covers typing into the editable destination field, not just picking
    // an entry.
    connect(m_cbDestination, &QComboBox::currentTextChanged, this, &CLumivexDlg::PublishMirror);
    connect(m_cbFormat, &QComboBox::currentIndexChanged, this, &CLumivexDlg::PublishMirror);
}

void CLumivexDlg::SetUpIconButtons()
{
    struct Setup {
        IconButton* button;
        const char* icon;
        bool toolbar;
        bool offset5;
    };
    const Setup buttons[] = {
        {m_btnRotateRight, "rotate_cw", true, false},
        {m_btnRotateByAngle, "rotate_angle", true, false},
        {m_btnMirror, "mirror", true, false},
        {m_btnRotateLeft, "rotate_ccw", true, false},
        {m_btnFlip, "flip", true, false},
        {m_btnWatermarks, "watermarks", false, false},
        {m_btnViewThumbnails, "view_thumbnails", true, false},
        {m_btnViewSmallIcons, "view_small_icons", true, false},
        {m_btnViewDetails, "view_details", true, false},
        {m_btnViewList, "view_list", true, false},
        {m_btnViewLargeIcons, "view_large_icons", true, false},
        {m_btnRename, "rename", false, false},
        {m_btnOptions, "options", false, true},
        {m_btnStart, "start", false, true},
        {m_btnBrowseDestination, "browse", false, true},
        {m_btnAddFiles, "add_files", false, true},
        {m_btnAddFolder, "add_folder", false, true},
        {m_btnRemoveSelected, "remove_selected", false, true},
        {m_btnRemoveAll, "remove_all", false, true},
        {m_btnCanvasSize, "canvas", false, true},
    };
    // Every button gets a 16×16 icon; only the rows marked offset5 move it by (5, 5).
    for (const Setup& s : buttons) {
        s.button->SetButtonIcon(AppIcon(s.icon));
        s.button->setIconSize(QSize(16, 16));
        s.button->SetToolbarLook(s.toolbar);
        if (s.offset5)
            s.button->SetIconOffset(5, 5);
    }
}

void CLumivexDlg::OnInitDialog()
{
    // The first exchange shows the members' defaults; the layout is recorded as the template placed
    // it.
    UpdateData(false);
    // Recorded before the first Place, which then lays the controls out from the recorded rules.
    m_anchors.Record(m_client, MainDialogAnchors());
    m_anchors.Place(m_client);
    // The saved language is set before ApplyLanguage, so the first texts are already in it.
    LocaleManager::GetInstance()->SetLanguage(FixedText(SnapshotOptions().m_szLanguage));
    ApplyLanguage();
    m_stPreview->m_hCursor = QCursor(Qt::PointingHandCursor);
    SetUpIconButtons();
    m_btnWatermarks->setEnabled(false); // until a preview image has been loaded
    LoadSettings();
    setAcceptDrops(true);
    CreateWaitDialog();
    m_lstFiles->OnCreate();
    OnItemChangedFileList();
    // Connected only after the first exchange, LoadSettings and the list's set-up, so none of
    // their changes reaches a handler.
    ConnectMessageMap();
    OpenStartupPath();
    StartPipeServer();
    // Explicit because the toggled and text signals were not yet connected while the settings were
    // loaded.
    PublishMirror();
    // The first tab stop starts with the focus, unless a start-up file gave it to the list; a
    // dialog left without one would hand it to its default button, Start.
    if (!focusWidget())
        m_btnAddFiles->setFocus(Qt::OtherFocusReason);
}

// --- data exchange ---

bool CLumivexDlg::UpdateData(bool saveAndValidate)
{
    // The direction is chosen by saveAndValidate: false writes the members into the controls, true
    // reads and checks them.
    DataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    // Published even when a check fails, since the mirror is read from the controls, not from the
    // members.
    PublishMirror();
    return dx.ok();
}

void CLumivexDlg::DoDataExchange(DataExchange& dx)
{
    const auto box = [this](int id) { return FindControl<QCheckBox>(m_client, id); };
    dx.Check(box(IDC_CHECK_FIXIMAGE), m_bKeepAspect);
    dx.Check(box(IDC_CHECK_HEIGHT), m_bHeightPriority);
    dx.Number(m_edHeight, m_nHeight);
    // Number comes before Range for each field; Range bounds it to 0..10000, so saving a width of
    // 12000 makes UpdateData return false and OnExit leaves the window open.
    dx.Range(m_edHeight, m_nHeight, 0u, 10000u);
    dx.Number(m_edWidth, m_nWidth);
    dx.Range(m_edWidth, m_nWidth, 0u, 10000u);
    dx.Check(box(IDC_CHECK_AUTO_ROTATE), m_bAutoRotateCheck);
    dx.Check(box(IDC_CHECK_STRUCTURED), m_bKeepFolders);
    dx.Check(box(IDC_CHECK_SMART_CROP), m_bSmartCrop);
    dx.Check(box(IDC_CHECK_SWITCHWH), m_bSwitchSides);
    dx.Text(m_stStatus, m_strStatus);
    dx.Check(box(IDC_NOT_RESIZE_SMALL), m_bNoEnlarge);
}

// --- the window itself ---

void CLumivexDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape never closes the main window.
    if (event->key() == Qt::Key_Escape) {
        // Accepted and not passed on, so QDialog::keyPressEvent never turns the key into reject().
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CLumivexDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Resize events can arrive before the anchors are recorded; until then the file list's
    // recorded rectangle is null and placing is skipped.
    if (m_client && !m_anchors.Recorded(IDC_FILE_LIST).isNull())
        m_anchors.Place(m_client);
}

void CLumivexDlg::OnExit()
{
    // accept() ends in done(), which runs the closing sequence.
    if (UpdateData(true))
        accept();
}

void CLumivexDlg::done(int result)
{
    QWidget* modal = QApplication::activeModalWidget();
    // An open existing-file prompt, the closing question or any other modal window means a nested
    // event loop is running and must end before the window can close.
    if (m_activePrompt || m_inQuestion || (modal && modal != this)) {
        // A question is open in a loop of its own: it closes first (as Skip, as No),
        // then the window closes from the main loop.
        m_closing = true;
        if (m_pipeServer)
            m_pipeServer->AnswerClosing();
        if (m_activePrompt)
            m_activePrompt->reject();
        else if (modal && modal != this)
            modal->close();
        // Retried from the main loop once the nested loop has returned; the timer carries this as
        // its context and does not fire after the dialog is gone.
        QTimer::singleShot(0, this, [this, result] { done(result); });
        return;
    }
    // FinishRun's event loop may deliver another close; that call returns here instead of starting
    // a second sequence.
    if (m_closeStarted)
        return; // already waiting for the run below
    m_closeStarted = true;
    BeginClosing();
    FinishRun();
    // Saved while the channel still answers "closing": a settings folder that
    // another program holds locked may take a second here.
    SaveSettings();
    StopBackgroundWork();
    QDialog::done(result);
    // Cleared after QDialog::done, so a later close runs the sequence again.
    m_closeStarted = false;
}

void CLumivexDlg::BeginClosing()
{
    // Set first so that a question raised on the batch thread from now on answers at once.
    m_closing = true;
    // Off the screen at once: a run's last group may take a while, and a window
    // that still looked usable would take clicks that can no longer count.
    // Disabled too: a click or key already on its way opens nothing more.
    hide();
    setEnabled(false);
    if (m_pipeServer)
        m_pipeServer->AnswerClosing(); // second starts hear it at once
    StopScans();
    if (m_previewRunner)
        m_previewRunner->Drop(); // a preview still converting opens no window
}

void CLumivexDlg::FinishRun()
{
    if (!m_batch)
        return;
    m_closing = true;
    // OnStart while running acts as Stop.
    if (m_batch->IsRunning())
        m_batch->OnStart(); // Stop
    // The group in progress finishes its files, so no temporary file is left;
    // its questions are answered at once while the window waits. Nothing the
    // user does reaches the window meanwhile.
    while (m_batch->IsBatchThreadAlive()) {
        // Serves queued calls from the batch thread: a thread blocked in OnGuiThread's
        // BlockingQueuedConnection would otherwise never finish and this loop would never end.
        // User input is left out; each pass waits at most 10 ms.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(2);
    }
}

void CLumivexDlg::OnGuiThread(const std::function<void()>& call)
{
    // Called directly on the GUI thread, because a blocking queued call from that thread would
    // wait for itself forever; elsewhere the caller waits, so passing call by reference is enough.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

void CLumivexDlg::OnGuiThreadLater(std::function<void()> call)
{
    // Runs at once on the GUI thread; from other threads the moved call waits in the queue and
    // does not run if the dialog is gone.
    if (QThread::currentThread() == thread())
        call();
    else
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CLumivexDlg::PublishMirror()
{
    // Returns before CreateControls has made the destination box, and while a language change
    // holds the mirror.
    if (!m_cbDestination || m_mirrorHeld)
        return;
    const auto checked = [this](int id) {
        return FindControl<QCheckBox>(m_client, id)->isChecked();
    };
    ConversionChoices m;
    m.switches.keepAspect = checked(IDC_CHECK_FIXIMAGE);
    m.switches.heightPriority = checked(IDC_CHECK_HEIGHT);
    m.switches.switchSides = checked(IDC_CHECK_SWITCHWH);
    m.switches.smartCrop = checked(IDC_CHECK_SMART_CROP);
    m.switches.noEnlarge = checked(IDC_NOT_RESIZE_SMALL);
    m.keepFolders = checked(IDC_CHECK_STRUCTURED);
    m.destination = m_cbDestination->currentText();
    m.format = m_cbFormat->currentText();
    // Read in the current language at each publish.
    m.overwriteDir = LocaleManager::GetInstance()->GetString("OVERWRITE_DIR");
    // The copy is built outside the lock, so threads reading m_mirror wait only for the move.
    std::lock_guard lock(m_mirrorLock);
    m_mirror = std::move(m);
}

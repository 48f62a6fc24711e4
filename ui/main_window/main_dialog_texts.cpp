// The main window's texts in the current language, its fixed lists, the
// image count and the Help menu's commands.
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStyle>

#include "core/help_file.h"
#include "core/locale_manager.h"
#include "ui/dialogs/option_dialogs.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/controls.h"
#include "ui/framework/icon_button.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/main_window/qt_translations.h"
#include "ui/preview/dib_static.h"
#include "ui/support_address.h"

namespace {

QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

// A text without its mnemonic markers: "Add F&ile(s)..." reads "Add File(s)...".
QString Plain(QString text)
{
    // A doubled ampersand stands for a literal one, so it is parked as \x01 while the single
    // markers go: "R&&D" reads "R&D".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// The open list shows whole entries even where the closed box cuts them.
void FitPopupToEntries(QComboBox* combo)
{
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    // Only the popup view is widened, to the widest entry plus two scroll bar widths; the closed
    // box keeps its size.
    combo->view()->setMinimumWidth(widest +
                                   2 * combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

} // namespace

void CLumivexDlg::ApplyLanguage()
{
    // Qt's own translation is switched before the window's texts are set, taking the current
    // language file's name without its folder.
    UseQtTranslation(QFileInfo(LocaleManager::GetInstance()->GetCurrentFileName()).fileName());
    setWindowTitle(Text("APP_NAME"));
    LocalizeMenu();
    LocalizeControls();
}

void CLumivexDlg::LocalizeMenu()
{
    const char* titles[] = {"MENU_FILE", "MENU_VIEW", "MENU_HELP"};
    // m_menus is indexed in the order of these three titles.
    for (int i = 0; i < 3; ++i)
        m_menus[i]->setTitle(Text(titles[i]));
    const std::pair<int, const char*> items[] = {
        {IDC_ADD_FILES, "IDC_ADD_FILES"},         {IDC_ADD_DIR, "IDC_ADD_DIR"},
        {IDC_REMOVE_SEL, "IDC_REMOVE_SEL"},       {IDC_REMOVE_ALL, "IDC_REMOVE_ALL"},
        {ID_FILE_EXIT, "MENU_FILE_EXIT"},         {IDC_VIEW_THUMB, "IDC_VIEW_THUMB"},
        {IDC_VIEW_LARGE, "IDC_VIEW_LARGE"},       {IDC_VIEW_SMALL, "IDC_VIEW_SMALL"},
        {IDC_VIEW_LIST, "IDC_VIEW_LIST"},         {IDC_VIEW_REPORT, "IDC_VIEW_REPORT"},
        {ID_HELP_CONTENTS, "MENU_HELP_CONTACTS"}, {ID_HELP_FEEDBACK, "MENU_HELP_FEEDBACK"},
        {ID_HELP_ABOUT, "MENU_HELP_ABOUT"},
    };
    for (const auto& [id, key] : items)
        MenuAction(id)->setText(Text(key));
    m_menuBar->update();
}

void CLumivexDlg::LocalizeControls()
{
    // The Start button's caption follows the run state, so a language change during a run keeps it
    // reading Stop.
    const std::pair<int, const char*> captions[] = {
        {IDC_ADD_FILES, "IDC_ADD_FILES"},
        {IDC_ADD_DIR, "IDC_ADD_DIR"},
        {IDC_REMOVE_SEL, "IDC_REMOVE_SEL"},
        {IDC_REMOVE_ALL, "IDC_REMOVE_ALL"},
        {IDC_STATIC_ROTATE, "IDC_STATIC_ROTATE"},
        {IDC_GRAYSCALE, "IDC_GRAYSCALE"},
        {IDC_NORMOLIZE, "IDC_NORMOLIZE"},
        {IDC_STATIC_CHANGES, "IDC_STATIC_CHANGES"},
        {IDC_STATIC_WIDTH, "IDC_STATIC_WIDTH"},
        {IDC_STATIC_HEIGHT, "IDC_STATIC_HEIGHT"},
        {IDC_CHECK_FIXIMAGE, "IDC_CHECK_FIXIMAGE"},
        {IDC_CHECK_SWITCHWH, "IDC_CHECK_SWITCHWH"},
        {IDC_CHECK_SMART_CROP, "IDC_CHECK_SMART_CROP"},
        {IDC_NOT_RESIZE_SMALL, "IDC_NOT_RESIZE_SMALL"},
        {IDC_CHECK_HEIGHT, "IDC_CHECK_HEIGHT"},
        {IDC_STATIC_DEST2, "IDC_STATIC_DEST2"},
        {IDC_STATIC_FORMAT, "IDC_STATIC_FORMAT"},
        {IDC_STATIC_DEST, "IDC_STATIC_DEST"},
        {IDC_OPTIONS, "IDC_OPTIONS"},
        {IDC_START, IsRunning() ? "IDC_STOP" : "IDC_START"},
        {IDC_WATERMARKS, "WATERMARS"},
        {IDC_RENAME, "IDC_STATIC_RENAME"},
        {IDC_CHECK_STRUCTURED, "IDC_CHECK_STRUCTURED"},
        {IDC_CHECK_AUTO_ROTATE, "IDC_CHECK_AUTO_ROTATE"},
        {IDC_CANVAS, "USE_CANVAS"},
        {IDC_STATIC_RESIZE, "IDC_STATIC_RESIZE"},
    };
    for (const auto& [id, key] : captions)
        SetControlText(Control(id), Text(key));

    // Icon buttons without a caption are known by their tooltips.
    const std::pair<IconButton*, const char*> tips[] = {
        {m_btnRotateRight, "TIP_ROTATE_RIGHT"},
        {m_btnRotateLeft, "TIP_ROTATE_LEFT"},
        {m_btnMirror, "TIP_MIRROR"},
        {m_btnFlip, "TIP_FLIP"},
        {m_btnRotateByAngle, "TIP_ROTATE_ANGLE"},
        {m_btnBrowseDestination, "TIP_BROWSE"},
        {m_btnViewThumbnails, "IDC_VIEW_THUMB"},
        {m_btnViewLargeIcons, "IDC_VIEW_LARGE"},
        {m_btnViewSmallIcons, "IDC_VIEW_SMALL"},
        {m_btnViewList, "IDC_VIEW_LIST"},
        {m_btnViewDetails, "IDC_VIEW_REPORT"},
    };
    // Tooltips drop the mnemonic markers of the texts they borrow from the menu and buttons.
    for (const auto& [button, key] : tips)
        button->SetTooltipText(Plain(Text(key)));
    // The fields are known by their labels.
    const QString width = Text("IDC_STATIC_WIDTH"), height = Text("IDC_STATIC_HEIGHT");
    m_edWidth->setAccessibleName(width);
    m_edHeight->setAccessibleName(height);
    // Each unit box is named by its field and both unit choices, in the form "label (%, pixel
    // text)".
    m_cbWidthUnit->setAccessibleName(QStringLiteral("%1 (%, %2)").arg(width, Text("PIXEL")));
    m_cbHeightUnit->setAccessibleName(QStringLiteral("%1 (%, %2)").arg(height, Text("PIXEL")));
    m_cbFormat->setAccessibleName(Text("IDC_STATIC_FORMAT"));
    m_cbDestination->setAccessibleName(Text("IDC_STATIC_DEST2"));
    m_stPreview->setAccessibleName(Text("RES_PREVIEW"));
    // The progress bar and the file list borrow the Start and File texts, stripped of their
    // markers.
    m_progress->setAccessibleName(Plain(Text("IDC_START")));
    m_lstFiles->setAccessibleName(Plain(Text("MENU_FILE")));

    UpdateImageCount();

    // A language change keeps the user's choices (a run may be converting with
    // them); only the first filling sets the defaults. The workers' copy goes
    // from the old lists to the new ones in one step: the states in between
    // (no format, no destination, the old language's overwrite entry) would
    // send files elsewhere.
    m_mirrorHeld = true;
    // The format list is empty only before the first filling, which tells a first filling from a
    // language change.
    const bool first = m_cbFormat->count() == 0;
    const QString oldOverwrite = m_mirror.overwriteDir; // the language's text before this one
    if (!first)
        TakeControlsQuietly();
    // First defaults: the first format entry and unit 1, the pixel entry, for both sizes.
    const int format = first ? 0 : m_cbFormat->currentIndex();
    const int widthUnit = first ? 1 : m_cbWidthUnit->currentIndex();
    const int heightUnit = first ? 1 : m_cbHeightUnit->currentIndex();
    QString destination = m_cbDestination->currentText();
    // A destination equal to the old language's overwrite text becomes the new one's, so that
    // choice survives; an empty old text matches nothing.
    if (!oldOverwrite.isEmpty() && destination == oldOverwrite)
        destination = Text("OVERWRITE_DIR");

    const QString pixel = Text("PIXEL");
    for (QComboBox* unit : {m_cbWidthUnit, m_cbHeightUnit}) {
        unit->clear();
        unit->addItems({QStringLiteral("%"), pixel});
    }
    // Indices read before clear() are set back after refilling; both lists are rebuilt with their
    // entries in the same order, so an index keeps meaning the same choice.
    m_cbWidthUnit->setCurrentIndex(widthUnit);
    m_cbHeightUnit->setCurrentIndex(heightUnit);
    m_cbFormat->clear();
    for (const char* key : {"FORMAT_JPG", "FORMAT_GIF", "FORMAT_BMP", "FORMAT_PNG", "FORMAT_PCX",
                            "FORMAT_TIF", "FORMAT_TGA", "FORMAT_ORIGINAL"})
        m_cbFormat->addItem(Text(key));
    // The eight format entries keep this order in every language, so the saved index still picks
    // the same format.
    m_cbFormat->setCurrentIndex(format);
    FitPopupToEntries(m_cbFormat);
    m_cbDestination->clear();
    m_cbDestination->addItem(Text("OVERWRITE_DIR"));
    // The destination goes back as edit text with no item selected, so a typed folder is not
    // replaced by the overwrite entry.
    m_cbDestination->setCurrentIndex(-1);
    m_cbDestination->setEditText(destination);

    // Only the first filling sets the remembered units to pixel and turns on keeping the aspect
    // ratio.
    if (first) {
        g_nLastWidthUnit = 1;
        g_nLastHeightUnit = 1;
        m_bKeepAspect = 1;
    }
    UpdateData(false);
    m_mirrorHeld = false;
    PublishMirror();
}

QString CLumivexDlg::CountedText(const char* key, qint64 count)
{
    // The number goes in as text: a "%s" in a language file prints as it stands.
    QString text = Text(key);
    // Only the first "%d" is replaced: "%d images" with 12 reads "12 images"; a text without "%d"
    // shows no number.
    const qsizetype at = text.indexOf(QStringLiteral("%d"));
    if (at >= 0)
        text.replace(at, 2, QString::number(count));
    return text;
}

void CLumivexDlg::UpdateImageCount()
{
    // Called from the folder scans on every tenth added file, and after each scan ends.
    const QString text = CountedText("IMAGES", m_lstFiles->GetItemCount());
    m_stImageCount->setText(text);
    m_stImageCount->setAccessibleName(text);
}

void CLumivexDlg::OnHelpContents()
{
    const QString help = HelpFilePath();
    // A missing help file does nothing and shows no message.
    if (QFile::exists(help))
        m_shellOpen(help);
}

void CLumivexDlg::OnSendFeedback()
{
    // The subject is the APP_NAME text followed by " - support request", wrapped in double quotes.
    m_shellOpen(QStringLiteral("mailto:") + QString::fromUtf16(kSupportAddress) +
                QStringLiteral("?Subject=\"") + Text("APP_NAME") +
                QStringLiteral(" - support request\""));
}

void CLumivexDlg::OnAbout()
{
    RunAboutBox(this);
}

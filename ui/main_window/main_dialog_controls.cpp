// The main window's rotation, effect and size controls, the buttons that open
// the option dialogs, the destination browser and the five view buttons.
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "platform/lossy_path.h"
#include "ui/dialogs/option_dialogs.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/controls.h"
#include "ui/framework/data_exchange.h"
#include "ui/framework/dialog_services.h"
#include "ui/framework/icon_button.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/dib_static.h"

namespace {

// Changes one field of the options record; a batch may be reading it.
template <class F> void EditOptions(F&& change)
{
    // The whole change runs under OptionsLock, so a reader of theOptions never sees the field
    // half-changed.
    std::lock_guard lock(OptionsLock());
    change(theOptions);
}

} // namespace

void CLumivexDlg::RepaintPreview()
{
    m_stPreview->UpdateImage();
}

void CLumivexDlg::OnRotateRight()
{
    EditOptions([](OptionsRecord& o) {
        o.m_nRotation += 90;
        // Starting from 0, right turns give 90, 180, then 270, which wraps to -90, so the angle
        // stays between -180 and 180.
        if (o.m_nRotation >= 270)
            o.m_nRotation -= 360;
    });
    RepaintPreview();
}

void CLumivexDlg::OnRotateLeft()
{
    EditOptions([](OptionsRecord& o) {
        o.m_nRotation -= 90;
        // Starting from 0, left turns give -90, -180, then -270, which wraps to 90, mirroring the
        // right turn.
        if (o.m_nRotation <= -270)
            o.m_nRotation += 360;
    });
    RepaintPreview();
}

void CLumivexDlg::OnMirror()
{
    EditOptions([](OptionsRecord& o) { o.m_bMirror = !o.m_bMirror; });
    RepaintPreview();
}

void CLumivexDlg::OnFlip()
{
    EditOptions([](OptionsRecord& o) { o.m_bFlip = !o.m_bFlip; });
    RepaintPreview();
}

void CLumivexDlg::OnRotateByAngle()
{
    // The preview is repainted only when the angle dialog returns true.
    if (RunAngleDialog(this))
        RepaintPreview();
}

void CLumivexDlg::OnGrayscale()
{
    EditOptions([](OptionsRecord& o) { o.m_bGrayscale = !o.m_bGrayscale; });
    RepaintPreview();
}

void CLumivexDlg::OnNormalize()
{
    EditOptions([](OptionsRecord& o) { o.m_bNormalize = !o.m_bNormalize; });
    RepaintPreview();
}

void CLumivexDlg::OnAutoRotate()
{
    // The checked exchange pulls the check box into m_bAutoRotateCheck before its value is copied
    // into the options.
    UpdateData(true);
    const bool autoRotate = m_bAutoRotateCheck != 0;
    EditOptions([autoRotate](OptionsRecord& o) { o.m_bAutoRotate = autoRotate; });
    // Turns, flip, mirror and the free angle are not applied while it is on.
    for (IconButton* b :
         {m_btnRotateRight, m_btnRotateByAngle, m_btnMirror, m_btnRotateLeft, m_btnFlip})
        b->setEnabled(!autoRotate);
    RepaintPreview();
}

void CLumivexDlg::OnSizeFieldChanged()
{
    // Called on every keystroke: the fields are taken quietly; what cannot be
    // read yet waits for the data exchange of Exit, Start or a unit change.
    TakeControlsQuietly();
}

// Reads each check box straight from its control, with no validation and no message box, then
// publishes the mirror that the batch threads read.
void CLumivexDlg::TakeControlsQuietly()
{
    const auto checked = [this](int id) {
        return qobject_cast<QCheckBox*>(Control(id))->isChecked() ? 1 : 0;
    };
    m_bKeepAspect = checked(IDC_CHECK_FIXIMAGE);
    m_bHeightPriority = checked(IDC_CHECK_HEIGHT);
    m_bAutoRotateCheck = checked(IDC_CHECK_AUTO_ROTATE);
    m_bKeepFolders = checked(IDC_CHECK_STRUCTURED);
    m_bSmartCrop = checked(IDC_CHECK_SMART_CROP);
    m_bSwitchSides = checked(IDC_CHECK_SWITCHWH);
    m_bNoEnlarge = checked(IDC_NOT_RESIZE_SMALL);
    for (auto [edit, member] :
         {std::pair{m_edHeight, &m_nHeight}, std::pair{m_edWidth, &m_nWidth}}) {
        // A number out of range is stored too, as the exchange stores it before
        // its range check; the range message waits for the next checked exchange.
        if (const std::optional<uint32_t> value = ParseUnsigned(edit->text()))
            *member = *value;
    }
    PublishMirror();
}

void CLumivexDlg::OnSelchangeWidthUnit()
{
    const int selection = m_cbWidthUnit->currentIndex();
    // Picking the unit already recorded in g_nLastWidthUnit converts nothing, so a repeated
    // selection cannot rescale the number twice.
    if (selection == g_nLastWidthUnit)
        return;
    g_nLastWidthUnit = selection;
    const uint32_t t = GetTargetWidth();
    // GetTargetWidth already sees the new unit, so t is used only to skip the conversion when the
    // result would be zero.
    if (t != 0) {
        // Index 0 is the percentage unit: 640 px of a 1280-wide source becomes 640*100/1280 = 50,
        // and switching back turns 50 into 1280*50/100 = 640. The casts truncate, so 641 px
        // becomes 50.
        if (selection == 0)
            m_nWidth = uint32_t(double(m_nWidth) * 100.0 / double(GetSourceWidth()));
        else
            m_nWidth = uint32_t(double(GetSourceWidth()) * double(t) / 100.0);
        UpdateData(false);
    }
    // Units decide whether smart cropping and no-enlarge may stay enabled, so that state is
    // recomputed after each unit change.
    OnSmartCrop();
}

void CLumivexDlg::OnSelchangeHeightUnit()
{
    const int selection = m_cbHeightUnit->currentIndex();
    // Same guard and conversion as the width, using g_nLastHeightUnit and the source height.
    if (selection == g_nLastHeightUnit)
        return;
    g_nLastHeightUnit = selection;
    const uint32_t t = GetTargetHeight();
    if (t != 0) {
        if (selection == 0)
            m_nHeight = uint32_t(double(m_nHeight) * 100.0 / double(GetSourceHeight()));
        else
            m_nHeight = uint32_t(double(GetSourceHeight()) * double(t) / 100.0);
        UpdateData(false);
    }
    OnSmartCrop();
}

void CLumivexDlg::OnKeepAspect()
{
    UpdateData(true);
    // Without a fixed aspect ratio, smart cropping and no-enlarge are cleared and written back
    // before OnSmartCrop reads the controls again.
    if (!m_bKeepAspect) {
        m_bSmartCrop = 0;
        m_bNoEnlarge = 0;
        UpdateData(false);
    }
    OnSmartCrop();
    UpdateData(false);
}

void CLumivexDlg::OnSmartCrop()
{
    UpdateData(true);
    // Smart cropping and no-enlarge are offered only when both width and height are in pixels, and
    // are cleared otherwise.
    const bool pixels = m_cbWidthUnit->currentIndex() != 0 && m_cbHeightUnit->currentIndex() != 0;
    Control(IDC_CHECK_SMART_CROP)->setEnabled(pixels);
    Control(IDC_NOT_RESIZE_SMALL)->setEnabled(pixels);
    if (!pixels) {
        m_bSmartCrop = 0;
        m_bNoEnlarge = 0;
    }
    // Smart cropping and keep-aspect exclude each other; while cropping is on, the canvas button,
    // the aspect box and height priority are disabled.
    if (m_bSmartCrop)
        m_bKeepAspect = 0;
    for (int id : {int(IDC_CANVAS), int(IDC_CHECK_FIXIMAGE), int(IDC_CHECK_HEIGHT)})
        Control(id)->setEnabled(!m_bSmartCrop);
    UpdateData(false);
}

void CLumivexDlg::OnOptions()
{
    RunOptionsDialog(*this);
}

void CLumivexDlg::OnRename()
{
    RunRenameDialog(this);
}

void CLumivexDlg::OnCanvasSize()
{
    RunCanvasDialog(this);
    // Whatever the answer: the preview's margin shows the canvas colour.
    if (!m_strPreviewPath.isEmpty())
        m_stPreview->LoadFromFile(m_strPreviewPath);
}

void CLumivexDlg::OnWatermarks()
{
    // The sheet edits a copy and commits it on OK: nothing to restore here.
    if (RunWatermarkSheet(*this))
        RepaintPreview();
}

void CLumivexDlg::OnBrowseDestination()
{
    const QString folder = ResolveLossyPath(Services().GetExistingDirectory(this, QString()));
    // An empty result, such as a cancelled dialog, leaves the destination unchanged.
    if (folder.isEmpty())
        return;
    // Each chosen folder is appended as a new entry and selected, then written back into the
    // members.
    m_cbDestination->addItem(folder);
    m_cbDestination->setCurrentIndex(m_cbDestination->count() - 1);
    UpdateData(false);
}

void CLumivexDlg::ResetViewButtons(IconButton* current)
{
    // Every view button except the current one gets the toolbar look, so only the active view
    // stands out.
    for (IconButton* b : {m_btnViewThumbnails, m_btnViewLargeIcons, m_btnViewSmallIcons,
                          m_btnViewList, m_btnViewDetails})
        b->SetToolbarLook(b != current);
}

void CLumivexDlg::OnViewThumbnails()
{
    ResetViewButtons(m_btnViewThumbnails);
    m_lstFiles->SetView(CThumbsListCtrl::View::Thumbnails);
}

void CLumivexDlg::OnViewLargeIcons()
{
    ResetViewButtons(m_btnViewLargeIcons);
    m_lstFiles->SetView(CThumbsListCtrl::View::LargeIcons);
}

void CLumivexDlg::OnViewSmallIcons()
{
    ResetViewButtons(m_btnViewSmallIcons);
    m_lstFiles->SetView(CThumbsListCtrl::View::SmallIcons);
}

void CLumivexDlg::OnViewList()
{
    ResetViewButtons(m_btnViewList);
    m_lstFiles->SetView(CThumbsListCtrl::View::List);
}

void CLumivexDlg::OnViewDetails()
{
    ResetViewButtons(m_btnViewDetails);
    m_lstFiles->SetView(CThumbsListCtrl::View::Details);
}

uint32_t CLumivexDlg::GetSourceWidth() const
{
    // Without a loaded preview image, 1280 by 1024 is used as the source size.
    return m_stPreview->m_nImageWidth ? m_stPreview->m_nImageWidth : 1280;
}

uint32_t CLumivexDlg::GetSourceHeight() const
{
    return m_stPreview->m_nImageHeight ? m_stPreview->m_nImageHeight : 1024;
}

uint32_t CLumivexDlg::GetTargetWidth()
{
    // This refreshes the members from the controls first, so calling it also runs the checked data
    // exchange.
    UpdateData(true);
    if (m_cbWidthUnit->currentIndex() != 0)
        return m_nWidth;
    if (m_stPreview->m_nImageWidth == 0)
        return 1280;
    // A percentage is applied to the preview's width with integer arithmetic: 50 on a 1280-wide
    // image gives 640, and 33 on a 100-wide image gives 33.
    return m_nWidth * m_stPreview->m_nImageWidth / 100;
}

uint32_t CLumivexDlg::GetTargetHeight()
{
    UpdateData(true);
    if (m_cbHeightUnit->currentIndex() != 0)
        return m_nHeight;
    // With no preview image, a percentage height counts as 1024 pixels, whatever the percentage.
    if (m_stPreview->m_nImageHeight == 0)
        return 1024;
    return m_nHeight * m_stPreview->m_nImageHeight / 100;
}

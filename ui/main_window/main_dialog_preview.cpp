// A click on the preview: the current file converted with the current
// settings, off the GUI thread, and shown full size in the preview window.
#include <QComboBox>

#include "engine/batch_run.h"
#include "engine/preview_conversion.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/preview_conversion_runner.h"
#include "ui/preview/preview_dlg.h"

void CLumivexDlg::OnClickedPreview()
{
    if (!m_previewRunner) {
        m_previewRunner = std::make_unique<PreviewConversionRunner>(ConvertForPreview);
        // A closed window shows no preview that was still converting.
        connect(this, &QDialog::finished, m_previewRunner.get(), &PreviewConversionRunner::Drop);
    }
    // One preview at a time, as when the conversion held the window.
    if (m_previewRunner->IsBusy())
        return;
    UpdateData(true);
    PublishTargetSize({int32_t(m_nWidth), int32_t(m_nHeight), m_cbWidthUnit->currentIndex() == 0,
                       m_cbHeightUnit->currentIndex() == 0});
    m_previewRunner->Start(m_strPreviewPath, sizingSwitches(), formatText(),
                           [this](std::optional<CxImage> shown) {
                               if (!shown)
                                   return; // nothing to show, no message
                               CPreviewDlg preview(&*shown, this);
                               preview.DoModal();
                           });
}

/*
 * Runs each dialog on the stack and reports whether it was accepted. The options and angle dialogs
 * go through DoModal, which fills their controls before exec. The canvas dialog fills itself when
 * it is built, so plain exec is used for it.
 */
#include "ui/dialogs/option_dialogs.h"

#include "core/locale_manager.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/angle_dlg.h"
#include "ui/dialogs/canvas_dlg.h"
#include "ui/dialogs/options_dlg.h"
#include "ui/dialogs/rename_dlg.h"
#include "ui/dialogs/watermark_dlg.h"
#include "ui/main_window/lumivex_dlg.h"

bool RunOptionsDialog(CLumivexDlg& main)
{
    COptionsDlg dialog(main);
    return dialog.DoModal() == QDialog::Accepted;
}

bool RunAngleDialog(QWidget* owner)
{
    CAngleDlg dialog(owner);
    return dialog.DoModal() == QDialog::Accepted;
}

bool RunCanvasDialog(QWidget* owner)
{
    CCanvasDlg dialog(owner);
    return dialog.exec() == QDialog::Accepted;
}

bool RunRenameDialog(QWidget* owner)
{
    CRenameDialog dialog(owner);
    return dialog.DoModal() == QDialog::Accepted;
}

bool RunWatermarkSheet(CLumivexDlg& main)
{
    CWatermarkDlg sheet(LocaleManager::GetInstance()->GetString(u"WATERMARS"), &main,
                        main.m_strPreviewPath);
    return sheet.exec() == QDialog::Accepted;
}

void RunAboutBox(QWidget* owner)
{
    CAboutDlg dialog(owner);
    // Its result is not reported.
    dialog.DoModal();
}

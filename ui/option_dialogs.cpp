/*
 * Runs the canvas dialog and the watermark sheet modally over their owner, each answering true
 * only when it ends with OK.
 */
#include "ui/option_dialogs.h"

#include "core/locale_manager.h"
#include "ui/canvas_dlg.h"
#include "ui/lumivex_dlg.h"
#include "ui/watermark_dlg.h"

bool RunOptionsDialog(CLumivexDlg&)
{
    return false;
}

bool RunAngleDialog(QWidget*)
{
    return false;
}

bool RunCanvasDialog(QWidget* owner)
{
    CCanvasDlg dialog(owner);
    return dialog.exec() == QDialog::Accepted;
}

bool RunRenameDialog(QWidget*)
{
    return false;
}

bool RunWatermarkSheet(CLumivexDlg& main)
{
    // The sheet is titled with the WATERMARS text and gets the main window's preview path.
    CWatermarkDlg sheet(LocaleManager::GetInstance()->GetString(u"WATERMARS"), &main,
                        main.m_strPreviewPath);
    return sheet.exec() == QDialog::Accepted;
}

void RunAboutBox(QWidget*) {}

#include "ui/option_dialogs.h"

#include "ui/about_dlg.h"
#include "ui/angle_dlg.h"
#include "ui/options_dlg.h"
#include "ui/rename_dlg.h"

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

bool RunCanvasDialog(QWidget*)
{
    return false;
}

bool RunRenameDialog(QWidget* owner)
{
    CRenameDialog dialog(owner);
    return dialog.DoModal() == QDialog::Accepted;
}

bool RunWatermarkSheet(CLumivexDlg&)
{
    return false;
}

void RunAboutBox(QWidget* owner)
{
    CAboutDlg dialog(owner);
    dialog.DoModal();
}

#include "ui/option_dialogs.h"

bool RunOptionsDialog(CLumivexDlg&)
{
    return false;
}

bool RunAngleDialog(QWidget*)
{
    return false;
}

bool RunCanvasDialog(QWidget*)
{
    return false;
}

bool RunRenameDialog(QWidget*)
{
    return false;
}

bool RunWatermarkSheet(CLumivexDlg&)
{
    return false;
}

void RunAboutBox(QWidget*) {}

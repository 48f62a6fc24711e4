/*
 * Titles the dialog; DoModal shows it modally through exec and returns its result.
 */
#include "ui/lumivex_dlg.h"

CLumivexDlg::CLumivexDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Kadrel"));
}

int CLumivexDlg::DoModal()
{
    return exec();
}

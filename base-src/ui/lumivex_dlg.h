#pragma once

#include <QDialog>

// The main dialog. Placeholder until the user interface is written.
class CLumivexDlg : public QDialog {
    Q_OBJECT
public:
    explicit CLumivexDlg(QWidget* parent = nullptr);
    int DoModal();
};

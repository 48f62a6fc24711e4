#pragma once

#include <QDialog>
#include <QString>

// The question a batch run asks when the file it is about to write exists: the file's full
// path and six buttons, answered with one decision code (0 overwrite, 1 overwrite all,
// 2 rename, 3 rename all, 4 skip, 5 skip all). Enter overwrites; Esc and the close box skip.
// Runs on the GUI thread: the main dialog carries a worker's question there.
class CFileExistDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFileExistDlg(QWidget* owner);
    int m_nDecision = 4;   // decision code 0..5 (Esc / close box: 4)
    QString m_strFileName; // set before DoModal
    int DoModal();         // runs it modally (on the GUI thread); texts set when shown
    enum {
        IDC_STATIC_EXISTS = 1076,
        IDC_FILE = 1078,
        IDC_STATIC_WOULDOVER = 1079,
        IDC_OVERALL = 1072,
        IDC_REMAME = 1074,
        IDC_REMAMEALL = 1075,
        IDC_SKIPALL = 1073,
        IDOK_ = 1,
        IDCANCEL_ = 2
    };

    void reject() override; // Esc, the close box and Skip: decision 4

private:
    void OnInitDialog();
    void Decide(int decision);
};

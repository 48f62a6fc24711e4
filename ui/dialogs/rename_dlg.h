#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

class DataExchange;
class QCheckBox;
class QComboBox;
class QLineEdit;

// How output files are named: an optional prefix, an optional suffix and the letter case.
// Copies the record's five rename fields when built, writes them back on OK only. A prefix or
// suffix in use that holds "/" or a zero character is refused: it would put the output in
// another folder or cut its name.
class CRenameDialog : public QDialog {
    Q_OBJECT
public:
    enum {
        IDC_CHECK_PREFIX = 1027,
        IDC_CHECK_SUFFIX = 1028,
        IDC_PREFIX = 1029,
        IDC_SUFFIX = 1030,
        IDC_STATIC_CASE = 1031,
        IDC_CASE = 1032,
        IDOK_ = 1,
        IDCANCEL_ = 2,
    };

    explicit CRenameDialog(QWidget* owner);

    int DoModal(); // OnInitDialog, then the modal run

    bool UpdateData(bool saveAndValidate = true);
    void DoDataExchange(DataExchange& dx);
    void OnInitDialog();
    void OnCheckPrefix();
    void OnCheckSuffix();
    void OnOK();

    int32_t m_bUsePrefix = 0;
    int32_t m_bUseSuffix = 0;
    QString m_strPrefix;
    QString m_strSuffix;

    // True when `part` can go into a file name as it is.
    static bool IsNamePart(const QString& part);

private:
    QComboBox* m_cbCase = nullptr;
    QCheckBox* m_chkPrefix = nullptr;
    QCheckBox* m_chkSuffix = nullptr;
    QLineEdit* m_edPrefix = nullptr;
    QLineEdit* m_edSuffix = nullptr;
};

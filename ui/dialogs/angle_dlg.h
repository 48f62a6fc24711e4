#pragma once

#include <cstdint>

#include <QDialog>

class DataExchange;
class QCheckBox;
class QComboBox;
class QLineEdit;

// The free rotation: the angle in degrees, the interpolation of the turn, how the uncovered
// corners are filled and whether the image keeps its own size. Opens with the record's values,
// the two lists included; OK writes them, Cancel writes nothing.
class CAngleDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDC_STATIC_INTERPOLATION = 1025,
        IDC_ANGLE = 1080,
        IDC_INTERPOLATION = 1081,
        IDC_OVERFLOW = 1082,
        IDC_CHECK_KEEP_SIZE = 1083,
        IDC_STATIC_ANGLE = 1084,
        IDC_STATIC_OWER_METHOD = 1086,
        IDOK_ = 1,
        IDCANCEL_ = 2,
    };

    explicit CAngleDlg(QWidget* owner);

    int DoModal(); // OnInitDialog, then the modal run

    bool UpdateData(bool saveAndValidate = true);
    void DoDataExchange(DataExchange& dx);
    void OnInitDialog();
    void OnOK();

    int32_t m_bKeepSize = 0;
    double m_dAngle = 0;

    // The interpolation id at each list position, the overflow id at each edge-fill position.
    static const uint32_t kInterpolationIds[7];
    static const uint32_t kOverflowIds[7];

private:
    QComboBox* m_cbOverflow = nullptr;
    QComboBox* m_cbInterpolation = nullptr;
    QLineEdit* m_edAngle = nullptr;
    QCheckBox* m_chkKeepSize = nullptr;
};

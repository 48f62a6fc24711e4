#pragma once

#include <cstdint>

#include <QDialog>

#include "platform/win_types.h"
#include "ui/framework/dialog_units.h"

class CColorSwatch;
class DataExchange;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class UpDown;

// The canvas step of a conversion: a fixed width and height and a background
// colour on which every resized image is centred. Reads the record's four
// canvas fields when built and writes them on OK; Cancel changes nothing.
class CCanvasDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_STATIC_WIDTH = 1042,
        IDC_STATIC_HEIGHT = 1043,
        IDC_STATIC_COLOR = 1044,
        IDC_WIDTH = 1100,
        IDC_SPIN_WIDTH = 1101,
        IDC_HEIGHT = 1102,
        IDC_SPIN_HEIGHT = 1103,
        IDC_COLOR = 1109,
        IDC_USE_CANVAS = 1114,
        IDC_STANDARD_SIZE = 1115,
        IDOK_BUTTON = 1,
        IDCANCEL_BUTTON = 2,
    };

    explicit CCanvasDlg(QWidget* parent = nullptr);

    bool UpdateData(bool saveAndValidate = true);
    void DoDataExchange(DataExchange& dx);
    void OnUseCanvas();
    void OnSelchangePreset();
    void OnBackColor();
    void OnBnClickedOk();

    int32_t m_nWidth;
    int32_t m_nHeight;
    COLORREF m_crColor;
    int32_t m_bUseCanvasCheck;

private:
    void CreateControls();
    void ConnectMessageMap();
    void OnInitDialog();
    void UpdateSwatch();

    DialogUnits m_units;
    QComboBox* m_cbStandardSize = nullptr;
    QLineEdit* m_edWidth = nullptr;
    QLineEdit* m_edHeight = nullptr;
    CColorSwatch* m_stColor = nullptr;
    UpDown* m_spinWidth = nullptr;
    UpDown* m_spinHeight = nullptr;
    QCheckBox* m_chkUseCanvas = nullptr;
};

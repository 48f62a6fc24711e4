#pragma once

#include <cstdint>
#include <vector>

#include <QDialog>
#include <QString>

#include "core/locale_manager.h"

class CLumivexDlg;
class DataExchange;
class QComboBox;
class QLineEdit;
class QSlider;

// The output options: resample method, resolution, the JPEG, TIFF, GIF and PNG options and the
// language of the user interface. OK writes them into the options record; a new language
// relabels the main window at once and is remembered under "Locale". Cancel writes nothing and
// changes no language.
class COptionsDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDC_INTERPOLATION = 1024,
        IDC_STATIC_INTERPOLATION = 1025,
        IDC_LANGUAGE = 1026,
        STATIC_LANGUAGE = 1027,
        IDC_TIFF_COMPRESSION = 1028,
        IDC_QUALITY = 1046,
        IDC_QUALITY_SLIDER = 1047,
        IDC_RADIO_BASE = 1048,
        IDC_RADIO_PRO = 1049,
        IDC_OPTIMIZE = 1051,
        IDC_STATIC_TIFF = 1059,
        IDC_STATIC_JPEG = 1060,
        IDC_RADIO9 = 1061,  // GIF: LZW
        IDC_RADIO10 = 1062, // GIF: none
        IDC_RADIO11 = 1063, // GIF: RLE
        IDC_RADIO12 = 1064, // PNG: not interlaced
        IDC_RADIO13 = 1065, // PNG: interlaced
        IDC_STATIC_PNG = 1066,
        IDC_STATIC_GIF = 1067,
        IDC_JPEG_QUALITY = 1068,
        IDC_XDPI = 1069,
        IDC_STATIC_XDPI = 1070,
        IDC_STATIC_YDPI = 1071,
        IDC_YDPI = 1072,
        IDOK_ = 1,
        IDCANCEL_ = 2,
    };

    // `languages`: base name -> display name of each language file, in base-name order (the
    // language manager's list); the chosen one is loaded by its base name.
    COptionsDlg(CLumivexDlg& main, LocaleManager::TextMap languages);
    explicit COptionsDlg(CLumivexDlg& main); // the languages the program found at start

    int DoModal(); // OnInitDialog, then the modal run

    bool UpdateData(bool saveAndValidate = true);
    void DoDataExchange(DataExchange& dx);
    void OnInitDialog();
    void OnReleasedCaptureQuality();
    void OnOK();

    int m_nLanguageIndex = 0;
    int m_nNewLanguageIndex = 0;
    uint8_t m_nQuality = 0;
    uint32_t m_nDpiX = 0;
    uint32_t m_nDpiY = 0;

private:
    void CreateControls();
    void ConnectMessageMap();

    CLumivexDlg& m_main;
    LocaleManager::TextMap m_languages;   // base name -> display name, in list order
    std::vector<QString> m_languageNames; // list position -> display name
    QComboBox* m_cbLanguage = nullptr;
    QComboBox* m_cbInterpolation = nullptr;
    QComboBox* m_cbTiffCompression = nullptr;
    QSlider* m_sliderQuality = nullptr;
    QLineEdit* m_edQuality = nullptr;
    QLineEdit* m_edDpiX = nullptr;
    QLineEdit* m_edDpiY = nullptr;
};

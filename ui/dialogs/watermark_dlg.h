#pragma once

#include <cstdint>
#include <functional>

#include <QDialog>
#include <QString>
#include <QWidget>

#include "core/options_record.h"
#include "ui/framework/dialog_units.h"

class CColorSwatch;
class CDIBStatic;
class DataExchange;
class IconButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class UpDown;

// One tab of the watermark sheet: the text watermark or the logo, bound to one
// WatermarkSettings block. Every control writes its field of the block at once
// and the page preview shows the result. The page initialises when it is first
// shown, as a property page does.
class CWatermarkPage : public QWidget {
    Q_OBJECT
public:
    enum ControlId : int {
        IDC_SLIDER_TRANSPARENCY = 1047,
        IDC_EDIT_TEXT = 1091,
        IDC_BUTTON_FONT = 1093,
        IDC_STATIC_FONT = 1094,
        IDC_CHECK_BGCOLOR = 1095,
        IDC_COMBO_POSITION = 1096,
        IDC_STATIC_XY = 1097,
        IDC_EDIT_X = 1098,
        IDC_SPIN_X = 1099,
        IDC_EDIT_Y = 1100,
        IDC_SPIN_Y = 1101,
        IDC_STATIC_TRANSPARENCY = 1102,
        IDC_EDIT_TRANSPARENCY = 1103,
        IDC_PREVIEW = 1104,
        IDC_STATIC_XY2 = 1105,
        IDC_LOGO = 1106,
        IDC_STATIC_WTEXT = 1107,
        IDC_STATIC_POS = 1108,
        IDC_COLOR = 1109,
        IDC_ALIGN_LEFT = 1112,
        IDC_ALIGN_CENTER = 1113,
        IDC_ALIGN_RIGHT = 1114,
        IDC_CHOOSE_IMAGE = 32785,
        IDC_CLEAR = 32786,
    };

    // `settings` is the block the page edits; `previewOptions` gives the record the
    // page preview applies; `previewPath` is the main window's preview file.
    CWatermarkPage(bool textPage, WatermarkSettings* settings,
                   std::function<OptionsRecord()> previewOptions, QString previewPath,
                   QWidget* parent = nullptr);

    bool IsInitialized() const { return m_bInitialized; }
    void OnInitDialog();
    bool UpdateData(bool saveAndValidate = true);
    void DoDataExchange(DataExchange& dx);
    // After a successful exchange: the members that only the exchange reads go into the block.
    void StoreMembers();
    void UpdatePreview();
    CDIBStatic& Preview() const { return *m_stPreview; }
    CDIBStatic& LogoPreview() const { return *m_stLogo; }

    void OnChangeText();
    void OnAlignLeft();
    void OnAlignCenter();
    void OnAlignRight();
    void OnFont();
    void OnBackgroundColor();
    void OnBackColor();
    void OnTransparencyChanged();
    void OnSelchangePosition();
    void OnChangeOffset();
    void OnChooseImage();
    void OnClear();
    void SetWatermarkImage();

    bool m_bTextPage;
    WatermarkSettings* m_pSettings;
    int32_t m_bUseBack = 0;
    uint32_t m_nTransparency = 0;
    QString m_strText;
    int32_t m_nOffsetX = 0;
    int32_t m_nOffsetY = 0;
    QString m_strImagePath;
    bool m_bInitialized = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void ConnectMessageMap();
    void UpdateColorSwatch();
    void SetTextAlignment(Qt::Alignment alignment);
    // What a keystroke changed, without the exchange's messages: a field that holds no
    // number keeps its last value until the exchange at OK reports it.
    void ReadControlsQuietly();
    void UpdateFontLabel();

    DialogUnits m_units;
    QString m_previewPath;
    IconButton* m_btnAlignRight = nullptr;
    IconButton* m_btnAlignCenter = nullptr;
    IconButton* m_btnAlignLeft = nullptr;
    CDIBStatic* m_stLogo = nullptr;
    CDIBStatic* m_stPreview = nullptr;
    CColorSwatch* m_stColor = nullptr;
    QPlainTextEdit* m_editText = nullptr;
    QSlider* m_sliderTransparency = nullptr;
    QLineEdit* m_edTransparency = nullptr;
    QLineEdit* m_edOffsetX = nullptr;
    QLineEdit* m_edOffsetY = nullptr;
    UpDown* m_spinY = nullptr;
    UpDown* m_spinX = nullptr;
    QComboBox* m_cbPosition = nullptr;
    QCheckBox* m_chkUseBack = nullptr;
    QLabel* m_stFont = nullptr;
    QPushButton* m_btnClear = nullptr;
};

// The watermark sheet: a text page and a logo page over a working copy of the
// record's two watermark blocks. The page previews show the copy; OK commits
// both blocks to theOptions at once, under its lock; Cancel drops the copy, so
// a batch running meanwhile never sees an unconfirmed watermark.
class CWatermarkDlg : public QDialog {
    Q_OBJECT
public:
    CWatermarkDlg(const QString& caption, QWidget* parent, const QString& previewPath,
                  int selectPage = 0);

    CWatermarkPage& TextPage() const { return *m_pageText; }
    CWatermarkPage& LogoPage() const { return *m_pageLogo; }
    QTabWidget& Tabs() const { return *m_tabs; }
    // The record the page previews apply: theOptions with the working blocks.
    OptionsRecord PreviewOptions() const;

    WatermarkSettings m_text; // the working copies
    WatermarkSettings m_logo;

public slots:
    void accept() override;

private:
    void AddPages(const QString& previewPath);

    QTabWidget* m_tabs = nullptr;
    CWatermarkPage* m_pageText = nullptr;
    CWatermarkPage* m_pageLogo = nullptr;
};

/*
 * Builds the watermark sheet: two tabs of the same page class, one for a text watermark and one
 * for a logo image. Each tab edits its own copy of the watermark settings, which the sheet copied
 * from the options record under its lock. A page fills itself the first time it is shown. After
 * that, each control handler writes straight into that page's settings and redraws the preview,
 * and the preview draws with the record snapshot plus both copies through PreviewOptions. OK
 * validates each page that has been shown, current one first, stores its members and writes both
 * copies back under the lock; Cancel writes nothing.
 */
#include "ui/dialogs/watermark_dlg.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTextOption>

#include "core/locale_manager.h"
#include "engine/image_formats.h"
#include "engine/kit/qt/log_font.h"
#include "platform/lossy_path.h"
#include "ui/app_icons.h"
#include "ui/dialogs/color_swatch.h"
#include "ui/framework/controls.h"
#include "ui/framework/data_exchange.h"
#include "ui/framework/dialog_services.h"
#include "ui/framework/icon_button.h"
#include "ui/framework/up_down.h"
#include "ui/preview/dib_static.h"

namespace {

// The page template, in dialog units.
constexpr int kPageWidth = 467, kPageHeight = 252;
constexpr int kMaxTextChars = 1000; // what the text box takes
// The up-down arrows run each offset from -500 to 500; DoDataExchange sets no range on typed
// offsets.
constexpr int kOffsetRange = 500;

// Looks a caption up by key in the current language.
QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

// A box that takes digits only when typed, as the platform's number style
// does: other typed characters are refused, while a sign the up-down arrows
// wrote stays and can be typed around.
class TypedDigitsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    // A key press whose text starts with a printable character is swallowed unless every character
    // is a digit. Typing "-" is dropped and "7" passes; Backspace and arrow keys carry no
    // printable text and go through.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString typed = static_cast<QKeyEvent*>(event)->text();
            const bool printable = !typed.isEmpty() && typed.front().isPrint();
            if (printable && !std::all_of(typed.begin(), typed.end(),
                                          [](QChar c) { return c >= u'0' && c <= u'9'; }))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The record keeps line ends as CR LF, the form the text is measured in; the
// box works with LF.
QString RecordLineEnds(const QString& boxText)
{
    // Each LF becomes CR LF, so "a\nb" becomes "a\r\nb".
    QString text = boxText;
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString BoxLineEnds(const QString& recordText)
{
    QString text = recordText;
    // CR LF pairs are replaced first and lone CRs after, so "a\r\nb\rc" becomes "a\nb\nc" and a
    // pair never turns into two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString FaceName(const LOGFONTW& lf)
{
    // The scan stops at the first zero or at LF_FACESIZE, so a name that fills the array with no
    // terminator is still read within its bounds.
    int n = 0;
    while (n < LF_FACESIZE && lf.lfFaceName[n])
        ++n;
    return QString::fromUtf16(lf.lfFaceName, n);
}

} // namespace

// --- the page ---

CWatermarkPage::CWatermarkPage(bool textPage, WatermarkSettings* settings,
                               std::function<OptionsRecord()> previewOptions, QString previewPath,
                               QWidget* parent)
    : QWidget(parent), m_bTextPage(textPage), m_pSettings(settings), m_units(DialogFont()),
      m_previewPath(std::move(previewPath))
{
    // The page is fixed at the template size, converted from dialog units.
    setFont(DialogFont());
    setFixedSize(m_units.X(kPageWidth), m_units.Y(kPageHeight));
    // The controls must exist before the preview source is set and before ConnectMessageMap looks
    // some of them up by id.
    CreateControls();
    // The preview asks this callback for its options each time it draws.
    m_stPreview->SetOptionsSource(std::move(previewOptions));
    ConnectMessageMap();
}

void CWatermarkPage::CreateControls()
{
    const DialogUnits& du = m_units;
    m_stPreview = CreateControl<CDIBStatic>(this, IDC_PREVIEW, du, 7, 7, 315, 224);
    m_stPreview->setFrameShape(QFrame::Box);
    // Group boxes are lowered so the controls placed over them stay on top.
    CreateControl<QGroupBox>(this, IDC_STATIC_WTEXT, du, 328, 4, 133, 101)->lower();
    // The logo box overlaps the text group; OnInitDialog shows one set or the other by page kind.
    m_stLogo = CreateControl<CDIBStatic>(this, IDC_LOGO, du, 328, 7, 133, 86);
    m_stLogo->setFrameShape(QFrame::Box);
    m_editText = CreateControl<QPlainTextEdit>(this, IDC_EDIT_TEXT, du, 335, 15, 103, 49);
    // No wrapping and no scroll bars, so lines stay as typed. Tab moves the focus instead of
    // inserting a tab character.
    m_editText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editText->setTabChangesFocus(true);
    m_btnAlignLeft = CreateControl<IconButton>(this, IDC_ALIGN_LEFT, du, 439, 16, 18, 14);
    m_btnAlignCenter = CreateControl<IconButton>(this, IDC_ALIGN_CENTER, du, 439, 32, 18, 14);
    m_btnAlignRight = CreateControl<IconButton>(this, IDC_ALIGN_RIGHT, du, 439, 48, 18, 14);
    CreateControl<QPushButton>(this, IDC_BUTTON_FONT, du, 335, 69, 35, 14);
    m_stFont = CreateControl<QLabel>(this, IDC_STATIC_FONT, du, 374, 71, 78, 15);
    m_stFont->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_chkUseBack = CreateControl<QCheckBox>(this, IDC_CHECK_BGCOLOR, du, 335, 90, 90, 10);
    m_stColor = CreateControl<CColorSwatch>(this, IDC_COLOR, du, 434, 87, 21, 15);
    // The image chooser starts hidden; OnInitDialog shows it on the logo page only.
    auto* choose = CreateControl<QPushButton>(this, IDC_CHOOSE_IMAGE, du, 362, 97, 70, 13);
    SetControlText(choose, QStringLiteral("Watermark Image"));
    choose->hide();
    CreateControl<QLabel>(this, IDC_STATIC_TRANSPARENCY, du, 335, 113, 44, 8);
    m_sliderTransparency =
        CreateControl<QSlider>(this, IDC_SLIDER_TRANSPARENCY, du, 385, 111, 47, 15);
    m_sliderTransparency->setOrientation(Qt::Horizontal);
    m_sliderTransparency->setRange(0, 100);
    m_sliderTransparency->setTickPosition(QSlider::NoTicks);
    m_edTransparency = CreateControl<QLineEdit>(this, IDC_EDIT_TRANSPARENCY, du, 435, 111, 21, 14);
    // The box is read-only: OnTransparencyChanged writes it from the slider, and DoDataExchange
    // reads it back.
    m_edTransparency->setReadOnly(true);
    m_btnClear = CreateControl<QPushButton>(this, IDC_CLEAR, du, 352, 131, 89, 13);
    // Clear stays disabled until OnInitDialog or a handler finds text or an image to clear.
    m_btnClear->setEnabled(false);
    CreateControl<QGroupBox>(this, IDC_STATIC_POS, du, 328, 150, 133, 80)->lower();
    m_cbPosition = CreateControl<QComboBox>(this, IDC_COMBO_POSITION, du, 347, 164, 98, 84);
    // The combo keeps its width but takes its natural height instead of the template's drop-down
    // height.
    m_cbPosition->resize(m_cbPosition->width(), m_cbPosition->sizeHint().height());
    // Builds one offset row: a label, a digits-only edit with the label as its buddy, and an
    // up-down bound to that edit. The filter is parented to its edit.
    const auto offsetRow = [&](int labelId, int editId, int spinId, int labelY, int y, int w) {
        auto* label = CreateControl<QLabel>(this, labelId, du, 354, labelY, w, 8);
        auto* edit = CreateControl<QLineEdit>(this, editId, du, 397, y, 29, 14);
        edit->installEventFilter(new TypedDigitsOnly(edit));
        label->setBuddy(edit);
        auto* spin = CreateControl<UpDown>(this, spinId, du, 429, y, 11, 14);
        spin->SetBuddy(edit);
        return std::pair{edit, spin};
    };
    std::tie(m_edOffsetX, m_spinX) = offsetRow(IDC_STATIC_XY, IDC_EDIT_X, IDC_SPIN_X, 186, 183, 40);
    std::tie(m_edOffsetY, m_spinY) =
        offsetRow(IDC_STATIC_XY2, IDC_EDIT_Y, IDC_SPIN_Y, 206, 203, 39);
}

void CWatermarkPage::ConnectMessageMap()
{
    connect(m_editText, &QPlainTextEdit::textChanged, this, &CWatermarkPage::OnChangeText);
    connect(m_btnAlignLeft, &QPushButton::clicked, this, &CWatermarkPage::OnAlignLeft);
    connect(m_btnAlignCenter, &QPushButton::clicked, this, &CWatermarkPage::OnAlignCenter);
    connect(m_btnAlignRight, &QPushButton::clicked, this, &CWatermarkPage::OnAlignRight);
    // The font button is looked up by id, because no member holds it.
    connect(FindControl<QPushButton>(this, IDC_BUTTON_FONT), &QPushButton::clicked, this,
            &CWatermarkPage::OnFont);
    connect(m_chkUseBack, &QCheckBox::clicked, this, &CWatermarkPage::OnBackgroundColor);
    connect(m_stColor, &CColorSwatch::clicked, this, &CWatermarkPage::OnBackColor);
    // A drag applies when the slider is let go; the keyboard and clicks beside the
    // handle apply at once.
    connect(m_sliderTransparency, &QSlider::valueChanged, this, [this] {
        if (!m_sliderTransparency->isSliderDown())
            OnTransparencyChanged();
    });
    connect(m_sliderTransparency, &QSlider::sliderReleased, this,
            &CWatermarkPage::OnTransparencyChanged);
    // activated fires only on a user choice, so setting the index in OnInitDialog does not run the
    // handler.
    connect(m_cbPosition, &QComboBox::activated, this, &CWatermarkPage::OnSelchangePosition);
    // textChanged also fires when the exchange sets the text; OnChangeOffset screens those calls
    // out.
    connect(m_edOffsetX, &QLineEdit::textChanged, this, &CWatermarkPage::OnChangeOffset);
    connect(m_edOffsetY, &QLineEdit::textChanged, this, &CWatermarkPage::OnChangeOffset);
    connect(FindControl<QPushButton>(this, IDC_CHOOSE_IMAGE), &QPushButton::clicked, this,
            &CWatermarkPage::OnChooseImage);
    connect(m_btnClear, &QPushButton::clicked, this, &CWatermarkPage::OnClear);
}

void CWatermarkPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first show fills the page; every later show only redraws the preview.
    if (!m_bInitialized)
        OnInitDialog();
    else
        UpdatePreview(); // the other page may have changed its watermark meanwhile
}

void CWatermarkPage::OnInitDialog()
{
    // The page fills itself only once, so a second call does nothing.
    if (m_bInitialized)
        return;
    WatermarkSettings& s = *m_pSettings;
    // This first push to the controls comes before the captions and before the settings are copied
    // into the members; the exchange at the end pushes the values read here.
    UpdateData(false);
    m_stLogo->m_bApplyOperations = false;

    // The logo-only and text-only controls are shown by page kind; position, offsets and
    // transparency appear on both pages.
    for (int id : {IDC_CHOOSE_IMAGE, IDC_LOGO})
        FindControl(this, id)->setVisible(!m_bTextPage);
    for (int id : {IDC_CHECK_BGCOLOR, IDC_BUTTON_FONT, IDC_STATIC_FONT, IDC_EDIT_TEXT,
                   IDC_STATIC_WTEXT, IDC_ALIGN_RIGHT, IDC_ALIGN_CENTER, IDC_ALIGN_LEFT})
        FindControl(this, id)->setVisible(m_bTextPage);

    SetControlText(FindControl(this, IDC_STATIC_TRANSPARENCY), Text("IDC_STATIC_TRANSPARENCY"));
    SetControlText(m_chkUseBack, Text("IDC_CHECK_BGCOLOR"));
    SetControlText(FindControl(this, IDC_BUTTON_FONT), Text("IDC_BUTTON_FONT"));
    SetControlText(FindControl(this, IDC_STATIC_WTEXT), Text("IDC_STATIC_WTEXT"));
    SetControlText(FindControl(this, IDC_STATIC_XY2), Text("IDC_STATIC_XY2"));
    SetControlText(FindControl(this, IDC_STATIC_XY), Text("IDC_STATIC_XY"));
    SetControlText(FindControl(this, IDC_STATIC_POS), Text("IDC_STATIC_POS"));
    SetControlText(m_btnClear, Text(m_bTextPage ? "CLEAR_TEXT_WATERMARK" : "CLEAR_LOGO_IMAGE"));
    // Controls without a caption of their own are named after what they show.
    m_editText->setAccessibleName(Text("IDC_STATIC_WTEXT"));
    m_sliderTransparency->setAccessibleName(Text("IDC_STATIC_TRANSPARENCY"));
    m_edTransparency->setAccessibleName(Text("IDC_STATIC_TRANSPARENCY"));
    m_cbPosition->setAccessibleName(Text("IDC_STATIC_POS"));
    for (auto [edit, spin, key] : {std::tuple{m_edOffsetX, m_spinX, "IDC_STATIC_XY"},
                                   std::tuple{m_edOffsetY, m_spinY, "IDC_STATIC_XY2"}}) {
        edit->setAccessibleName(Text(key));
        spin->setAccessibleName(Text(key));
    }
    m_stColor->setAccessibleName(Text("IDC_CHECK_BGCOLOR"));
    m_stPreview->setAccessibleName(Text(m_bTextPage ? "TEXT_WATERMARK" : "LOGO_IMAGE"));
    m_stLogo->setAccessibleName(Text("LOGO_IMAGE"));

    // The item order is the settings' position numbering, from index 0 for top left to index 6 for
    // bottom right, and OnSelchangePosition reads it back the same way.
    for (const char* key : {"TOP_LEFT", "TOP_CENTER", "TOP_RIGHT", "CENTER", "BOTTOM_LEFT",
                            "BOTTOM_CENTER", "BOTTOM_RIGHT"})
        m_cbPosition->addItem(Text(key));
    m_spinX->SetRange(-kOffsetRange, kOffsetRange);
    m_spinY->SetRange(-kOffsetRange, kOffsetRange);
    for (auto [button, icon] :
         {std::pair{m_btnAlignLeft, "align_left"}, std::pair{m_btnAlignCenter, "align_center"},
          std::pair{m_btnAlignRight, "align_right"}}) {
        button->setIconSize(QSize(16, 16));
        button->SetButtonIcon(AppIcon(icon));
        button->SetToolbarLook(true);
    }
    m_btnAlignLeft->SetTooltipText(Text("TIP_ALIGN_LEFT"));
    m_btnAlignCenter->SetTooltipText(Text("TIP_ALIGN_CENTER"));
    m_btnAlignRight->SetTooltipText(Text("TIP_ALIGN_RIGHT"));

    // The settings are copied into the members and the combo; the text and the path come out of
    // their fixed buffers.
    m_cbPosition->setCurrentIndex(s.m_nPosition);
    m_nOffsetX = s.m_nOffsetX;
    m_nOffsetY = s.m_nOffsetY;
    m_strText = FixedText(s.m_szText);
    m_strImagePath = FixedText(s.m_szImagePath);
    // Loads the logo, and enables Clear only for a path whose format is recognised; the enable
    // state is set again below by page kind.
    SetWatermarkImage();
    UpdateFontLabel();
    m_stColor->setVisible(s.m_bUseBack);
    UpdateColorSwatch();
    {
        // The guard keeps OnTransparencyChanged from acting while the slider is set; the read-only
        // box gets its value from the exchange at the end.
        ExchangeGuard quiet(this);
        m_sliderTransparency->setValue(s.m_nTransparency);
    }
    m_nTransparency = s.m_nTransparency;
    m_btnClear->setEnabled(m_bTextPage ? !m_strText.isEmpty() : !m_strImagePath.isEmpty());
    // The preview image is loaded only when its extension gives a format other than 0.
    if (!m_previewPath.isEmpty() && FormatFromExtension(m_previewPath) != 0)
        m_stPreview->LoadFromFile(m_previewPath);
    UpdatePreview();
    // Set just before the final exchange, which pushes this flag, the text, the transparency and
    // the offsets into the controls.
    m_bUseBack = s.m_bUseBack ? 1 : 0;
    UpdateData(false);
    // Set last: OnChangeOffset ignores edits until now, so the offsets pushed above are not
    // written back as changes.
    m_bInitialized = true;
}

bool CWatermarkPage::UpdateData(bool saveAndValidate)
{
    DataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    return dx.ok();
}

void CWatermarkPage::DoDataExchange(DataExchange& dx)
{
    dx.Check(m_chkUseBack, m_bUseBack);
    // Transparency must be a number from 0 to 100. The text is exchanged only while the exchange
    // is still ok, while the offsets are exchanged regardless.
    dx.Number(m_edTransparency, m_nTransparency);
    dx.Range(m_edTransparency, m_nTransparency, 0u, 100u);
    if (dx.ok()) {
        // Saving keeps at most kMaxTextChars characters and turns LF into CR LF. Loading writes
        // the box only when its text differs, so an equal text fires no textChanged.
        if (dx.IsSaving())
            m_strText = RecordLineEnds(m_editText->toPlainText().left(kMaxTextChars));
        else if (m_editText->toPlainText() != BoxLineEnds(m_strText))
            m_editText->setPlainText(BoxLineEnds(m_strText));
    }
    dx.Number(m_edOffsetX, m_nOffsetX);
    dx.Number(m_edOffsetY, m_nOffsetY);
}

// Copies the members into the page's settings; the sheet calls it only after UpdateData(true) has
// succeeded. Transparency is capped at 100 before it is narrowed to a byte.
void CWatermarkPage::StoreMembers()
{
    WatermarkSettings& s = *m_pSettings;
    SetFixedText(s.m_szText, m_strText);
    s.m_bUseBack = m_bUseBack != 0;
    s.m_nTransparency = uint8_t(std::min<uint32_t>(m_nTransparency, 100));
    s.m_nOffsetX = m_nOffsetX;
    s.m_nOffsetY = m_nOffsetY;
}

// Reads the controls into the members without DataExchange, so a bad field raises no message. An
// unparsable or out-of-range value leaves its member unchanged; for example, "150" in the
// transparency box keeps the old value.
void CWatermarkPage::ReadControlsQuietly()
{
    m_bUseBack = m_chkUseBack->isChecked() ? 1 : 0;
    if (const auto v = ParseUnsigned(m_edTransparency->text()); v && *v <= 100)
        m_nTransparency = *v;
    m_strText = RecordLineEnds(m_editText->toPlainText());
    if (const auto v = ParseSigned(m_edOffsetX->text()))
        m_nOffsetX = *v;
    if (const auto v = ParseSigned(m_edOffsetY->text()))
        m_nOffsetY = *v;
}

void CWatermarkPage::UpdatePreview()
{
    m_stPreview->UpdateImage();
}

void CWatermarkPage::OnChangeText()
{
    // Changes made while an exchange is running are ignored.
    if (ExchangeGuard::Active(this))
        return;
    if (m_editText->toPlainText().size() > kMaxTextChars) {
        // The box takes no more than its limit, as the class library's edit does.
        QTextCursor cursor = m_editText->textCursor();
        cursor.setPosition(kMaxTextChars);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        return; // the removal comes back here
    }
    // The text goes into the settings at once, so the preview, which reads the settings, follows
    // the typing.
    ReadControlsQuietly();
    SetFixedText(m_pSettings->m_szText, m_strText);
    UpdatePreview();
    m_btnClear->setEnabled(!m_strText.isEmpty());
}

void CWatermarkPage::SetTextAlignment(Qt::Alignment alignment)
{
    // Only the box's display alignment changes; the watermark itself uses the m_nTextAlign that
    // the callers set.
    QTextOption option = m_editText->document()->defaultTextOption();
    option.setAlignment(alignment);
    m_editText->document()->setDefaultTextOption(option);
}

void CWatermarkPage::OnAlignLeft()
{
    // The three handlers store 0, 1 and 2 for left, centre and right.
    m_pSettings->m_nTextAlign = 0;
    UpdatePreview();
    SetTextAlignment(Qt::AlignLeft);
}

void CWatermarkPage::OnAlignCenter()
{
    m_pSettings->m_nTextAlign = 1;
    UpdatePreview();
    SetTextAlignment(Qt::AlignHCenter);
}

void CWatermarkPage::OnAlignRight()
{
    m_pSettings->m_nTextAlign = 2;
    UpdatePreview();
    SetTextAlignment(Qt::AlignRight);
}

void CWatermarkPage::UpdateFontLabel()
{
    // Shows the face and the size, for example "Serif, 12".
    SetControlText(m_stFont, QStringLiteral("%1, %2")
                                 .arg(FaceName(m_pSettings->m_lfFont))
                                 .arg(m_pSettings->m_nFontSize));
}

// The chooser picks the font; the text colour, which the platform's font dialog
// offers beside it, comes from the colour chooser that follows.
void CWatermarkPage::OnFont()
{
    WatermarkSettings& s = *m_pSettings;
    // An empty face name means no font has been chosen yet, so the chooser opens on a default
    // font.
    const QFont initial = s.m_lfFont.lfFaceName[0] ? PointFontFromLogFont(s.m_lfFont) : QFont();
    const std::optional<QFont> chosen = Services().GetFont(this, initial);
    if (!chosen)
        return;
    const LOGFONTW lf = LogFontFromFont(*chosen);
    // A pixel-sized font reports a point size of -1, so its points come from the LOGFONT height
    // instead.
    const double points =
        chosen->pointSizeF() > 0 ? chosen->pointSizeF() : PointsFromLogHeight(lf.lfHeight);
    // The points are rounded to tenths and then divided as integers: 11.96 gives 120/10 = 12, and
    // 11.94 gives 119/10 = 11.
    s.m_nFontSize = int32_t(std::lround(points * 10.0) / 10);
    // A cancelled or invalid colour keeps the old text colour; the font is applied either way.
    if (const std::optional<QColor> color =
            Services().GetColor(this, ColorFromColorRef(s.m_crText));
        color && color->isValid())
        s.m_crText = ColorRefFromColor(*color);
    s.m_lfFont = lf;
    UpdateFontLabel();
    UpdatePreview();
}

void CWatermarkPage::OnBackgroundColor()
{
    ReadControlsQuietly();
    // The swatch is shown only while the box is ticked, and the flag goes into the settings at
    // once for the preview.
    m_stColor->setVisible(m_chkUseBack->isChecked());
    m_pSettings->m_bUseBack = m_chkUseBack->isChecked();
    UpdatePreview();
}

void CWatermarkPage::OnBackColor()
{
    const std::optional<QColor> chosen =
        Services().GetColor(this, ColorFromColorRef(m_pSettings->m_crBack));
    if (chosen && chosen->isValid()) {
        m_pSettings->m_crBack = ColorRefFromColor(*chosen);
        UpdateColorSwatch();
    }
    // The preview is redrawn even when the colour choice is cancelled.
    UpdatePreview();
}

void CWatermarkPage::OnTransparencyChanged()
{
    if (ExchangeGuard::Active(this))
        return;
    // The slider's range of 0 to 100 makes the conversion to a byte exact.
    m_nTransparency = uint32_t(m_sliderTransparency->value());
    m_pSettings->m_nTransparency = uint8_t(m_nTransparency);
    // The read-only box mirrors the slider, so the next exchange validates the same value.
    m_edTransparency->setText(QString::number(m_nTransparency));
    UpdatePreview();
}

void CWatermarkPage::OnSelchangePosition()
{
    ReadControlsQuietly();
    // The combo index is stored as the position number.
    m_pSettings->m_nPosition = m_cbPosition->currentIndex();
    UpdatePreview();
}

void CWatermarkPage::OnChangeOffset()
{
    // Before the page is filled, text set by OnInitDialog's exchange would copy stale members into
    // the settings.
    if (!m_bInitialized || ExchangeGuard::Active(this))
        return;
    // A box that has been emptied keeps the last offset that parsed.
    ReadControlsQuietly();
    m_pSettings->m_nOffsetX = m_nOffsetX;
    m_pSettings->m_nOffsetY = m_nOffsetY;
    UpdatePreview();
}

void CWatermarkPage::OnChooseImage()
{
    const QString chosen = Services().GetOpenFileName(this, Text("FILE_TEMPLATE"));
    if (chosen.isEmpty())
        return;
    m_strImagePath = ResolveLossyPath(chosen);
    SetWatermarkImage();
}

void CWatermarkPage::SetWatermarkImage()
{
    // A path whose format comes out 0 only disables Clear; the logo and the settings' path stay as
    // they were.
    if (FormatFromExtension(m_strImagePath) == 0) {
        m_btnClear->setEnabled(false);
        return;
    }
    m_stLogo->LoadFromFile(m_strImagePath);
    m_btnClear->setEnabled(true);
    // Only a path that reached loading is stored in the settings.
    SetFixedText(m_pSettings->m_szImagePath, m_strImagePath);
    UpdatePreview();
}

void CWatermarkPage::OnClear()
{
    // Either page clears both the text and the image. Clearing the box also runs OnChangeText,
    // which stores the empty text.
    m_editText->clear();
    m_pSettings->m_szText[0] = 0;
    m_pSettings->m_szImagePath[0] = 0;
    m_strImagePath.clear();
    SetWatermarkImage();
    m_btnClear->setEnabled(false);
    UpdatePreview();
}

void CWatermarkPage::UpdateColorSwatch()
{
    // The preview is redrawn because it shows the background colour.
    m_stColor->SetColor(m_pSettings->m_crBack);
    UpdatePreview();
}

// --- the sheet ---

CWatermarkDlg::CWatermarkDlg(const QString& caption, QWidget* parent, const QString& previewPath,
                             int selectPage)
    : QDialog(parent)
{
    {
        // Each page edits a copy; the record changes only in accept.
        std::lock_guard lock(OptionsLock());
        m_text = theOptions.m_TextWatermark;
        m_logo = theOptions.m_ImageWatermark;
    }
    setWindowTitle(caption);
    setFont(DialogFont());
    AddPages(previewPath);
    // selectPage picks the tab shown first: 0 for the text page, 1 for the logo page.
    m_tabs->setCurrentIndex(selectPage);
}

void CWatermarkDlg::AddPages(const QString& previewPath)
{
    const DialogUnits du(DialogFont());
    // Both pages share one callback, so each preview sees both copies, including unsaved edits
    // made on the other page.
    const auto options = [this] { return PreviewOptions(); };
    // The pages are created without a parent; addTab reparents them to the tab widget.
    m_pageText = new CWatermarkPage(true, &m_text, options, previewPath);
    m_pageLogo = new CWatermarkPage(false, &m_logo, options, previewPath);
    setWindowIcon(AppIcon("app"));
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(m_pageText, Text("TEXT_WATERMARK"));
    m_tabs->addTab(m_pageLogo, Text("LOGO_IMAGE"));
    auto* cancel = new QPushButton(this);
    cancel->setObjectName(QStringLiteral("2"));
    SetControlText(cancel, Text("IDCANCEL"));
    auto* ok = new QPushButton(this);
    ok->setObjectName(QStringLiteral("1"));
    SetControlText(ok, QStringLiteral("OK"));
    ok->setDefault(true);
    for (QPushButton* b : {ok, cancel})
        b->setFixedSize(du.X(50), du.Y(14));
    connect(ok, &QPushButton::clicked, this, &CWatermarkDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CWatermarkDlg::reject);

    // The sheet is as large as its pages with their tabs, and the buttons below.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
    layout->setSpacing(du.Y(7));
    layout->addWidget(m_tabs);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(du.X(4));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The dialog takes the layout's size hint and keeps it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

OptionsRecord CWatermarkDlg::PreviewOptions() const
{
    // The current record, with this sheet's two watermark copies in place of the stored ones.
    OptionsRecord options = SnapshotOptions();
    options.m_TextWatermark = m_text;
    options.m_ImageWatermark = m_logo;
    return options;
}

void CWatermarkDlg::accept()
{
    // The current page first, as its data was being edited; a failing page is shown with
    // its field focused.
    CWatermarkPage* current = m_tabs->currentWidget() == m_pageLogo ? m_pageLogo : m_pageText;
    for (CWatermarkPage* page : {current, current == m_pageText ? m_pageLogo : m_pageText}) {
        // A page that was never shown has no filled controls, so its copy stays as read from the
        // record.
        if (!page->IsInitialized())
            continue;
        QWidget* shown = m_tabs->currentWidget();
        // The page is shown before it is validated, so the exchange's message and focus land on a
        // visible page. On failure it stays shown and the dialog stays open.
        m_tabs->setCurrentWidget(page);
        if (!page->UpdateData(true))
            return;
        m_tabs->setCurrentWidget(shown);
        page->StoreMembers();
    }
    {
        // Both copies are written back under one lock.
        std::lock_guard lock(OptionsLock());
        theOptions.m_TextWatermark = m_text;
        theOptions.m_ImageWatermark = m_logo;
    }
    QDialog::accept();
}

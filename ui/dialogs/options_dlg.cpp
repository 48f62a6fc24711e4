#include "ui/dialogs/options_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "core/options_record.h"
#include "ui/app_icons.h"
#include "ui/framework/controls.h"
#include "ui/framework/data_exchange.h"
#include "ui/framework/dialog_units.h"
#include "ui/main_window/lumivex_dlg.h"

namespace {

struct TiffCompression {
    const char16_t* name;
    uint16_t code; // Compression tag value; 0 lets the kit choose
};

// List position = table index.
constexpr TiffCompression g_TiffCompressions[] = {
    {u"Auto", 0}, {u"None", 1},        {u"LZW", 5},          {u"PackBits", 32773},
    {u"JPEG", 7}, {u"Deflate", 32946}, {u"AdobeDeflate", 8},
};

constexpr uint16_t kJpegBaseline = 1;
constexpr uint16_t kJpegOptimize = 8;
constexpr uint16_t kJpegProgressive = 16;

QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

// A drop-down list of the template: its height there includes the open list.
QComboBox* CreateDropList(QWidget* dialog, int id, const DialogUnits& du, int x, int y, int w,
                          int h)
{
    auto* combo = CreateControl<QComboBox>(dialog, id, du, x, y, w, h);
    combo->resize(combo->width(), std::min(combo->height(), combo->sizeHint().height()));
    return combo;
}

QGroupBox* CreateGroup(QWidget* dialog, int id, const DialogUnits& du, int x, int y, int w, int h)
{
    auto* group = CreateControl<QGroupBox>(dialog, id, du, x, y, w, h);
    group->lower(); // behind the controls it frames
    return group;
}

// Radio buttons of one group: siblings of the other groups' buttons, so Qt's own exclusivity
// (by parent) would join them all.
QButtonGroup* GroupOf(QWidget* dialog, std::initializer_list<QRadioButton*> buttons)
{
    auto* group = new QButtonGroup(dialog);
    for (QRadioButton* b : buttons)
        group->addButton(b);
    return group;
}

} // namespace

COptionsDlg::COptionsDlg(CLumivexDlg& main, LocaleManager::TextMap languages)
    : QDialog(&main), m_main(main), m_languages(std::move(languages))
{
    for (const auto& [base, name] : m_languages)
        m_languageNames.push_back(name);
    CreateControls();
    ConnectMessageMap();
}

COptionsDlg::COptionsDlg(CLumivexDlg& main)
    : COptionsDlg(main, LocaleManager::GetInstance()->GetLanguages())
{}

void COptionsDlg::CreateControls()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    const DialogUnits du(DialogFont());
    setFixedSize(du.X(231), du.Y(246));

    // Template order is tab order. The lists and some labels are wider than the template's: our
    // font runs wider than the one the template was drawn for.
    auto* language = CreateControl<QLabel>(this, STATIC_LANGUAGE, du, 7, 11, 66, 8);
    m_cbLanguage = CreateDropList(this, IDC_LANGUAGE, du, 85, 7, 139, 30);
    auto* interpolation = CreateControl<QLabel>(this, IDC_STATIC_INTERPOLATION, du, 7, 27, 70, 8);
    m_cbInterpolation = CreateDropList(this, IDC_INTERPOLATION, du, 85, 23, 139, 30);
    auto* dpiX = CreateControl<QLabel>(this, IDC_STATIC_XDPI, du, 7, 43, 77, 8);
    m_edDpiX = CreateControl<QLineEdit>(this, IDC_XDPI, du, 85, 39, 40, 14);
    auto* dpiY = CreateControl<QLabel>(this, IDC_STATIC_YDPI, du, 7, 59, 77, 8);
    m_edDpiY = CreateControl<QLineEdit>(this, IDC_YDPI, du, 85, 57, 40, 14);
    CreateGroup(this, IDC_STATIC_JPEG, du, 7, 74, 217, 55);
    auto* quality = CreateControl<QLabel>(this, IDC_JPEG_QUALITY, du, 14, 88, 42, 8);
    m_edQuality = CreateControl<QLineEdit>(this, IDC_QUALITY, du, 57, 85, 28, 14);
    m_sliderQuality = CreateControl<QSlider>(this, IDC_QUALITY_SLIDER, du, 92, 85, 96, 15);
    m_sliderQuality->setOrientation(Qt::Horizontal);
    m_sliderQuality->setPageStep(10);
    auto* base = CreateControl<QRadioButton>(this, IDC_RADIO_BASE, du, 14, 101, 74, 10);
    auto* progressive = CreateControl<QRadioButton>(this, IDC_RADIO_PRO, du, 14, 114, 113, 10);
    CreateControl<QCheckBox>(this, IDC_OPTIMIZE, du, 97, 101, 93, 10);
    CreateGroup(this, IDC_STATIC_TIFF, du, 7, 133, 217, 31);
    m_cbTiffCompression = CreateDropList(this, IDC_TIFF_COMPRESSION, du, 14, 144, 139, 76);
    CreateGroup(this, IDC_STATIC_GIF, du, 7, 168, 104, 50);
    auto* lzw = CreateControl<QRadioButton>(this, IDC_RADIO9, du, 15, 179, 87, 10);
    auto* rle = CreateControl<QRadioButton>(this, IDC_RADIO11, du, 15, 192, 92, 10);
    auto* none = CreateControl<QRadioButton>(this, IDC_RADIO10, du, 15, 203, 91, 10);
    CreateGroup(this, IDC_STATIC_PNG, du, 114, 168, 110, 50);
    auto* plain = CreateControl<QRadioButton>(this, IDC_RADIO12, du, 121, 180, 100, 10);
    auto* interlaced = CreateControl<QRadioButton>(this, IDC_RADIO13, du, 121, 193, 101, 10);
    auto* ok = CreateControl<QPushButton>(this, IDOK_, du, 61, 225, 50, 14);
    CreateControl<QPushButton>(this, IDCANCEL_, du, 119, 225, 50, 14);
    ok->setDefault(true);

    GroupOf(this, {base, progressive});
    GroupOf(this, {lzw, rle, none});
    GroupOf(this, {plain, interlaced});

    // Screen readers announce each field with its label.
    language->setBuddy(m_cbLanguage);
    interpolation->setBuddy(m_cbInterpolation);
    dpiX->setBuddy(m_edDpiX);
    dpiY->setBuddy(m_edDpiY);
    quality->setBuddy(m_edQuality);
}

void COptionsDlg::ConnectMessageMap()
{
    connect(m_sliderQuality, &QSlider::sliderReleased, this,
            &COptionsDlg::OnReleasedCaptureQuality);
    // Keys, wheel and clicks beside the handle move the slider without a drag: they change the
    // value at once, as a released drag does.
    connect(m_sliderQuality, &QSlider::valueChanged, this, [this] {
        if (!ExchangeGuard::Active(this) && !m_sliderQuality->isSliderDown())
            OnReleasedCaptureQuality();
    });
    connect(FindControl<QPushButton>(this, IDOK_), &QPushButton::clicked, this, &COptionsDlg::OnOK);
    connect(FindControl<QPushButton>(this, IDCANCEL_), &QPushButton::clicked, this,
            &COptionsDlg::reject);
}

int COptionsDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

bool COptionsDlg::UpdateData(bool saveAndValidate)
{
    DataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    return dx.ok();
}

void COptionsDlg::DoDataExchange(DataExchange& dx)
{
    // The quality is kept to the slider's range: a JPEG quality above 100 means nothing.
    dx.Number(m_edQuality, m_nQuality);
    dx.Range(m_edQuality, uint32_t(m_nQuality), 1u, 100u);
    dx.Number(m_edDpiX, m_nDpiX);
    dx.Range(m_edDpiX, m_nDpiX, 1u, 5000u);
    dx.Number(m_edDpiY, m_nDpiY);
    dx.Range(m_edDpiY, m_nDpiY, 1u, 5000u);
}

void COptionsDlg::OnInitDialog()
{
    setWindowIcon(AppIcon("options"));
    const OptionsRecord o = SnapshotOptions();

    const std::pair<int, const char*> captions[] = {
        {STATIC_LANGUAGE, "STATIC_LANGUAGE"},
        {IDC_STATIC_INTERPOLATION, "IDC_STATIC_INTERPOLATION"},
        {IDC_STATIC_XDPI, "IDC_STATIC_XDPI"},
        {IDC_STATIC_YDPI, "IDC_STATIC_YDPI"},
        {IDC_STATIC_JPEG, "IDC_STATIC_JPEG"},
        {IDC_JPEG_QUALITY, "IDC_JPEG_QUALITY"},
        {IDC_RADIO_BASE, "IDC_RADIO_BASE"},
        {IDC_RADIO_PRO, "IDC_RADIO_PRO"},
        {IDC_OPTIMIZE, "IDC_OPTIMIZE"},
        {IDC_STATIC_TIFF, "IDC_STATIC_TIFF"},
        {IDC_STATIC_GIF, "IDC_STATIC_GIF"},
        {IDC_RADIO9, "IDC_RADIO9"},
        {IDC_RADIO11, "IDC_RADIO11"},
        {IDC_RADIO10, "IDC_RADIO10"},
        {IDC_STATIC_PNG, "IDC_STATIC_PNG"},
        {IDC_RADIO12, "IDC_RADIO12"},
        {IDC_RADIO13, "IDC_RADIO13"},
        {IDCANCEL_, "IDCANCEL"},
    };
    for (const auto& [id, key] : captions)
        SetControlText(FindControl(this, id), Text(key));
    SetControlText(FindControl(this, IDOK_), QStringLiteral("OK"));
    setWindowTitle(Text("IDC_OPTIONS"));
    // The fields are known by their labels; the TIFF list by its frame.
    const std::pair<QWidget*, const char*> fields[] = {
        {m_cbLanguage, "STATIC_LANGUAGE"},
        {m_cbInterpolation, "IDC_STATIC_INTERPOLATION"},
        {m_edDpiX, "IDC_STATIC_XDPI"},
        {m_edDpiY, "IDC_STATIC_YDPI"},
        {m_edQuality, "IDC_JPEG_QUALITY"},
        {m_sliderQuality, "IDC_JPEG_QUALITY"},
        {m_cbTiffCompression, "IDC_STATIC_TIFF"},
    };
    for (const auto& [field, key] : fields)
        field->setAccessibleName(Text(key));

    m_cbTiffCompression->clear();
    m_cbTiffCompression->addItem(Text("IDC_RADIO2"));
    m_cbTiffCompression->addItem(Text("IDC_RADIO3"));
    for (size_t i = 2; i < std::size(g_TiffCompressions); ++i)
        m_cbTiffCompression->addItem(QString::fromUtf16(g_TiffCompressions[i].name));
    int tiff = -1;
    for (size_t i = 0; i < std::size(g_TiffCompressions) && tiff < 0; ++i)
        if (g_TiffCompressions[i].code == o.m_nTiffCompression)
            tiff = int(i);
    m_cbTiffCompression->setCurrentIndex(tiff);

    const auto check = [this](int id, bool on) {
        FindControl<QAbstractButton>(this, id)->setChecked(on);
    };
    check(o.m_nGifOption == 1 ? IDC_RADIO10 : o.m_nGifOption == 2 ? IDC_RADIO11 : IDC_RADIO9, true);
    check(o.m_nPngOption == 1 ? IDC_RADIO13 : IDC_RADIO12, true);
    check((o.m_nJpegFlags & kJpegProgressive) ? IDC_RADIO_PRO : IDC_RADIO_BASE, true);
    check(IDC_OPTIMIZE, (o.m_nJpegFlags & kJpegOptimize) != 0);

    m_nQuality = o.m_nJpegQuality;
    m_nDpiX = o.m_nDpiX;
    m_nDpiY = o.m_nDpiY;
    {
        ExchangeGuard quiet(this); // the handle's first placing is no user's move
        m_sliderQuality->setRange(1, 100);
        m_sliderQuality->setValue(m_nQuality);
    }

    m_cbInterpolation->clear();
    for (int i = 1; i <= 18; ++i)
        m_cbInterpolation->addItem(
            LocaleManager::GetInstance()->GetString(QStringLiteral("INTERPOL%1").arg(i)));
    m_cbInterpolation->setCurrentIndex(int(o.m_nInterpolation) - 1);

    // The names come from the list the manager made at start; listing them loads no file, so
    // the language in use stays as it is until OK.
    const QString current = FixedText(o.m_szLanguage);
    m_cbLanguage->clear();
    m_nLanguageIndex = 0;
    // Of several files with the stored name, the first is the one loaded by name.
    bool found = false;
    for (size_t i = 0; i < m_languageNames.size(); ++i) {
        m_cbLanguage->addItem(m_languageNames[i]);
        if (!found && m_languageNames[i] == current) {
            m_nLanguageIndex = int(i);
            found = true;
        }
    }
    m_cbLanguage->setCurrentIndex(m_languageNames.empty() ? -1 : m_nLanguageIndex);

    UpdateData(false);
}

void COptionsDlg::OnReleasedCaptureQuality()
{
    m_nQuality = uint8_t(m_sliderQuality->value());
    // Only the quality field follows the slider: the other fields keep what is typed in them.
    DataExchange dx(this, false);
    dx.Number(m_edQuality, m_nQuality);
}

void COptionsDlg::OnOK()
{
    if (!UpdateData(true))
        return;

    const auto checked = [this](int id) {
        return FindControl<QAbstractButton>(this, id)->isChecked();
    };
    {
        std::lock_guard lock(OptionsLock()); // a batch may be converting with the record
        OptionsRecord& o = theOptions;
        const int tiff = m_cbTiffCompression->currentIndex();
        if (tiff >= 0 && tiff < int(std::size(g_TiffCompressions)))
            o.m_nTiffCompression = g_TiffCompressions[tiff].code;
        if (checked(IDC_RADIO9))
            o.m_nGifOption = 0;
        else if (checked(IDC_RADIO10))
            o.m_nGifOption = 1;
        else if (checked(IDC_RADIO11))
            o.m_nGifOption = 2;
        if (checked(IDC_RADIO12))
            o.m_nPngOption = 0;
        else if (checked(IDC_RADIO13))
            o.m_nPngOption = 1;
        o.m_nJpegFlags = checked(IDC_RADIO_PRO) ? kJpegProgressive : kJpegBaseline;
        if (checked(IDC_OPTIMIZE))
            o.m_nJpegFlags |= kJpegOptimize;
        o.m_nJpegQuality = m_nQuality;
        o.m_nDpiX = uint16_t(m_nDpiX);
        o.m_nDpiY = uint16_t(m_nDpiY);
        o.m_nInterpolation = uint32_t(m_cbInterpolation->currentIndex() + 1);
    }

    m_nNewLanguageIndex = m_cbLanguage->currentIndex();
    if (m_nNewLanguageIndex != m_nLanguageIndex && m_nNewLanguageIndex >= 0 &&
        m_nNewLanguageIndex < int(m_languageNames.size())) {
        // The whole name: a cut one would never match a file again. Loaded by that name, as
        // the next start loads it, so both show the same file's texts.
        const QString name = m_languageNames[size_t(m_nNewLanguageIndex)];
        LocaleManager::GetInstance()->SetLanguage(name, m_languages);
        m_main.ApplyLanguage();
        std::lock_guard lock(OptionsLock());
        SetFixedText(theOptions.m_szLanguage, name);
    }
    theOptions.SaveLocale();
    accept();
}

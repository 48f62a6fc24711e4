/*
 * Lets the user pick a canvas size and background colour for the conversion. The constructor
 * copies the record's four canvas fields into the public members under the options lock, lays out
 * the controls at dialog-unit positions, wires them and fills them. DoDataExchange moves width,
 * height and the check between members and controls, while the colour lives only in m_crColor and
 * the swatch. Nothing reaches the record until OK validates the fields and copies all four back
 * under the lock; Cancel just rejects.
 */
#include "ui/dialogs/canvas_dlg.h"

#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "ui/dialogs/color_swatch.h"
#include "ui/framework/controls.h"
#include "ui/framework/data_exchange.h"
#include "ui/framework/dialog_services.h"
#include "ui/framework/up_down.h"

namespace {

// The template, in dialog units.
constexpr int kWidth = 290, kHeight = 103;

struct Preset {
    int32_t width, height;
};
// Offered in the size list after its prompt item, so list position i picks kPresets[i - 1].
constexpr Preset kPresets[] = {{100, 75},   {120, 90},   {160, 120},   {200, 150},
                               {320, 240},  {400, 300},  {640, 480},   {800, 600},
                               {1024, 768}, {1200, 900}, {1280, 1024}, {1600, 1200}};

// Looks a caption up by key in the current language.
QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

} // namespace

CCanvasDlg::CCanvasDlg(QWidget* parent) : QDialog(parent), m_units(DialogFont())
{
    {
        // Same lock as the write in OnBnClickedOk, so the four fields are read as one set.
        std::lock_guard lock(OptionsLock());
        m_nWidth = theOptions.m_nCanvasWidth;
        m_nHeight = theOptions.m_nCanvasHeight;
        m_crColor = theOptions.m_crCanvas;
        // Kept as 0 or 1 for the check exchange.
        m_bUseCanvasCheck = theOptions.m_bUseCanvas ? 1 : 0;
    }
    setFont(DialogFont());
    setFixedSize(m_units.X(kWidth), m_units.Y(kHeight));
    CreateControls();
    ConnectMessageMap();
    // Last, because it needs both the controls created above and the members loaded from the
    // record.
    OnInitDialog();
}

void CCanvasDlg::CreateControls()
{
    const DialogUnits& du = m_units;
    m_chkUseCanvas = CreateControl<QCheckBox>(this, IDC_USE_CANVAS, du, 7, 7, 276, 10);
    // Builds one row of a label, a digit-only edit and a spin control, and returns the edit and
    // spin as a pair for std::tie. The label sits 3 units lower so it centres on the 14-unit edit.
    const auto sizeRow = [&](int labelId, int editId, int spinId, int y) {
        auto* label = CreateControl<QLabel>(this, labelId, du, 7, y + 3, 110, 8);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* edit = CreateControl<QLineEdit>(this, editId, du, 120, y, 40, 14);
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        label->setBuddy(edit);
        auto* spin = CreateControl<UpDown>(this, spinId, du, 160, y, 11, 14);
        spin->SetBuddy(edit);
        return std::pair{edit, spin};
    };
    std::tie(m_edWidth, m_spinWidth) = sizeRow(IDC_STATIC_WIDTH, IDC_WIDTH, IDC_SPIN_WIDTH, 24);
    std::tie(m_edHeight, m_spinHeight) =
        sizeRow(IDC_STATIC_HEIGHT, IDC_HEIGHT, IDC_SPIN_HEIGHT, 42);
    m_cbStandardSize = CreateControl<QComboBox>(this, IDC_STANDARD_SIZE, du, 180, 24, 103, 100);
    // The layout's 100 units of height include the open list, so the closed box is cut to its own
    // hint height.
    m_cbStandardSize->resize(m_cbStandardSize->width(), m_cbStandardSize->sizeHint().height());
    auto* colorLabel = CreateControl<QLabel>(this, IDC_STATIC_COLOR, du, 7, 64, 110, 8);
    colorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_stColor = CreateControl<CColorSwatch>(this, IDC_COLOR, du, 120, 61, 40, 15);
    auto* ok = CreateControl<QPushButton>(this, IDOK_BUTTON, du, 179, 82, 50, 14);
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    CreateControl<QPushButton>(this, IDCANCEL_BUTTON, du, 233, 82, 50, 14);
}

void CCanvasDlg::ConnectMessageMap()
{
    connect(m_chkUseCanvas, &QCheckBox::clicked, this, &CCanvasDlg::OnUseCanvas);
    connect(FindControl<QPushButton>(this, IDOK_BUTTON), &QPushButton::clicked, this,
            &CCanvasDlg::OnBnClickedOk);
    connect(m_cbStandardSize, &QComboBox::activated, this, &CCanvasDlg::OnSelchangePreset);
    connect(m_stColor, &CColorSwatch::clicked, this, &CCanvasDlg::OnBackColor);
    connect(FindControl<QPushButton>(this, IDCANCEL_BUTTON), &QPushButton::clicked, this,
            &QDialog::reject);
}

void CCanvasDlg::OnInitDialog()
{
    // Puts the loaded members into the fields, so OnUseCanvas below reads the record's check
    // state.
    UpdateData(false);
    setWindowTitle(Text("CANV_SIZE"));
    SetControlText(m_chkUseCanvas, Text("USE_CANVAS"));
    SetControlText(FindControl(this, IDC_STATIC_WIDTH), Text("NEW_CANV_W"));
    SetControlText(FindControl(this, IDC_STATIC_HEIGHT), Text("NEW_CANV_H"));
    SetControlText(FindControl(this, IDC_STATIC_COLOR), Text("BACK_COLOR"));
    SetControlText(FindControl(this, IDCANCEL_BUTTON), Text("IDCANCEL"));
    SetControlText(FindControl(this, IDOK_BUTTON), QStringLiteral("OK"));
    // Controls without a caption of their own are named after their label.
    m_edWidth->setAccessibleName(Text("NEW_CANV_W"));
    m_spinWidth->setAccessibleName(Text("NEW_CANV_W"));
    m_edHeight->setAccessibleName(Text("NEW_CANV_H"));
    m_spinHeight->setAccessibleName(Text("NEW_CANV_H"));
    m_stColor->setAccessibleName(Text("BACK_COLOR"));
    // Item 0 is a prompt, not a size; position 3, for example, reads "160 x 120".
    m_cbStandardSize->addItem(Text("PICK_SIZE"));
    for (const Preset& p : kPresets)
        m_cbStandardSize->addItem(QStringLiteral("%1 x %2").arg(p.width).arg(p.height));
    m_cbStandardSize->setCurrentIndex(0);
    m_cbStandardSize->setAccessibleName(Text("PICK_SIZE"));
    // Same 1..10000 bounds as the Range checks in DoDataExchange.
    m_spinWidth->SetRange(1, 10000);
    m_spinHeight->SetRange(1, 10000);
    // This call also gives the swatch its first colour, so the colour shows from the start.
    OnUseCanvas();
}

bool CCanvasDlg::UpdateData(bool saveAndValidate)
{
    DataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    return dx.ok();
}

void CCanvasDlg::DoDataExchange(DataExchange& dx)
{
    // On save, each Number reads its field and the following Range rejects values outside
    // 1..10000; dx.ok() reports whether every step passed.
    dx.Number(m_edWidth, m_nWidth);
    dx.Range(m_edWidth, m_nWidth, 1, 10000);
    dx.Number(m_edHeight, m_nHeight);
    dx.Range(m_edHeight, m_nHeight, 1, 10000);
    dx.Check(m_chkUseCanvas, m_bUseCanvasCheck);
}

void CCanvasDlg::UpdateSwatch()
{
    m_stColor->SetColor(m_crColor);
}

void CCanvasDlg::OnUseCanvas()
{
    // Reads the box itself, not m_bUseCanvasCheck, because a click has not been exchanged into the
    // member yet. The nine size and colour controls follow the box; OK and Cancel stay enabled.
    const bool on = m_chkUseCanvas->isChecked();
    for (int id : {int(IDC_STATIC_WIDTH), int(IDC_STATIC_HEIGHT), int(IDC_STATIC_COLOR),
                   int(IDC_WIDTH), int(IDC_HEIGHT), int(IDC_SPIN_WIDTH), int(IDC_SPIN_HEIGHT),
                   int(IDC_STANDARD_SIZE), int(IDC_COLOR)})
        FindControl(this, id)->setEnabled(on);
    UpdateSwatch();
}

void CCanvasDlg::OnSelchangePreset()
{
    UpdateData(true); // a field that fails shows its message; the preset still applies
    const int index = m_cbStandardSize->currentIndex();
    // Index 0 is the prompt and leaves the size as typed; index 12, for example, gives
    // kPresets[11], 1600 x 1200.
    if (index >= 1 && index <= int(std::size(kPresets))) {
        m_nWidth = kPresets[index - 1].width;
        m_nHeight = kPresets[index - 1].height;
    }
    UpdateSwatch();
    UpdateData(false);
    // Back to the prompt once the fields hold the preset's numbers.
    m_cbStandardSize->setCurrentIndex(0);
}

void CCanvasDlg::OnBackColor()
{
    const std::optional<QColor> chosen = Services().GetColor(this, ColorFromColorRef(m_crColor));
    // No colour, or an invalid one, means the picker closed without a choice, and the old colour
    // stays.
    if (!chosen || !chosen->isValid())
        return;
    // The new colour is held only in the member until OK copies it to the record.
    m_crColor = ColorRefFromColor(*chosen);
    UpdateSwatch();
}

void CCanvasDlg::OnBnClickedOk()
{
    // A failed field keeps the dialog open and leaves the record untouched.
    if (!UpdateData(true))
        return;
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_nCanvasWidth = m_nWidth;
        theOptions.m_nCanvasHeight = m_nHeight;
        theOptions.m_crCanvas = m_crColor;
        theOptions.m_bUseCanvas = m_bUseCanvasCheck != 0;
    }
    accept();
}

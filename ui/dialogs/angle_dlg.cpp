/*
 * Lets the user set a free rotation: an angle, an interpolation method, an overflow method and
 * whether the size is kept. The constructor builds the widgets and seeds m_bKeepSize and m_dAngle
 * from an options snapshot. OnInitDialog moves those members into the controls through
 * DataExchange, fills both lists from locale keys and selects the choices in use. OnOK reads and
 * validates the controls, writes the results into theOptions under OptionsLock and accepts.
 * Parallel tables turn a list position into the id that is stored.
 */
#include "ui/dialogs/angle_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "ui/app_icons.h"
#include "ui/framework/controls.h"
#include "ui/framework/data_exchange.h"
#include "ui/framework/dialog_units.h"

namespace {

QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

// Locale keys for the interpolation list, in the same order as kInterpolationIds, so position i in
// one matches position i in the other.
const char* const kInterpolationKeys[7] = {"INTERPOL1", "INTERPOL3", "INTERPOL4", "INTERPOL5",
                                           "INTERPOL6", "INTERPOL7", "INTERPOL8"};
// Keys for the overflow list, parallel to kOverflowIds.
const char* const kOverflowKeys[7] = {"OWERFLOW1", "OWERFLOW2", "OWERFLOW3", "OWERFLOW4",
                                      "OWERFLOW5", "OWERFLOW6", "OWERFLOW7"};

QComboBox* CreateDropList(QWidget* dialog, int id, const DialogUnits& du, int x, int y, int w,
                          int h)
{
    auto* combo = CreateControl<QComboBox>(dialog, id, du, x, y, w, h);
    // The height is clamped to the combo's size hint, so the 100 dialog units passed in never show
    // as a tall box.
    combo->resize(combo->width(), std::min(combo->height(), combo->sizeHint().height()));
    return combo;
}

} // namespace

// Nearest neighbour, B-spline, bicubic hard and soft, Lanczos, box, Hermite.
const uint32_t CAngleDlg::kInterpolationIds[7] = {1, 3, 4, 5, 6, 7, 8};
// Three background fills (told apart by their index), wrap, repeat, mirror, transparent.
const uint32_t CAngleDlg::kOverflowIds[7] = {2, 2, 2, 4, 5, 6, 3};

CAngleDlg::CAngleDlg(QWidget* owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    const DialogUnits du(DialogFont());
    setFixedSize(du.X(168), du.Y(121));

    auto* angle = CreateControl<QLabel>(this, IDC_STATIC_ANGLE, du, 7, 10, 90, 8);
    m_edAngle = CreateControl<QLineEdit>(this, IDC_ANGLE, du, 100, 7, 61, 14);
    auto* interpolation = CreateControl<QLabel>(this, IDC_STATIC_INTERPOLATION, du, 7, 27, 154, 8);
    m_cbInterpolation = CreateDropList(this, IDC_INTERPOLATION, du, 7, 37, 154, 100);
    auto* overflow = CreateControl<QLabel>(this, IDC_STATIC_OWER_METHOD, du, 7, 55, 154, 8);
    m_cbOverflow = CreateDropList(this, IDC_OVERFLOW, du, 7, 65, 154, 100);
    m_chkKeepSize = CreateControl<QCheckBox>(this, IDC_CHECK_KEEP_SIZE, du, 7, 84, 154, 10);
    auto* ok = CreateControl<QPushButton>(this, IDOK_, du, 28, 100, 50, 14);
    auto* cancel = CreateControl<QPushButton>(this, IDCANCEL_, du, 90, 100, 50, 14);
    ok->setDefault(true);
    // A buddy lets the label's mnemonic move the focus to the control beside it.
    angle->setBuddy(m_edAngle);
    interpolation->setBuddy(m_cbInterpolation);
    overflow->setBuddy(m_cbOverflow);

    connect(ok, &QPushButton::clicked, this, &CAngleDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CAngleDlg::reject);

    const OptionsRecord o = SnapshotOptions();
    m_bKeepSize = o.m_bFreeRotateKeepSize;
    // The stored angle is a whole number; it becomes a double only for the edit field.
    m_dAngle = double(o.m_nFreeAngle);
}

int CAngleDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

bool CAngleDlg::UpdateData(bool saveAndValidate)
{
    // When saveAndValidate is false, members are copied into the controls; when it is true, the
    // controls are read back and checked, and dx.ok() reports whether that succeeded.
    DataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    return dx.ok();
}

void CAngleDlg::DoDataExchange(DataExchange& dx)
{
    dx.Check(m_chkKeepSize, m_bKeepSize);
    // The text is parsed first, then the Range check limits it to 0 through 360.
    dx.Number(m_edAngle, m_dAngle);
    dx.Range(m_edAngle, m_dAngle, 0.0, 360.0);
}

void CAngleDlg::OnInitDialog()
{
    UpdateData(false);
    setWindowIcon(AppIcon("rotate_angle"));
    // Each control id is paired with the locale key of the same name; OK is given a literal
    // caption afterwards.
    const std::pair<int, const char*> captions[] = {
        {IDCANCEL_, "IDCANCEL"},
        {IDC_STATIC_ANGLE, "IDC_STATIC_ANGLE"},
        {IDC_STATIC_INTERPOLATION, "IDC_STATIC_INTERPOLATION"},
        {IDC_STATIC_OWER_METHOD, "IDC_STATIC_OWER_METHOD"},
        {IDC_CHECK_KEEP_SIZE, "IDC_CHECK_KEEP_SIZE"},
    };
    for (const auto& [id, key] : captions)
        SetControlText(FindControl(this, id), Text(key));
    SetControlText(FindControl(this, IDOK_), QStringLiteral("OK"));
    setWindowTitle(Text("ROTATE"));
    m_edAngle->setAccessibleName(Text("IDC_STATIC_ANGLE"));
    m_cbInterpolation->setAccessibleName(Text("IDC_STATIC_INTERPOLATION"));
    m_cbOverflow->setAccessibleName(Text("IDC_STATIC_OWER_METHOD"));

    // Both lists open at the choice in use, so OK alone changes nothing.
    const OptionsRecord o = SnapshotOptions();
    // Clearing first keeps a repeated OnInitDialog from adding the items twice.
    m_cbInterpolation->clear();
    int interpolation = 0;
    // The stored interpolation id is looked up in the table; for example id 5 selects position 3.
    // If nothing matches, the first entry stays selected.
    for (int i = 0; i < 7; ++i) {
        m_cbInterpolation->addItem(Text(kInterpolationKeys[i]));
        if (kInterpolationIds[i] == o.m_nFreeRotateInterpolation)
            interpolation = i;
    }
    m_cbInterpolation->setCurrentIndex(interpolation);
    m_cbOverflow->clear();
    for (const char* key : kOverflowKeys)
        m_cbOverflow->addItem(Text(key));
    // Overflow is restored from its stored index rather than its id, because three entries share
    // id 2; an index of 7 or more falls back to 0.
    m_cbOverflow->setCurrentIndex(
        o.m_nFreeRotateOverflowIndex < 7 ? int(o.m_nFreeRotateOverflowIndex) : 0);
    UpdateData(false);
    // The angle is selected so that typing replaces it.
    m_edAngle->setFocus(Qt::OtherFocusReason);
    m_edAngle->selectAll();
}

void CAngleDlg::OnOK()
{
    // An unparsable or out-of-range angle returns here: the dialog stays open and no option is
    // changed.
    if (!UpdateData(true))
        return;
    // currentIndex is -1 when nothing is selected; clamping to 0 keeps the table lookups in
    // bounds.
    const int interpolation = std::max(0, m_cbInterpolation->currentIndex());
    const int overflow = std::max(0, m_cbOverflow->currentIndex());
    {
        // All five options are written under one lock, so readers see them change together.
        std::lock_guard lock(OptionsLock());
        theOptions.m_nFreeAngle = uint16_t(m_dAngle); // toward zero: 30.7 turns by 30
        theOptions.m_bFreeRotateKeepSize = m_bKeepSize;
        theOptions.m_nFreeRotateInterpolation = kInterpolationIds[interpolation];
        theOptions.m_nFreeRotateOverflowIndex = uint32_t(overflow);
        // Both the index and its id are kept: the index restores the selection, and the id names
        // the method. For example, index 1 stores id 2.
        theOptions.m_nFreeRotateOverflow = kOverflowIds[overflow];
    }
    accept();
}

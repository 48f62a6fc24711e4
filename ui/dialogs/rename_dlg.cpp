/*
 * Runs the rename dialog. The constructor lays out the controls in dialog units and copies the
 * prefix, the suffix and their two switches from a snapshot of the options record into members.
 * DoModal fills the controls from those members through OnInitDialog and then runs the dialog.
 * DoDataExchange is the one mapping between the four members and their controls, and UpdateData
 * drives it in either direction. OnOK reads everything back, refuses a prefix or suffix in use
 * that IsNamePart rejects, and only then writes the five fields into the shared record under its
 * lock.
 */
#include "ui/dialogs/rename_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "ui/app_icons.h"
#include "ui/framework/controls.h"
#include "ui/framework/data_exchange.h"
#include "ui/framework/dialog_services.h"
#include "ui/framework/dialog_units.h"

namespace {

// Looks a caption up by key in the current language through LocaleManager::GetInstance().
QString Text(const char* key)
{
    return LocaleManager::GetInstance()->GetString(QLatin1StringView(key));
}

// The record keeps 259 characters of each.
constexpr int kMaxPart = int(sizeof(OptionsRecord::m_szPrefix) / sizeof(char16_t)) - 1;

} // namespace

CRenameDialog::CRenameDialog(QWidget* owner) : QDialog(owner)
{
    // Only these flags are set, so the title bar carries the system menu and a close button and
    // nothing else.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    const DialogUnits du(DialogFont());
    // Every position and size below is in dialog units, which du turns into pixels from the dialog
    // font, so the layout scales with that font.
    setFixedSize(du.X(165), du.Y(86));

    m_chkPrefix = CreateControl<QCheckBox>(this, IDC_CHECK_PREFIX, du, 7, 9, 75, 10);
    m_edPrefix = CreateControl<QLineEdit>(this, IDC_PREFIX, du, 88, 7, 70, 14);
    m_chkSuffix = CreateControl<QCheckBox>(this, IDC_CHECK_SUFFIX, du, 7, 26, 76, 10);
    m_edSuffix = CreateControl<QLineEdit>(this, IDC_SUFFIX, du, 88, 24, 70, 14);
    auto* caseLabel = CreateControl<QLabel>(this, IDC_STATIC_CASE, du, 7, 46, 67, 8);
    m_cbCase = CreateControl<QComboBox>(this, IDC_CASE, du, 96, 44, 62, 41);
    // The template rectangle includes the drop-down height; the visible box is clamped to its size
    // hint so it is not drawn that tall.
    m_cbCase->resize(m_cbCase->width(),
                     std::min(m_cbCase->height(), m_cbCase->sizeHint().height()));
    auto* ok = CreateControl<QPushButton>(this, IDOK_, du, 20, 65, 50, 14);
    auto* cancel = CreateControl<QPushButton>(this, IDCANCEL_, du, 83, 65, 50, 14);
    ok->setDefault(true);
    caseLabel->setBuddy(m_cbCase);
    // Typing stops at kMaxPart characters, so a part the user types fits the record's fixed
    // buffer.
    for (QLineEdit* edit : {m_edPrefix, m_edSuffix})
        edit->setMaxLength(kMaxPart);

    connect(m_chkPrefix, &QCheckBox::clicked, this, &CRenameDialog::OnCheckPrefix);
    connect(m_chkSuffix, &QCheckBox::clicked, this, &CRenameDialog::OnCheckSuffix);
    connect(ok, &QPushButton::clicked, this, &CRenameDialog::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CRenameDialog::reject);

    // One snapshot is taken here; OnInitDialog takes a fresh one for the case index.
    const OptionsRecord o = SnapshotOptions();
    // Kept as 0 or 1 integers, the form DataExchange::Check exchanges.
    m_bUsePrefix = o.m_bUsePrefix ? 1 : 0;
    m_bUseSuffix = o.m_bUseSuffix ? 1 : 0;
    m_strPrefix = FixedText(o.m_szPrefix);
    m_strSuffix = FixedText(o.m_szSuffix);
}

int CRenameDialog::DoModal()
{
    // OnInitDialog must run before exec, so the controls already hold the members' values when the
    // dialog appears.
    OnInitDialog();
    return exec();
}

bool CRenameDialog::UpdateData(bool saveAndValidate)
{
    // saveAndValidate picks the direction: true reads the controls into the members, false writes
    // the members into the controls. The result is what the exchange reports through ok(), and
    // OnOK stops on false.
    DataExchange dx(this, saveAndValidate);
    DoDataExchange(dx);
    return dx.ok();
}

void CRenameDialog::DoDataExchange(DataExchange& dx)
{
    dx.Check(m_chkPrefix, m_bUsePrefix);
    dx.Check(m_chkSuffix, m_bUseSuffix);
    dx.Text(m_edPrefix, m_strPrefix);
    dx.Text(m_edSuffix, m_strSuffix);
}

// Only these two characters are tested. For example, "a/b" fails, while an empty part and "-copy"
// both pass.
bool CRenameDialog::IsNamePart(const QString& part)
{
    return !part.contains(QLatin1Char('/')) && !part.contains(QChar(0));
}

void CRenameDialog::OnInitDialog()
{
    // The members go into the controls first; the enabling at the end reads the same members.
    UpdateData(false);
    setWindowIcon(AppIcon("rename"));
    setWindowTitle(Text("IDC_STATIC_RENAME"));
    SetControlText(m_chkPrefix, Text("IDC_CHECK_PREFIX"));
    SetControlText(m_chkSuffix, Text("IDC_CHECK_SUFFIX"));
    SetControlText(FindControl(this, IDC_STATIC_CASE), Text("IDC_STATIC_CASE"));
    SetControlText(FindControl(this, IDOK_), QStringLiteral("OK"));
    SetControlText(FindControl(this, IDCANCEL_), Text("IDCANCEL"));
    // The fields are known by the boxes that switch them on.
    m_edPrefix->setAccessibleName(Text("IDC_CHECK_PREFIX"));
    m_edSuffix->setAccessibleName(Text("IDC_CHECK_SUFFIX"));
    m_cbCase->setAccessibleName(Text("IDC_STATIC_CASE"));

    // Clearing first means a second call does not add the three items again.
    m_cbCase->clear();
    for (const char* key : {"OLDCASE", "LOWERCASE", "UPPERCASE"})
        m_cbCase->addItem(Text(key));
    // The item order must follow the record's case numbering, because the list index is used as
    // the stored value both here and in OnOK.
    m_cbCase->setCurrentIndex(SnapshotOptions().m_nNameCase);
    m_edPrefix->setEnabled(m_bUsePrefix != 0);
    m_edSuffix->setEnabled(m_bUseSuffix != 0);
}

void CRenameDialog::OnCheckPrefix()
{
    // This reads all four members, not just the box, so text typed into either field is kept as
    // well.
    UpdateData(true);
    m_edPrefix->setEnabled(m_bUsePrefix != 0);
}

void CRenameDialog::OnCheckSuffix()
{
    UpdateData(true);
    m_edSuffix->setEnabled(m_bUseSuffix != 0);
}

void CRenameDialog::OnOK()
{
    // A failed exchange leaves the dialog open with nothing written.
    if (!UpdateData(true))
        return;
    // Only a part in use is checked: an unused one stays in the record and is checked when it
    // is switched on again.
    for (auto [use, text, edit] : {std::tuple{m_bUsePrefix, &m_strPrefix, m_edPrefix},
                                   std::tuple{m_bUseSuffix, &m_strSuffix, m_edSuffix}}) {
        // Each tuple copies the flag and the edit pointer and points at the string, so the check
        // sees the values just read.
        if (!use || IsNamePart(*text))
            continue;
        // The warning is shown over this dialog, titled with the application name. Focus and a
        // full selection then go to the refused field so it can be retyped.
        Services().ShowMessage(this, Text("RENAME_BAD_PART"), QCoreApplication::applicationName(),
                               QMessageBox::Warning, QMessageBox::Ok);
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        return;
    }
    {
        std::lock_guard lock(OptionsLock()); // a batch may be naming files with them
        // All five fields are written inside the one lock, so a batch never sees a new prefix with
        // old switches.
        SetFixedText(theOptions.m_szSuffix, m_strSuffix);
        SetFixedText(theOptions.m_szPrefix, m_strPrefix);
        // An empty combo reports -1, and that is stored as 0, the first case item.
        theOptions.m_nNameCase = std::max(0, m_cbCase->currentIndex());
        theOptions.m_bUsePrefix = m_bUsePrefix != 0;
        theOptions.m_bUseSuffix = m_bUseSuffix != 0;
    }
    accept();
}

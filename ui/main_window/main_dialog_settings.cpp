// The six choices of the main window kept across starts: the destination,
// the target width and height, their units and the output format.
#include <QComboBox>

#include "core/locale_manager.h"
#include "platform/settings_store.h"
#include "ui/main_window/lumivex_dlg.h"

void CLumivexDlg::LoadSettings()
{
    SettingsStore store;
    // A store that cannot be opened leaves every field at its current value.
    if (store.Open() == SettingsStore::OpenResult::Failed)
        return;
    const QString overwrite = LocaleManager::GetInstance()->GetString("OVERWRITE_DIR");
    // An empty saved folder, or one equal to the current language's overwrite entry, is skipped;
    // the rest is shown as edit text with no list item selected.
    if (const auto dir = store.ReadString(QStringLiteral("LastDir"));
        dir && !dir->isEmpty() && *dir != overwrite) {
        m_cbDestination->addItem(*dir);
        m_cbDestination->setCurrentIndex(-1);
        m_cbDestination->setEditText(*dir);
    }
    // A stored zero counts as missing and keeps the field's current value.
    if (const auto w = store.ReadDword(QStringLiteral("width")); w && *w != 0)
        m_nWidth = *w;
    if (const auto h = store.ReadDword(QStringLiteral("height")); h && *h != 0)
        m_nHeight = *h;
    // An index outside a list leaves it without a selection.
    const auto select = [](QComboBox* list, uint32_t index) {
        // For example, a stored 4294967295 (a saved -1) is not below a count of 2, so the list is
        // left with no selection.
        list->setCurrentIndex(index < uint32_t(list->count()) ? int(index) : -1);
    };
    if (const auto t = store.ReadDword(QStringLiteral("widthType"))) {
        select(m_cbWidthUnit, *t);
        // Every stored value other than 0 counts as unit 1 here, even one the list rejected.
        g_nLastWidthUnit = *t == 0 ? 0 : 1;
    }
    if (const auto t = store.ReadDword(QStringLiteral("heightType"))) {
        select(m_cbHeightUnit, *t);
        g_nLastHeightUnit = *t == 0 ? 0 : 1;
    }
    if (const auto f = store.ReadDword(QStringLiteral("format")))
        select(m_cbFormat, *f);
    UpdateData(false);
}

void CLumivexDlg::SaveSettings()
{
    SettingsStore store;
    if (store.Open() == SettingsStore::OpenResult::Failed)
        return;
    const QString destination = m_cbDestination->currentText();
    // The overwrite entry is never written, so LastDir keeps the last real folder.
    if (destination != LocaleManager::GetInstance()->GetString("OVERWRITE_DIR"))
        store.WriteString(QStringLiteral("LastDir"), destination);
    // Width and height are written whatever their value; a zero is ignored on the next load.
    store.WriteDword(QStringLiteral("width"), m_nWidth);
    store.WriteDword(QStringLiteral("height"), m_nHeight);
    // Nothing selected is stored as -1, all bits set.
    store.WriteDword(QStringLiteral("widthType"), uint32_t(m_cbWidthUnit->currentIndex()));
    store.WriteDword(QStringLiteral("heightType"), uint32_t(m_cbHeightUnit->currentIndex()));
    store.WriteDword(QStringLiteral("format"), uint32_t(m_cbFormat->currentIndex()));
}

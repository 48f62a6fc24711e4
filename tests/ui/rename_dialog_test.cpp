/*
 * Tests CRenameDialog against the shared options record. Opening shows the stored prefix, suffix
 * and name case, and the check boxes enable their edits. OK writes the record, Cancel leaves it as
 * it was, and a bad prefix or suffix in use is refused with a warning. Store seeds the record
 * before Open builds, initialises and shows a dialog. The fixture's ScriptedServices records every
 * message box the dialog raises.
 */
#include <gtest/gtest.h>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include "core/locale_manager.h"
#include "core/options_record.h"
#include "support/settings_sandbox.h"
#include "tests/ui/modal_dialogs.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/rename_dlg.h"
#include "ui/main_window/lumivex_dlg.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using R = CRenameDialog;

class RenameDialogTest : public OptionsTest {
protected:
    // Writes the naming fields while holding OptionsLock(). Each test calls it before Open, so
    // OnInitDialog reads these values.
    static void Store(bool usePrefix, const QString& prefix, bool useSuffix, const QString& suffix,
                      int nameCase)
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_bUsePrefix = usePrefix;
        theOptions.m_bUseSuffix = useSuffix;
        SetFixedText(theOptions.m_szPrefix, prefix);
        SetFixedText(theOptions.m_szSuffix, suffix);
        theOptions.m_nNameCase = nameCase;
    }
    // OnInitDialog is called explicitly before show; the dialog has no parent and is deleted when
    // the returned pointer goes out of scope.
    static std::unique_ptr<R> Open()
    {
        auto d = std::make_unique<R>(nullptr);
        d->OnInitDialog();
        d->show();
        return d;
    }
    static QLineEdit* Edit(const R& d, int id) { return FindControl<QLineEdit>(&d, id); }
    static QCheckBox* Box(const R& d, int id) { return FindControl<QCheckBox>(&d, id); }
    static QComboBox* Case(const R& d) { return FindControl<QComboBox>(&d, R::IDC_CASE); }

    // Lives as long as the fixture, so the dialog's message boxes are recorded and answered OK
    // instead of being shown.
    ScriptedServices services;
};

TEST_F(RenameDialogTest, OpensWithTheRecordsNamingAndEnablesTheEditsInUse)
{
    // nameCase is the combo index: 0 "Don't change", 1 "lowercase", 2 "UPPERCASE".
    const struct {
        bool usePrefix, useSuffix;
        const char *prefix, *suffix;
        int nameCase;
        const char* caseText;
    } cases[] = {
        {false, true, "pre_", "_small", 0, "Don't change"},
        {true, false, "2024-", "", 1, "lowercase"},
        {true, true, "", "-x", 2, "UPPERCASE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        Store(c.usePrefix, QString::fromLatin1(c.prefix), c.useSuffix,
              QString::fromLatin1(c.suffix), c.nameCase);
        const auto d = Open();
        // The expected title is the dialog's exact text, spelling included.
        EXPECT_EQ(d->windowTitle(), u"Rename FIles"_s);
        EXPECT_EQ(Box(*d, R::IDC_CHECK_PREFIX)->isChecked(), c.usePrefix);
        EXPECT_EQ(Box(*d, R::IDC_CHECK_SUFFIX)->isChecked(), c.useSuffix);
        EXPECT_EQ(Edit(*d, R::IDC_PREFIX)->isEnabled(), c.usePrefix);
        EXPECT_EQ(Edit(*d, R::IDC_SUFFIX)->isEnabled(), c.useSuffix);
        EXPECT_EQ(Edit(*d, R::IDC_PREFIX)->text(), QString::fromLatin1(c.prefix));
        EXPECT_EQ(Edit(*d, R::IDC_SUFFIX)->text(), QString::fromLatin1(c.suffix));
        EXPECT_EQ(Case(*d)->count(), 3);
        EXPECT_EQ(Case(*d)->currentText(), QString::fromLatin1(c.caseText));
    }
}

TEST_F(RenameDialogTest, TheBoxesSwitchTheirEditsAndAnUnusedTextIsKept)
{
    // Prefix on and suffix off, so each box can then be flipped the other way.
    Store(true, u"keep_"_s, false, u"_sfx"_s, 0);
    const auto d = Open();
    // Unchecking disables the edit but leaves its text, and OK later stores that text with the
    // flag off.
    Box(*d, R::IDC_CHECK_PREFIX)->click();
    EXPECT_FALSE(Edit(*d, R::IDC_PREFIX)->isEnabled());
    EXPECT_EQ(Edit(*d, R::IDC_PREFIX)->text(), u"keep_"_s);
    Box(*d, R::IDC_CHECK_SUFFIX)->click();
    EXPECT_TRUE(Edit(*d, R::IDC_SUFFIX)->isEnabled());
    Click(d.get(), R::IDOK_);
    const OptionsRecord o = SnapshotOptions();
    EXPECT_FALSE(o.m_bUsePrefix);
    EXPECT_EQ(FixedText(o.m_szPrefix), u"keep_"_s);
    EXPECT_TRUE(o.m_bUseSuffix);
    EXPECT_EQ(FixedText(o.m_szSuffix), u"_sfx"_s);
}

TEST_F(RenameDialogTest, OkWritesPrefixSuffixAndCase)
{
    // Covers non-ASCII text, a backslash, empty strings and a 259-character suffix, each of which
    // must come back unchanged from the record.
    const struct {
        bool usePrefix, useSuffix;
        QString prefix, suffix;
        int nameCase;
    } cases[] = {
        {true, true, u"Фото "_s, u" (copy)"_s, 2},
        {true, false, u"a\\b"_s, u""_s, 1}, // a backslash is a letter of the name here
        {false, false, u""_s, u""_s, 0},
        {false, true, u"x"_s, QString(259, u's'), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        // Every case starts from both boxes off and case 0, so what is read back can only come
        // from the dialog.
        Store(false, {}, false, {}, 0);
        const auto d = Open();
        Box(*d, R::IDC_CHECK_PREFIX)->setChecked(c.usePrefix);
        Box(*d, R::IDC_CHECK_SUFFIX)->setChecked(c.useSuffix);
        Edit(*d, R::IDC_PREFIX)->setText(c.prefix);
        Edit(*d, R::IDC_SUFFIX)->setText(c.suffix);
        Case(*d)->setCurrentIndex(c.nameCase);
        Click(d.get(), R::IDOK_);
        // An accepted OK raises no message box.
        EXPECT_TRUE(services.messages.empty());
        EXPECT_EQ(d->result(), QDialog::Accepted);
        const OptionsRecord o = SnapshotOptions();
        EXPECT_EQ(o.m_bUsePrefix, c.usePrefix);
        EXPECT_EQ(o.m_bUseSuffix, c.useSuffix);
        EXPECT_EQ(FixedText(o.m_szPrefix), c.prefix);
        EXPECT_EQ(FixedText(o.m_szSuffix), c.suffix);
        EXPECT_EQ(o.m_nNameCase, c.nameCase);
    }
}

TEST_F(RenameDialogTest, APrefixOrSuffixInUseHoldingASlashOrZeroIsRefused)
{
    QApplication::setApplicationName(u"Kadrel"_s);
    const struct {
        QString prefix, suffix;
        int field; // 0: accepted
    } cases[] = {
        {u"a/b"_s, u""_s, R::IDC_PREFIX},
        {u"ok"_s, u"_x/"_s, R::IDC_SUFFIX},
        {u"/"_s, u"/"_s, R::IDC_PREFIX},
        {u"a"_s + QChar(0) + u"b"_s, u""_s, R::IDC_PREFIX},
        {u""_s, QString(QChar(0)), R::IDC_SUFFIX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString() + "|" + c.suffix.toStdString());
        services.messages.clear();
        Store(false, {}, false, {}, 0);
        const OptionsRecord before = SnapshotOptions();
        const auto d = Open();
        // Store left both boxes off, so one click each puts both texts in use.
        Box(*d, R::IDC_CHECK_PREFIX)->click();
        Box(*d, R::IDC_CHECK_SUFFIX)->click();
        Edit(*d, R::IDC_PREFIX)->setText(c.prefix);
        Edit(*d, R::IDC_SUFFIX)->setText(c.suffix);
        // The case index is changed as well, to show a refusal writes no field at all.
        Case(*d)->setCurrentIndex(2);
        Click(d.get(), R::IDOK_);
        // Exactly one warning per refused OK, even when both texts are bad.
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].text,
                  u"A prefix or suffix cannot contain \"/\" or a zero character."_s);
        EXPECT_EQ(services.messages[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(d->isVisible());
        // Focus goes to the offending edit. When both are bad ("/" and "/"), the prefix wins.
        EXPECT_EQ(d->focusWidget(), Edit(*d, c.field));
        EXPECT_TRUE(SnapshotOptions() == before);

        // Switched off, the text is not used and the dialog takes it.
        Box(*d, R::IDC_CHECK_PREFIX)->click();
        Box(*d, R::IDC_CHECK_SUFFIX)->click();
        Click(d.get(), R::IDOK_);
        EXPECT_EQ(services.messages.size(), 1u);
        EXPECT_FALSE(d->isVisible());
        EXPECT_FALSE(SnapshotOptions().m_bUsePrefix);
        EXPECT_FALSE(SnapshotOptions().m_bUseSuffix);
    }
}

TEST_F(RenameDialogTest, TheRefusalSpeaksTheUsersLanguage)
{
    // The check below asks that the German text differs from the built-in one, which proves the
    // translated string was shown.
    LoadShippedLanguage(u"de"_s);
    Store(true, u"a/b"_s, false, {}, 0);
    const auto d = Open();
    Click(d.get(), R::IDOK_);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].text,
              LocaleManager::GetInstance()->GetString("RENAME_BAD_PART"));
    EXPECT_NE(services.messages[0].text, LocaleManager::GetBuiltinString("RENAME_BAD_PART"));
    // Closes the dialog before the built-in texts are restored, so later tests see the default
    // strings again.
    d->reject();
    LoadBuiltinTexts();
}

TEST_F(RenameDialogTest, CancelWritesNothing)
{
    Store(true, u"p"_s, false, u"s"_s, 1);
    // Taken before any edit, so any field Cancel wrote would make the comparison fail.
    const OptionsRecord before = SnapshotOptions();
    const auto d = Open();
    Box(*d, R::IDC_CHECK_PREFIX)->click();
    Box(*d, R::IDC_CHECK_SUFFIX)->click();
    Edit(*d, R::IDC_PREFIX)->setText(u"changed"_s);
    Edit(*d, R::IDC_SUFFIX)->setText(u"changed"_s);
    Case(*d)->setCurrentIndex(2);
    Click(d.get(), R::IDCANCEL_);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(SnapshotOptions() == before);
}

TEST_F(RenameDialogTest, TheRenameButtonRunsTheDialog)
{
    // Deleted before the main window is built, so it does not start from a settings file left by
    // an earlier test.
    QFile::remove(SandboxSettingsFile());
    Store(false, {}, false, {}, 0);
    CLumivexDlg main;
    // Registered before the click, because the button's handler runs the dialog modally and does
    // not return until it closes.
    WhenModal<R>([](R& d) {
        Box(d, R::IDC_CHECK_PREFIX)->click();
        Edit(d, R::IDC_PREFIX)->setText(u"new_"_s);
        Click(&d, R::IDOK_);
    });
    qobject_cast<QAbstractButton*>(main.Control(CLumivexDlg::IDC_RENAME))->click();
    // The record now holds what the modal dialog wrote, proving the button ran it and took its OK.
    EXPECT_TRUE(SnapshotOptions().m_bUsePrefix);
    EXPECT_EQ(FixedText(SnapshotOptions().m_szPrefix), u"new_"_s);
}

} // namespace

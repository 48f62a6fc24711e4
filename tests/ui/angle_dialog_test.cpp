/*
 * Checks the rotate dialog against the shared options record. Each test writes the free-rotate
 * fields under the options lock, opens a fresh dialog, changes its controls (looked up by id), and
 * compares a snapshot of the record with what it expects. ScriptedServices keeps the messages the
 * dialog shows, so a refused angle is checked by the message text rather than by a box on screen.
 * Store must run before Open so the dialog loads those values when it initialises.
 */
#include <gtest/gtest.h>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "core/options_record.h"
#include "support/settings_sandbox.h"
#include "tests/ui/modal_dialogs.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/angle_dlg.h"
#include "ui/main_window/lumivex_dlg.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using A = CAngleDlg;

class AngleDialogTest : public OptionsTest {
protected:
    // Writes all five free-rotate fields while holding the options lock. The overflow list
    // position and the stored overflow value are separate fields, so a test can set them to
    // disagree.
    static void Store(uint16_t angle, int32_t keep, uint32_t interpolation, uint32_t index,
                      uint32_t overflow)
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_nFreeAngle = angle;
        theOptions.m_bFreeRotateKeepSize = keep;
        theOptions.m_nFreeRotateInterpolation = interpolation;
        theOptions.m_nFreeRotateOverflowIndex = index;
        theOptions.m_nFreeRotateOverflow = overflow;
    }
    // Nothing runs the dialog modally here, so OnInitDialog is called by hand to fill the controls
    // from the record. Calling show is what lets the refusal test check focus and visibility
    // afterwards.
    static std::unique_ptr<A> Open()
    {
        auto d = std::make_unique<A>(nullptr);
        d->OnInitDialog();
        d->show();
        return d;
    }
    // T defaults to QWidget so the result can be compared with focusWidget() directly.
    template <class T = QWidget> static T* Ctl(const A& d, int id)
    {
        return FindControl<T>(&d, id);
    }

    // Lives for the whole test, so the refusal test clears its message list before each case.
    ScriptedServices services;
};

TEST_F(AngleDialogTest, OpensWithTheStoredAngleSizeAndBothListChoices)
{
    // The two lists are chosen differently. The method list follows the stored interpolation
    // value: 7 opens at Box and 8 at Hermite. The fill list follows the stored index, not the
    // overflow value: the last two cases both hold overflow 2 yet open at different entries.
    const struct {
        uint16_t angle;
        int32_t keep;
        uint32_t interpolation, index, overflow;
        const char *angleText, *method, *fill;
    } cases[] = {
        {45, 1, 7, 6, 3, "45", "Box", "Transparent"},
        {360, 0, 8, 3, 4, "360", "Hermite", "Wrap"},
        {0, 0, 3, 1, 2, "0", "BSpline (blur)", "Background (or Black color)"},
        // Values no list entry stands for open at the first entries.
        {10, 0, 2, 9, 2, "10", "Nearest neighbor", "Background (or [0,0] color)"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's angle.
        SCOPED_TRACE(c.angle);
        Store(c.angle, c.keep, c.interpolation, c.index, c.overflow);
        const auto d = Open();
        EXPECT_EQ(d->windowTitle(), u"Rotate"_s);
        EXPECT_EQ(Ctl<QLineEdit>(*d, A::IDC_ANGLE)->text(), QString::fromLatin1(c.angleText));
        EXPECT_EQ(Ctl<QCheckBox>(*d, A::IDC_CHECK_KEEP_SIZE)->isChecked(), c.keep != 0);
        // Both lists keep seven entries whatever the record holds.
        EXPECT_EQ(Ctl<QComboBox>(*d, A::IDC_INTERPOLATION)->count(), 7);
        EXPECT_EQ(Ctl<QComboBox>(*d, A::IDC_OVERFLOW)->count(), 7);
        EXPECT_EQ(Ctl<QComboBox>(*d, A::IDC_INTERPOLATION)->currentText(),
                  QString::fromLatin1(c.method));
        EXPECT_EQ(Ctl<QComboBox>(*d, A::IDC_OVERFLOW)->currentText(), QString::fromLatin1(c.fill));
    }
}

TEST_F(AngleDialogTest, OkAtOnceKeepsEveryStoredChoice)
{
    // Pressing OK at once must write back exactly what was loaded, so each value shown has to map
    // back to the same stored value. A lossy mapping would change the snapshot.
    Store(90, 1, 6, 2, 2);
    const OptionsRecord before = SnapshotOptions();
    const auto d = Open();
    Click(d.get(), A::IDOK_);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(SnapshotOptions() == before);
}

TEST_F(AngleDialogTest, OkWritesTheChoices)
{
    // The angle is read as a number and cut to an integer: "30.7" becomes 30, "359.99" becomes
    // 359, and " 1e2 " (with spaces and an exponent) becomes 100. Method positions map to stored
    // values: 0 to 1, 1 to 3, 2 to 4, 4 to 6, 5 to 7 and 6 to 8. The fill position is stored as
    // is, with its own value beside it: 0 and 1 both give 2, and 6 gives 3.
    const struct {
        const char* angle;
        bool keep;
        int method, fill;
        uint16_t wantAngle;
        uint32_t wantInterpolation, wantOverflow;
    } cases[] = {
        {"30.7", true, 5, 6, 30, 7, 3},     {"360", false, 0, 0, 360, 1, 2},
        {"0", true, 1, 1, 0, 3, 2},         {" 1e2 ", false, 6, 3, 100, 8, 4},
        {"359.99", false, 4, 5, 359, 6, 6}, {"12", true, 2, 4, 12, 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        // Every case starts from the same record, so a value written by an earlier case cannot
        // make a later one pass.
        Store(0, 0, 1, 0, 2);
        const auto d = Open();
        Ctl<QLineEdit>(*d, A::IDC_ANGLE)->setText(QString::fromLatin1(c.angle));
        Ctl<QCheckBox>(*d, A::IDC_CHECK_KEEP_SIZE)->setChecked(c.keep);
        Ctl<QComboBox>(*d, A::IDC_INTERPOLATION)->setCurrentIndex(c.method);
        Ctl<QComboBox>(*d, A::IDC_OVERFLOW)->setCurrentIndex(c.fill);
        Click(d.get(), A::IDOK_);
        EXPECT_TRUE(services.messages.empty());
        const OptionsRecord o = SnapshotOptions();
        EXPECT_EQ(o.m_nFreeAngle, c.wantAngle);
        EXPECT_EQ(o.m_bFreeRotateKeepSize, c.keep ? 1 : 0);
        EXPECT_EQ(o.m_nFreeRotateInterpolation, c.wantInterpolation);
        // The fill position is written unchanged into the index field.
        EXPECT_EQ(o.m_nFreeRotateOverflowIndex, uint32_t(c.fill));
        EXPECT_EQ(o.m_nFreeRotateOverflow, c.wantOverflow);
    }
}

TEST_F(AngleDialogTest, AnAngleOutsideTheCircleIsRefusedAtItsField)
{
    QApplication::setApplicationName(u"Kadrel"_s);
    // "-1" and "360.5" parse as numbers and then fail the 0 to 360 range, so they get the range
    // message. Text that is not a number at all, including the empty field and "45deg", gets the
    // plain one.
    const struct {
        const char *angle, *message;
    } cases[] = {
        {"360.5", "Enter a number between 0 and 360."},
        {"-1", "Enter a number between 0 and 360."},
        {"abc", "Enter a number."},
        {"", "Enter a number."},
        {"45deg", "Enter a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        services.messages.clear();
        Store(15, 0, 1, 0, 2);
        const OptionsRecord before = SnapshotOptions();
        const auto d = Open();
        // The method list is changed first, so an unchanged snapshot later shows that the failed
        // angle stopped the whole write, not just the angle field.
        Ctl<QComboBox>(*d, A::IDC_INTERPOLATION)->setCurrentIndex(3);
        Ctl<QLineEdit>(*d, A::IDC_ANGLE)->setText(QString::fromLatin1(c.angle));
        // Focus is moved off the angle field before OK, so finding it there afterwards shows the
        // dialog moved it back.
        Ctl<QCheckBox>(*d, A::IDC_CHECK_KEEP_SIZE)->setFocus();
        Click(d.get(), A::IDOK_);
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(d->focusWidget(), Ctl(*d, A::IDC_ANGLE));
        // A refused OK leaves the dialog open for correction.
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(SnapshotOptions() == before);
    }
}

TEST_F(AngleDialogTest, CancelWritesNothing)
{
    Store(20, 1, 4, 5, 6);
    const OptionsRecord before = SnapshotOptions();
    const auto d = Open();
    // Every control is changed before Cancel, so an identical snapshot shows that none of the
    // changes reached the record.
    Ctl<QLineEdit>(*d, A::IDC_ANGLE)->setText(u"200"_s);
    Ctl<QCheckBox>(*d, A::IDC_CHECK_KEEP_SIZE)->setChecked(false);
    Ctl<QComboBox>(*d, A::IDC_INTERPOLATION)->setCurrentIndex(0);
    Ctl<QComboBox>(*d, A::IDC_OVERFLOW)->setCurrentIndex(0);
    Click(d.get(), A::IDCANCEL_);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(SnapshotOptions() == before);
}

TEST_F(AngleDialogTest, TheFreeAngleButtonRunsTheDialog)
{
    // Removes the sandbox settings file before the main window is built, so it starts without
    // saved settings.
    QFile::remove(SandboxSettingsFile());
    CLumivexDlg main;
    // The action is registered for the next A dialog before the click that opens it.
    WhenModal<A>([](A& d) {
        Ctl<QLineEdit>(d, A::IDC_ANGLE)->setText(u"33"_s);
        Click(&d, A::IDOK_);
    });
    // The button is found by id on the main window and clicked as a user would.
    qobject_cast<QAbstractButton*>(main.Control(CLumivexDlg::IDC_ROTATE_ANGLE))->click();
    EXPECT_EQ(SnapshotOptions().m_nFreeAngle, 33);
}

} // namespace

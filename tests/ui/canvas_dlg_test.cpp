/*
 * Checks the canvas size dialog: width and height fields with arrow stepping, a use-canvas box, a
 * list of preset sizes and a colour swatch. Each test constructs the dialog on the record that
 * SetRecord fills, changes controls found by id, and compares the record after OK or Cancel. The
 * swatch is checked by its painted pixels. The colour chooser returns whatever services.color
 * holds, and an empty value means it was cancelled. Refused sizes are checked through the messages
 * the services recorded.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "core/options_record.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/canvas_dlg.h"
#include "ui/dialogs/color_swatch.h"
#include "ui/framework/controls.h"
#include "ui/framework/up_down.h"

namespace {

using C = CCanvasDlg;

class CanvasDlgTest : public OptionsTest {
protected:
    // The base setup runs first and the known values are written after it, so every test opens on
    // 333 by 222 with the canvas on.
    void SetUp() override
    {
        OptionsTest::SetUp();
        SetRecord();
    }
    static void SetRecord()
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_nCanvasWidth = 333;
        theOptions.m_nCanvasHeight = 222;
        // RGB packs the three channels into the record's colour value, and the tests compare
        // against the same macro.
        theOptions.m_crCanvas = RGB(10, 120, 230);
        theOptions.m_bUseCanvas = true;
    }

    template <class T = QWidget> static T* Ctl(const C& d, int id)
    {
        return FindControl<T>(&d, id);
    }
    // Sends only the press, straight to the widget and synchronously; the combo box and the edit's
    // arrow handling both react to it.
    static void Key(QWidget* w, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    // Grabs the rendered swatch and reads its centre pixel, so the test sees the colour actually
    // painted, not only a stored value.
    static QColor SwatchCentre(const C& d)
    {
        CColorSwatch* s = Ctl<CColorSwatch>(d, C::IDC_COLOR);
        return s->grab().toImage().pixelColor(s->width() / 2, s->height() / 2);
    }

    ScriptedServices services;
};

TEST_F(CanvasDlgTest, OpensWithTheRecordsValues)
{
    C d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Canvas Size"));
    EXPECT_EQ(Ctl<QLineEdit>(d, C::IDC_WIDTH)->text(), QStringLiteral("333"));
    EXPECT_EQ(Ctl<QLineEdit>(d, C::IDC_HEIGHT)->text(), QStringLiteral("222"));
    EXPECT_TRUE(Ctl<QCheckBox>(d, C::IDC_USE_CANVAS)->isChecked());
    EXPECT_EQ(Ctl<QComboBox>(d, C::IDC_STANDARD_SIZE)->currentText(),
              QStringLiteral("Pick a Standard Size"));
    // Thirteen entries: the prompt at 0 and sizes at 1 to 12. The preset test reaches the last
    // size by moving down from 11.
    EXPECT_EQ(Ctl<QComboBox>(d, C::IDC_STANDARD_SIZE)->count(), 13);
    EXPECT_EQ(SwatchCentre(d), QColor(10, 120, 230));
    EXPECT_EQ(Ctl<CColorSwatch>(d, C::IDC_COLOR)->Swatch().size(), QSize(100, 100));
}

TEST_F(CanvasDlgTest, OkWritesTheFieldsAndCancelWritesNothing)
{
    // Both passes start from the same record and make the same changes. Only the final button
    // differs, so OK must keep every change and Cancel none.
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        SetRecord();
        C d;
        Ctl<QLineEdit>(d, C::IDC_WIDTH)->setText(QStringLiteral("800"));
        // 10000 is the top of the allowed range and is accepted.
        Ctl<QLineEdit>(d, C::IDC_HEIGHT)->setText(QStringLiteral("10000"));
        // The box starts ticked, so this click turns the canvas off. That is why m_bUseCanvas ends
        // false after OK and stays true after Cancel.
        Ctl<QCheckBox>(d, C::IDC_USE_CANVAS)->click();
        services.color = QColor(1, 2, 3);
        Ctl<CColorSwatch>(d, C::IDC_COLOR)->setEnabled(true);
        // Emitting clicked runs the dialog's colour handler, which takes services.color as the
        // chosen colour.
        emit Ctl<CColorSwatch>(d, C::IDC_COLOR)->clicked();
        Ctl<QPushButton>(d, ok ? C::IDOK_BUTTON : C::IDCANCEL_BUTTON)->click();
        EXPECT_EQ(d.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        const OptionsRecord o = SnapshotOptions();
        EXPECT_EQ(o.m_nCanvasWidth, ok ? 800 : 333);
        EXPECT_EQ(o.m_nCanvasHeight, ok ? 10000 : 222);
        EXPECT_EQ(o.m_bUseCanvas, !ok);
        EXPECT_EQ(o.m_crCanvas, ok ? RGB(1, 2, 3) : RGB(10, 120, 230));
    }
    // No size was refused in either pass.
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(CanvasDlgTest, ARefusedSizeShowsItsMessageFocusesTheFieldAndKeepsTheRecord)
{
    struct Case {
        int field;
        const char* text;
        const char* message;
    };
    // Both values outside 1 to 10000 get the range message. The empty field and a number too large
    // to parse as an integer get the plain one, because the range check only follows a successful
    // parse.
    for (const Case& c : {Case{C::IDC_WIDTH, "0", "Enter an integer between 1 and 10000."},
                          Case{C::IDC_WIDTH, "10001", "Enter an integer between 1 and 10000."},
                          Case{C::IDC_HEIGHT, "", "Enter an integer."},
                          Case{C::IDC_HEIGHT, "99999999999", "Enter an integer."}}) {
        SCOPED_TRACE(c.text);
        services.messages.clear();
        C d;
        // Shown so focus can be checked.
        d.show();
        Ctl<QLineEdit>(d, c.field)->setText(QString::fromLatin1(c.text));
        Ctl<QPushButton>(d, C::IDOK_BUTTON)->click();
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(d.focusWidget(), Ctl<QLineEdit>(d, c.field));
        EXPECT_TRUE(d.isVisible());
        // The record keeps its sizes whichever field failed.
        EXPECT_EQ(SnapshotOptions().m_nCanvasWidth, 333);
        EXPECT_EQ(SnapshotOptions().m_nCanvasHeight, 222);
    }
}

TEST_F(CanvasDlgTest, APresetFillsTheSizesAndTheListTurnsBackToThePrompt)
{
    C d;
    QComboBox* presets = Ctl<QComboBox>(d, C::IDC_STANDARD_SIZE);
    // activated is the signal a user's pick sends, so it is emitted by hand after moving the
    // index. Entry 7 fills 640 by 480.
    presets->setCurrentIndex(7);
    emit presets->activated(7);
    EXPECT_EQ(Ctl<QLineEdit>(d, C::IDC_WIDTH)->text(), QStringLiteral("640"));
    EXPECT_EQ(Ctl<QLineEdit>(d, C::IDC_HEIGHT)->text(), QStringLiteral("480"));
    // After filling the sizes, the list goes back to the prompt entry.
    EXPECT_EQ(presets->currentIndex(), 0);
    // The keyboard chooses too; the last entry is the largest size.
    presets->setCurrentIndex(11);
    // Down from 11 moves to 12, and the combo box reports that as activated, so 1600 by 1200 is
    // filled the same way.
    Key(presets, Qt::Key_Down);
    EXPECT_EQ(Ctl<QLineEdit>(d, C::IDC_WIDTH)->text(), QStringLiteral("1600"));
    EXPECT_EQ(Ctl<QLineEdit>(d, C::IDC_HEIGHT)->text(), QStringLiteral("1200"));
    EXPECT_EQ(presets->currentIndex(), 0);
}

TEST_F(CanvasDlgTest, WithoutTheCanvasOnlyTheBoxAndTheButtonsWorkButOkStillWrites)
{
    C d;
    // Turning the canvas off disables the listed controls, found here by raw id. Only the box and
    // the two buttons stay usable.
    Ctl<QCheckBox>(d, C::IDC_USE_CANVAS)->click();
    for (int id : {1042, 1043, 1044, 1100, 1101, 1102, 1103, 1109, 1115})
        EXPECT_FALSE(Ctl(d, id)->isEnabled()) << id;
    for (int id : {C::IDC_USE_CANVAS, C::IDOK_BUTTON, C::IDCANCEL_BUTTON})
        EXPECT_TRUE(Ctl(d, id)->isEnabled()) << id;
    // setText still changes the disabled width field, and OK writes it, so disabled fields are
    // still read.
    Ctl<QLineEdit>(d, C::IDC_WIDTH)->setText(QStringLiteral("50"));
    Ctl<QPushButton>(d, C::IDOK_BUTTON)->click();
    EXPECT_EQ(SnapshotOptions().m_nCanvasWidth, 50);
    EXPECT_FALSE(SnapshotOptions().m_bUseCanvas);
}

TEST_F(CanvasDlgTest, TheArrowsStepAndWrapAroundTheRange)
{
    C d;
    QLineEdit* width = Ctl<QLineEdit>(d, C::IDC_WIDTH);
    // The arrows wrap: Up past 10000 gives 1, and Down past 1 gives 10000.
    width->setText(QStringLiteral("10000"));
    Key(width, Qt::Key_Up);
    EXPECT_EQ(width->text(), QStringLiteral("1"));
    Key(width, Qt::Key_Down);
    EXPECT_EQ(width->text(), QStringLiteral("10000"));
    // StepBy on the spin control changes the edit's number directly, here from 10000 to 9999.
    Ctl<UpDown>(d, C::IDC_SPIN_WIDTH)->StepBy(-1);
    EXPECT_EQ(width->text(), QStringLiteral("9999"));
}

TEST_F(CanvasDlgTest, AChosenColourShowsInTheSwatchAndACancelledChooserKeepsIt)
{
    C d;
    services.color = QColor(200, 30, 40);
    emit Ctl<CColorSwatch>(d, C::IDC_COLOR)->clicked();
    // The chosen colour goes into m_crColor and the swatch at once.
    EXPECT_EQ(d.m_crColor, RGB(200, 30, 40));
    EXPECT_EQ(SwatchCentre(d), QColor(200, 30, 40));
    // With no colour queued, the chooser counts as cancelled and the swatch keeps its colour.
    services.color.reset();
    emit Ctl<CColorSwatch>(d, C::IDC_COLOR)->clicked();
    EXPECT_EQ(SwatchCentre(d), QColor(200, 30, 40));
    EXPECT_EQ(SnapshotOptions().m_crCanvas, RGB(10, 120, 230)); // nothing before OK
}

TEST(ColorSwatchTest, EveryPixelHasTheColour)
{
    const QImage swatch = CreateColorSwatch(7, 5, RGB(0x12, 0x34, 0x56));
    ASSERT_EQ(swatch.size(), QSize(7, 5));
    // Only the low 24 bits are compared, so the alpha byte does not matter. 0x123456 is the three
    // channels in red, green, blue order.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(swatch.pixel(x, y) & 0xFFFFFFu, 0x123456u) << x << "," << y;
    // A zero width gives a null image.
    EXPECT_TRUE(CreateColorSwatch(0, 5, 0).isNull());
}

} // namespace

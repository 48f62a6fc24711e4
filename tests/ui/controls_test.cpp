/*
 * Checks the control helpers the dialogs are built with. It covers creating a control from
 * template coordinates with its id and the dialog font, and finding it again by id and type. It
 * also covers turning ids into object names and back, and setting a caption with its mnemonic
 * while the accessible name gets the text without it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "ui/framework/controls.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ControlsTest, CreatedControlsCarryIdFontAndTemplateGeometry)
{
    QDialog dialog;
    // DialogUnits turns template units into pixels from the dialog font, so the expected geometry
    // is computed with the same converter.
    const DialogUnits du(DialogFont());
    // The numbers after the units are x, y, width and height in template units.
    auto* button = CreateControl<QPushButton>(&dialog, 1003, du, 7, 59, 73, 14);
    auto* label = CreateControl<QLabel>(&dialog, 1026, du, 7, 7, 230, 8);
    // The id is kept as the decimal object name.
    EXPECT_EQ(button->objectName(), u"1003"_s);
    EXPECT_EQ(button->font(), DialogFont());
    EXPECT_EQ(button->geometry(), du.Rect(7, 59, 73, 14));
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 1003), button);
    EXPECT_EQ(FindControl<QLabel>(&dialog, 1026), label);
    // A control of the wrong type is not returned, even when the id matches.
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 1026), nullptr); // wrong type
    EXPECT_EQ(FindControl(&dialog, 9999), nullptr);
    // A label shows markup as plain text: paths and language texts are never markup.
    label->setText(u"<b>x</b>"_s);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // Only direct children count.
    QGroupBox* group = CreateControl<QGroupBox>(&dialog, 1045, du, 0, 0, 10, 10);
    // Nested inside the group, not the dialog.
    CreateControl<QCheckBox>(group, 1119, du, 0, 0, 10, 10);
    EXPECT_EQ(FindControl(&dialog, 1119), nullptr);
}

TEST(ControlsTest, IdsAreDecimalObjectNames)
{
    // Only a plain decimal string counts. "0" is a valid id, but leading zeros, signs, spaces and
    // trailing letters give -1, so each id has exactly one spelling.
    const struct {
        const char* name;
        int id;
    } cases[] = {{"1003", 1003}, {"1", 1},   {"0", 0},   {"", -1},   {"05", -1},
                 {"+5", -1},     {" 5", -1}, {"-1", -1}, {"ok", -1}, {"1003a", -1}};
    for (const auto& c : cases) {
        QWidget w;
        w.setObjectName(QString::fromLatin1(c.name));
        EXPECT_EQ(ControlId(&w), c.id) << c.name;
    }
    // A null widget also gives -1.
    EXPECT_EQ(ControlId(nullptr), -1);
}

TEST(ControlsTest, CaptionAndAccessibleNameTogether)
{
    // A single & before a letter is dropped, a doubled && becomes one &, and a lone trailing & is
    // dropped.
    EXPECT_EQ(StripMnemonic(u"&Start"_s), u"Start"_s);
    EXPECT_EQ(StripMnemonic(u"Save && &Exit"_s), u"Save & Exit"_s);
    EXPECT_EQ(StripMnemonic(u"End&"_s), u"End"_s);
    // Pairs are taken from the left, so four ampersands leave two.
    EXPECT_EQ(StripMnemonic(u"&&&&"_s), u"&&"_s);

    QDialog dialog;
    auto* button = new QPushButton(&dialog);
    auto* box = new QCheckBox(&dialog);
    auto* group = new QGroupBox(&dialog);
    auto* label = new QLabel(&dialog);
    // The caption keeps the mnemonic marker; only the accessible name is stripped.
    SetControlText(button, u"&Start"_s);
    SetControlText(box, u"Keep &aspect ratio"_s);
    SetControlText(group, u"&Resize"_s);
    SetControlText(label, u"Tom & Jerry.jpg"_s); // no buddy: the label shows '&' as it is
    EXPECT_EQ(button->text(), u"&Start"_s);
    EXPECT_EQ(button->accessibleName(), u"Start"_s);
    EXPECT_EQ(box->text(), u"Keep &aspect ratio"_s);
    EXPECT_EQ(box->accessibleName(), u"Keep aspect ratio"_s);
    EXPECT_EQ(group->title(), u"&Resize"_s);
    EXPECT_EQ(group->accessibleName(), u"Resize"_s);
    // A label's text and its name both keep the &, because its text is shown as written.
    EXPECT_EQ(label->text(), u"Tom & Jerry.jpg"_s);
    EXPECT_EQ(label->accessibleName(), u"Tom & Jerry.jpg"_s);
}

} // namespace

/*
 * Checks the data exchange between dialog controls and member variables. The parse functions turn
 * text into unsigned, signed or double values and give an empty optional when they refuse it. A
 * DataExchange made with a direction is fed one control and member at a time. When reading, it
 * stops at the first failure, shows one warning and focuses the field. When writing, it fills the
 * controls without checks. ExchangeGuard marks a dialog as inside an exchange while it lasts.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "ui/framework/data_exchange.h"
#include "ui/scripted_services.h"

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(NumberParsingTest, ReadsAsTheClassLibraryDoes)
{
    // Whitespace around the number and leading zeros are allowed. Unsigned refuses any sign, while
    // signed accepts + and -. Each type refuses values outside its range: 4294967296 is too big
    // for unsigned and 2147483648 too big for signed, yet both still read as double. Hex,
    // full-width digits, a comma decimal, inf, nan and the overflowing 1e999 are refused by all
    // three.
    const struct {
        const char* text;
        std::optional<uint32_t> u;
        std::optional<int32_t> i;
        std::optional<double> d;
    } cases[] = {
        {"123", 123, 123, 123},
        {" \t42 \t", 42, 42, 42},
        {"007", 7, 7, 7},
        {"", {}, {}, {}},
        {"   ", {}, {}, {}},
        {"-1", {}, -1, -1},
        {"+5", {}, 5, 5},
        {"- 5", {}, {}, {}},
        {"-", {}, {}, {}},
        {"4294967295", 4294967295u, {}, 4294967295.0},
        {"4294967296", {}, {}, 4294967296.0},
        {"99999999999999999999999", {}, {}, 1e23},
        {"2147483647", 2147483647u, 2147483647, 2147483647.0},
        {"-2147483648", {}, -2147483647 - 1, -2147483648.0},
        {"2147483648", 2147483648u, {}, 2147483648.0},
        {"12a", {}, {}, {}},
        {"1 2", {}, {}, {}},
        {"0x10", {}, {}, {}},
        {"\xef\xbc\x91\xef\xbc\x92", {}, {}, {}}, // full-width "12"
        {"1.5", {}, {}, 1.5},
        {" -2.5e3 ", {}, {}, -2500},
        {".5", {}, {}, 0.5},
        {"5.", {}, {}, 5},
        {".", {}, {}, {}},
        {"1e", {}, {}, {}},
        {"1e+2", {}, {}, 100},
        {"1,5", {}, {}, {}},
        {"inf", {}, {}, {}},
        {"nan", {}, {}, {}},
        {"1e999", {}, {}, {}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(ParseUnsigned(text), c.u) << "unsigned " << c.text;
        EXPECT_EQ(ParseSigned(text), c.i) << "signed " << c.text;
        EXPECT_EQ(ParseDouble(text), c.d) << "double " << c.text;
    }
}

// A dialog with the main dialog's kind of exchange: a box, two size edits (unsigned, 0 to
// 10000), a signed edit, a double edit (0.5 to 2.5) and a box at the end.
class ExchangeDialog : public QDialog {
public:
    ExchangeDialog()
    {
        first = new QCheckBox(this);
        width = new QLineEdit(this);
        height = new QLineEdit(this);
        offset = new QLineEdit(this);
        zoom = new QLineEdit(this);
        last = new QCheckBox(this);
    }

    // true reads controls into members, and false writes members into controls. Each edit gets
    // Number and then Range, so text that does not parse gets the type's message, while a parsed
    // number out of range gets the range message. Once a step fails, ok() is false and later steps
    // leave their members alone.
    bool Exchange(bool save)
    {
        DataExchange dx(this, save);
        dx.Check(first, m_first);
        dx.Number(width, m_width);
        dx.Range(width, m_width, 0u, 10000u);
        dx.Number(height, m_height);
        dx.Range(height, m_height, 0u, 10000u);
        dx.Number(offset, m_offset);
        dx.Range(offset, m_offset, -5, 5);
        dx.Number(zoom, m_zoom);
        dx.Range(zoom, m_zoom, 0.5, 2.5);
        dx.Check(last, m_last);
        return dx.ok();
    }

    QCheckBox* first;
    QLineEdit* width;
    QLineEdit* height;
    QLineEdit* offset;
    QLineEdit* zoom;
    QCheckBox* last;
    // These defaults are what the test expects to remain in members the failed exchange never
    // reached.
    int32_t m_first = 0;
    uint32_t m_width = 1280;
    uint32_t m_height = 1024;
    int32_t m_offset = 0;
    double m_zoom = 1;
    int32_t m_last = 0;
};

TEST(DataExchangeTest, ReadingStopsAtTheFirstFailureWithItsMessageAndFocus)
{
    QApplication::setApplicationName(u"Kadrel"_s);
    // "-1" in the unsigned width fails the parse, not the range, so it gets "Enter a positive
    // integer." rather than the range message.
    const struct {
        const char *width, *height, *offset, *zoom;
        const char* message; // null: the exchange succeeds
        int failed;          // 1 width, 2 height, 3 offset, 4 zoom
        uint32_t wantWidth, wantHeight;
        int32_t wantOffset;
        double wantZoom;
    } cases[] = {
        {"640", "480", "-3", "1.5", nullptr, 0, 640, 480, -3, 1.5},
        {"", "480", "0", "1", "Enter a positive integer.", 1, 1280, 1024, 0, 1},
        {"abc", "480", "0", "1", "Enter a positive integer.", 1, 1280, 1024, 0, 1},
        {"-1", "480", "0", "1", "Enter a positive integer.", 1, 1280, 1024, 0, 1},
        // The number is taken into the member before its range fails.
        {"20000", "480", "0", "1", "Enter an integer between 0 and 10000.", 1, 20000, 1024, 0, 1},
        {"640", "", "0", "1", "Enter a positive integer.", 2, 640, 1024, 0, 1},
        {"640", "10001", "0", "1", "Enter an integer between 0 and 10000.", 2, 640, 10001, 0, 1},
        {"640", "480", "x", "1", "Enter an integer.", 3, 640, 480, 0, 1},
        {"640", "480", "-6", "1", "Enter an integer between -5 and 5.", 3, 640, 480, -6, 1},
        {"640", "480", "0", "one", "Enter a number.", 4, 640, 480, 0, 1},
        {"640", "480", "0", "3", "Enter a number between 0.5 and 2.5.", 4, 640, 480, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.width) + "/" + c.height + "/" + c.offset + "/" + c.zoom);
        ScriptedServices services;
        ExchangeDialog dialog;
        // Shown so focus changes can be observed.
        dialog.show();
        dialog.first->setChecked(true);
        dialog.last->setChecked(true);
        dialog.width->setText(QString::fromLatin1(c.width));
        dialog.height->setText(QString::fromLatin1(c.height));
        dialog.offset->setText(QString::fromLatin1(c.offset));
        dialog.zoom->setText(QString::fromLatin1(c.zoom));
        // Focus starts on the last box, so finding it on an edit afterwards shows the exchange
        // moved it there.
        dialog.last->setFocus();

        const bool ok = dialog.Exchange(true);

        EXPECT_EQ(ok, c.message == nullptr);
        EXPECT_EQ(dialog.m_first, 1); // read before any failure
        EXPECT_EQ(dialog.m_width, c.wantWidth);
        EXPECT_EQ(dialog.m_height, c.wantHeight);
        EXPECT_EQ(dialog.m_offset, c.wantOffset);
        EXPECT_EQ(dialog.m_zoom, c.wantZoom);
        if (!c.message) {
            EXPECT_TRUE(services.messages.empty());
            EXPECT_EQ(dialog.m_last, 1);
            continue;
        }
        EXPECT_EQ(dialog.m_last, 0); // after the failure: untouched
        ASSERT_EQ(services.messages.size(), 1u);
        const auto& m = services.messages[0];
        EXPECT_EQ(m.text, QString::fromLatin1(c.message));
        EXPECT_EQ(m.caption, u"Kadrel"_s);
        EXPECT_EQ(m.icon, QMessageBox::Warning);
        EXPECT_EQ(m.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QLineEdit* edits[] = {dialog.width, dialog.height, dialog.offset, dialog.zoom};
        // failed counts from 1, hence the minus one.
        QLineEdit* failed = edits[c.failed - 1];
        EXPECT_EQ(dialog.focusWidget(), failed);
        // The failed field's whole text is selected, ready to be typed over.
        EXPECT_EQ(failed->selectedText(), failed->text());
    }
}

TEST(DataExchangeTest, WritingFormatsMembersAndNeverValidates)
{
    ScriptedServices services;
    ExchangeDialog dialog;
    dialog.m_first = 1;
    dialog.m_width = 20000; // out of range: shown as it is, no message
    dialog.m_height = 0;
    dialog.m_offset = -7;
    dialog.m_zoom = 0.1;
    // 2 is written as the partly checked state, which reads back as 2 below.
    dialog.m_last = 2;
    EXPECT_TRUE(dialog.Exchange(false));
    EXPECT_TRUE(services.messages.empty());
    EXPECT_TRUE(dialog.first->isChecked());
    EXPECT_EQ(dialog.width->text(), u"20000"_s);
    EXPECT_EQ(dialog.height->text(), u"0"_s);
    EXPECT_EQ(dialog.offset->text(), u"-7"_s);
    EXPECT_EQ(dialog.zoom->text(), u"0.1"_s);
    EXPECT_EQ(dialog.last->checkState(), Qt::PartiallyChecked);

    // Doubles are written with up to 15 significant digits and in exponent form when large: 1e20
    // gives "1e+20", and 1/3 gives fifteen threes.
    dialog.m_zoom = 1e20;
    dialog.Exchange(false);
    EXPECT_EQ(dialog.zoom->text(), u"1e+20"_s);
    dialog.m_zoom = 1.0 / 3;
    dialog.Exchange(false);
    EXPECT_EQ(dialog.zoom->text(), u"0.333333333333333"_s);

    // A partly checked box reads back as 2.
    dialog.width->setText(u"640"_s);
    dialog.offset->setText(u"0"_s);
    dialog.zoom->setText(u"1"_s);
    // Cleared so that the 2 read back must come from the box, not from the old member.
    dialog.m_last = 0;
    // Height still shows "0" from the write, which is in range, so only width, offset and zoom
    // needed valid text.
    EXPECT_TRUE(dialog.Exchange(true));
    EXPECT_EQ(dialog.m_last, 2);
}

TEST(DataExchangeTest, ChangeHandlersSeeTheGuardOnlyDuringAnExchange)
{
    ExchangeDialog dialog;
    std::vector<bool> seen;
    // Each handler records whether the guard was active when its signal fired.
    QObject::connect(dialog.width, &QLineEdit::textChanged,
                     [&] { seen.push_back(ExchangeGuard::Active(&dialog)); });
    QObject::connect(dialog.first, &QCheckBox::toggled,
                     [&] { seen.push_back(ExchangeGuard::Active(&dialog)); });

    dialog.m_first = 1;
    dialog.m_width = 77;
    // Writing sets the edit and the box, which fires both handlers inside the exchange; the guard
    // is gone once it returns.
    dialog.Exchange(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, true}));
    EXPECT_FALSE(ExchangeGuard::Active(&dialog));

    seen.clear();
    dialog.width->setText(u"78"_s); // the user typing
    EXPECT_EQ(seen, std::vector<bool>{false});

    // Guards nest, and one dialog's guard is not another's.
    ExchangeDialog other;
    {
        ExchangeGuard outer(&dialog);
        {
            // Ending the inner guard must leave the dialog guarded while the outer one lives.
            ExchangeGuard inner(&dialog);
        }
        EXPECT_TRUE(ExchangeGuard::Active(&dialog));
        EXPECT_FALSE(ExchangeGuard::Active(&other));
    }
    EXPECT_FALSE(ExchangeGuard::Active(&dialog));
}

TEST(DataExchangeTest, ListsRadiosSlidersAndTexts)
{
    QDialog dialog;
    auto* combo = new QComboBox(&dialog);
    combo->addItems({u"JPEG"_s, u"PNG"_s, u"TIFF"_s});
    auto* editable = new QComboBox(&dialog);
    editable->setEditable(true);
    auto* a = new QRadioButton(&dialog);
    auto* b = new QRadioButton(&dialog);
    auto* c = new QRadioButton(&dialog);
    new QCheckBox(&dialog);                  // ends the group
    auto* after = new QRadioButton(&dialog); // not in it
    auto* slider = new QSlider(&dialog);
    slider->setRange(0, 100);
    auto* label = new QLabel(&dialog);
    // c starts checked, so writing the radio value visibly moves the choice.
    c->setChecked(true);

    // The radio value is a position within the group, counted from the given button, so 1 means b.
    int index = 1, radio = 1, value = 40;
    QString text = u"ready"_s, edited = u"tif"_s;
    {
        DataExchange dx(&dialog, false);
        dx.ComboIndex(combo, index);
        dx.Text(editable, edited);
        dx.Radio(a, radio);
        dx.Slider(slider, value);
        dx.Text(label, text);
    }
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(editable->currentText(), u"tif"_s);
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(a->isChecked() || c->isChecked());
    EXPECT_EQ(slider->value(), 40);
    EXPECT_EQ(label->text(), u"ready"_s);

    radio = -1; // clears the whole group
    {
        DataExchange dx(&dialog, false);
        dx.Radio(a, radio);
    }
    EXPECT_FALSE(a->isChecked() || b->isChecked() || c->isChecked());

    combo->setCurrentIndex(2);
    editable->setEditText(u"jpg"_s);
    // Reading reports c as 2, its position counted from a.
    c->setChecked(true);
    slider->setValue(75);
    {
        DataExchange dx(&dialog, true);
        dx.ComboIndex(combo, index);
        dx.Text(editable, edited);
        dx.Radio(a, radio);
        dx.Slider(slider, value);
    }
    EXPECT_EQ(index, 2);
    EXPECT_EQ(edited, u"jpg"_s);
    EXPECT_EQ(radio, 2);
    EXPECT_EQ(value, 75);

    after->setChecked(true); // clears a, b and c: no button of the group is checked
    {
        DataExchange dx(&dialog, true);
        dx.Radio(a, radio);
    }
    // With nothing in the group checked, reading gives -1, the same value that clears the group
    // when written.
    EXPECT_EQ(radio, -1);
}

} // namespace

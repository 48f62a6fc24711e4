/*
 * Drives the two-page watermark sheet (text and logo) against the global options record. The sheet
 * edits its own copies, m_text and m_logo, and its previews at once, and only button 1 (OK) copies
 * them into theOptions; button 2 cancels. ScriptedServices gives the answers of the file, font and
 * colour choosers and collects the messages shown, so each test sets its answers before clicking.
 * The fixture starts from default watermark blocks with the canvas off, and OptionsTest restores
 * the record afterwards. Further tests cover keyboard input, a batch run going on while the sheet
 * is open, the main window's button, and whether every caption fits in each shipped language.
 */
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "core/options_record.h"
#include "engine/batch_run.h"
#include "engine/batch_test_host.h"
#include "engine/image_operations.h"
#include "engine/kit/ximage.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/canvas_dlg.h"
#include "ui/dialogs/color_swatch.h"
#include "ui/dialogs/watermark_dlg.h"
#include "ui/framework/controls.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/dib_static.h"

namespace {

using P = CWatermarkPage;

int CountPixels(const QImage& image, const std::function<bool(QColor)>& match)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool Dark(QColor c)
{
    // Text is drawn on white pictures, so only text pixels fall below these thresholds.
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

bool Red(QColor c)
{
    return c.red() > 150 && c.green() < 120 && c.blue() < 120;
}

int PreviewPixels(CDIBStatic& preview, bool (*match)(QColor))
{
    // The pixels are counted only once the latest load has come; counting earlier would see the
    // previous image.
    EXPECT_TRUE(PreviewLoaded(preview));
    // Inside the control's frame.
    return CountPixels(preview.grab().toImage().copy(preview.rect().adjusted(2, 2, -2, -2)), match);
}

void Type(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        // The key code is 0, so only the character text reaches the widget; sendEvent delivers it
        // at once, before the next character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(w, &press);
}

class WatermarkDlgTest : public OptionsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The base SetUp snapshots the record first, so the resets below are undone in TearDown.
        OptionsTest::SetUp();
        // The lock is taken because theOptions is shared with batch threads; every write to it in
        // these tests holds it.
        std::lock_guard lock(OptionsLock());
        // Both blocks go back to their defaults, so a test sees the same starting values whatever
        // ran before it.
        theOptions.m_TextWatermark = OptionsRecord().m_TextWatermark;
        theOptions.m_ImageWatermark = OptionsRecord().m_ImageWatermark;
        theOptions.m_bUseCanvas = false;
    }

    QString Picture(const QString& name, int w, int h, QColor color)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(color);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }
    QString WhitePreview() { return Picture(QStringLiteral("white.png"), 400, 300, Qt::white); }

    // T defaults to QWidget for checks that only need visibility, enabled state, tooltip or
    // accessible name.
    template <class T = QWidget> static T* Ctl(const P& page, int id)
    {
        return FindControl<T>(&page, id);
    }
    static QPushButton* Button(const CWatermarkDlg& sheet, int id)
    {
        return FindControl<QPushButton>(&sheet, id);
    }

    QTemporaryDir dir;
    ScriptedServices services;
};

TEST_F(WatermarkDlgTest, PagesOpenWithTheirBlocksValues)
{
    {
        std::lock_guard lock(OptionsLock());
        WatermarkSettings& t = theOptions.m_TextWatermark;
        SetFixedText(t.m_szText, u"Hello");
        t.m_nPosition = 2;
        t.m_nOffsetX = 5;
        t.m_nOffsetY = -7;
        t.m_nTransparency = 40;
        t.m_bUseBack = true;
        t.m_crBack = RGB(0, 128, 0);
        t.m_nTextAlign = 2;
    }
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
    EXPECT_EQ(sheet.Tabs().tabText(0), QStringLiteral("Text Watermark"));
    EXPECT_EQ(sheet.Tabs().tabText(1), QStringLiteral("Logo Image"));
    sheet.show();
    const P& page = sheet.TextPage();
    ASSERT_TRUE(page.IsInitialized());
    // A page is set up when its tab is first shown, so the logo page stays uninitialized until
    // index 1 is selected.
    EXPECT_FALSE(sheet.LogoPage().IsInitialized()); // until its tab is shown
    EXPECT_EQ(Ctl<QPlainTextEdit>(page, P::IDC_EDIT_TEXT)->toPlainText(), QStringLiteral("Hello"));
    // The stored alignment is not shown in the box.
    EXPECT_EQ(
        Ctl<QPlainTextEdit>(page, P::IDC_EDIT_TEXT)->document()->defaultTextOption().alignment() &
            Qt::AlignHorizontal_Mask,
        Qt::AlignLeft);
    EXPECT_EQ(Ctl<QComboBox>(page, P::IDC_COMBO_POSITION)->currentText(),
              QStringLiteral("Top Right"));
    EXPECT_EQ(Ctl<QLineEdit>(page, P::IDC_EDIT_X)->text(), QStringLiteral("5"));
    EXPECT_EQ(Ctl<QLineEdit>(page, P::IDC_EDIT_Y)->text(), QStringLiteral("-7"));
    EXPECT_EQ(Ctl<QSlider>(page, P::IDC_SLIDER_TRANSPARENCY)->value(), 40);
    EXPECT_EQ(Ctl<QLineEdit>(page, P::IDC_EDIT_TRANSPARENCY)->text(), QStringLiteral("40"));
    EXPECT_TRUE(Ctl<QCheckBox>(page, P::IDC_CHECK_BGCOLOR)->isChecked());
    EXPECT_TRUE(Ctl(page, P::IDC_COLOR)->isVisible());
    EXPECT_EQ(Ctl<CColorSwatch>(page, P::IDC_COLOR)->Swatch().pixelColor(50, 50),
              QColor(0, 128, 0));
    EXPECT_EQ(Ctl<QLabel>(page, P::IDC_STATIC_FONT)->text(), QStringLiteral("Arial, 14"));
    EXPECT_TRUE(Ctl(page, P::IDC_CLEAR)->isEnabled());
    EXPECT_EQ(Ctl(page, P::IDC_CLEAR)->accessibleName(), QStringLiteral("Clear Watermark"));
    EXPECT_FALSE(Ctl(page, P::IDC_CHOOSE_IMAGE)->isVisible());

    sheet.Tabs().setCurrentIndex(1);
    const P& logo = sheet.LogoPage();
    ASSERT_TRUE(logo.IsInitialized());
    EXPECT_EQ(Ctl<QComboBox>(logo, P::IDC_COMBO_POSITION)->currentText(),
              QStringLiteral("Bottom Right"));
    EXPECT_EQ(Ctl<QLineEdit>(logo, P::IDC_EDIT_TRANSPARENCY)->text(), QStringLiteral("20"));
    EXPECT_TRUE(Ctl(logo, P::IDC_CHOOSE_IMAGE)->isVisible());
    EXPECT_FALSE(Ctl(logo, P::IDC_EDIT_TEXT)->isVisible());
    EXPECT_FALSE(Ctl(logo, P::IDC_CLEAR)->isEnabled());
    // The logo's own preview shows the picture as it is, without the watermark operations applied.
    EXPECT_FALSE(logo.LogoPreview().m_bApplyOperations);
}

// Typed text shows on the preview at once; the record learns it only from OK.
TEST_F(WatermarkDlgTest, TextReachesThePreviewAtOnceAndTheRecordOnlyOnOk)
{
    const QString preview = WhitePreview();
    // Each round resets the block, so the Cancel round cannot see the OK round's text.
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        {
            std::lock_guard lock(OptionsLock());
            theOptions.m_TextWatermark = OptionsRecord().m_TextWatermark;
            theOptions.m_TextWatermark.m_nPosition = 0;
        }
        CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, preview);
        sheet.show();
        CDIBStatic& shown = sheet.TextPage().Preview();
        ASSERT_TRUE(PreviewLoaded(shown) && shown.HasDecodedImage());
        EXPECT_EQ(PreviewPixels(shown, Dark), 0);
        QPlainTextEdit* text = Ctl<QPlainTextEdit>(sheet.TextPage(), P::IDC_EDIT_TEXT);
        Type(text, QStringLiteral("WWWW"));
        EXPECT_GT(PreviewPixels(shown, Dark), 40);
        EXPECT_TRUE(Ctl(sheet.TextPage(), P::IDC_CLEAR)->isEnabled());
        // The preview already shows the text, but the record is still empty.
        EXPECT_EQ(FixedText(SnapshotOptions().m_TextWatermark.m_szText), QString());

        Button(sheet, ok ? 1 : 2)->click();
        EXPECT_EQ(FixedText(SnapshotOptions().m_TextWatermark.m_szText),
                  ok ? QStringLiteral("WWWW") : QString());
        // The position is 0 in both rounds; only the typed text is checked for being committed or
        // not.
        EXPECT_EQ(SnapshotOptions().m_TextWatermark.m_nPosition, 0);
    }
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(WatermarkDlgTest, ALogoReachesBothPreviewsAndTheRecordOnlyOnOk)
{
    const QString logo = Picture(QStringLiteral("logo.png"), 60, 60, Qt::red);
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, WhitePreview(), 1);
    sheet.show();
    P& page = sheet.LogoPage();
    ASSERT_TRUE(page.IsInitialized());
    EXPECT_EQ(PreviewPixels(page.Preview(), Red), 0);
    // A file whose extension names no format is not taken.
    services.files = {{dir.filePath(QStringLiteral("notes.txt"))}, {logo}};
    Ctl<QPushButton>(page, P::IDC_CHOOSE_IMAGE)->click();
    EXPECT_FALSE(Ctl(page, P::IDC_CLEAR)->isEnabled());
    EXPECT_EQ(FixedText(sheet.m_logo.m_szImagePath), QString());
    Ctl<QPushButton>(page, P::IDC_CHOOSE_IMAGE)->click();
    EXPECT_GT(PreviewPixels(page.Preview(), Red), 200);
    EXPECT_GT(PreviewPixels(page.LogoPreview(), Red), 200);
    EXPECT_TRUE(Ctl(page, P::IDC_CLEAR)->isEnabled());
    // Both previews show the logo, but the record has no path until OK.
    EXPECT_EQ(FixedText(SnapshotOptions().m_ImageWatermark.m_szImagePath), QString());
    // The text page's preview shows the logo too: both previews show the whole copy.
    sheet.Tabs().setCurrentIndex(0);
    EXPECT_GT(PreviewPixels(sheet.TextPage().Preview(), Red), 200);

    Button(sheet, 1)->click();
    EXPECT_EQ(FixedText(SnapshotOptions().m_ImageWatermark.m_szImagePath), logo);
}

// Each page's preview shows the other page's latest edit when its tab comes back,
// though nothing was edited on it since.
TEST_F(WatermarkDlgTest, APageShownAgainPreviewsTheOtherPagesEdits)
{
    const QString logo = Picture(QStringLiteral("logo.png"), 60, 60, Qt::red);
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, WhitePreview());
    sheet.show();
    // Both tabs are shown once, so both pages are initialized before any edit.
    sheet.Tabs().setCurrentIndex(1);
    sheet.Tabs().setCurrentIndex(0);
    ASSERT_TRUE(sheet.TextPage().IsInitialized() && sheet.LogoPage().IsInitialized());
    EXPECT_EQ(PreviewPixels(sheet.TextPage().Preview(), Red), 0);

    sheet.Tabs().setCurrentIndex(1);
    services.files = {{logo}};
    Ctl<QPushButton>(sheet.LogoPage(), P::IDC_CHOOSE_IMAGE)->click();
    sheet.Tabs().setCurrentIndex(0);
    // The text page's preview gets the logo chosen on the other page, though nothing was edited on
    // the text page since.
    EXPECT_GT(PreviewPixels(sheet.TextPage().Preview(), Red), 200);

    EXPECT_EQ(PreviewPixels(sheet.LogoPage().Preview(), Dark), 0);
    Type(Ctl<QPlainTextEdit>(sheet.TextPage(), P::IDC_EDIT_TEXT), QStringLiteral("WWWW"));
    sheet.Tabs().setCurrentIndex(1);
    EXPECT_GT(PreviewPixels(sheet.LogoPage().Preview(), Dark), 40);
}

// Enter in the text box ends a line as CR LF in the block, the form the text
// is measured in, so a two-line text at the right edge reaches that edge.
TEST_F(WatermarkDlgTest, TextLinesAreStoredAsCrLfAndShownAsLines)
{
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
    sheet.show();
    QPlainTextEdit* box = Ctl<QPlainTextEdit>(sheet.TextPage(), P::IDC_EDIT_TEXT);
    Type(box, QStringLiteral("WWWW"));
    Key(box, Qt::Key_Return);
    Type(box, QStringLiteral("WW"));
    // Return in the box is stored as CR LF in the block.
    EXPECT_EQ(FixedText(sheet.m_text.m_szText), QStringLiteral("WWWW\r\nWW"));
    Button(sheet, 1)->click();
    const OptionsRecord committed = SnapshotOptions();
    EXPECT_EQ(FixedText(committed.m_TextWatermark.m_szText), QStringLiteral("WWWW\r\nWW"));

    CWatermarkDlg again(QStringLiteral("Watermarks"), nullptr, QString());
    again.show();
    EXPECT_EQ(Ctl<QPlainTextEdit>(again.TextPage(), P::IDC_EDIT_TEXT)->toPlainText(),
              QStringLiteral("WWWW\nWW"));
    EXPECT_EQ(FixedText(again.m_text.m_szText), QStringLiteral("WWWW\r\nWW"));

    OptionsRecord o = committed;
    // The committed record is drawn straight through ApplyImageOperations, without the dialog,
    // with the placement this test uses.
    o.m_TextWatermark.m_nPosition = 6;
    CxImage image;
    ASSERT_TRUE(image.Create(400, 300, 24));
    // A 24-bit image is 3 bytes per pixel, so 3 * 400 bytes of 255 make each row white.
    for (uint32_t y = 0; y < 300; ++y)
        std::fill_n(image.ScanLine(y), 3 * 400, uint8_t(255));
    ASSERT_TRUE(ApplyImageOperations(image, 1.0, 1.0, o));
    const QImage drawn = image.MakeQImage();
    int right = -1, bottom = -1;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (Dark(drawn.pixelColor(x, y))) {
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    // Dark pixels within 3 px of the right edge show that the line widths were measured on the CR
    // LF form; the bottom check shows that the second line was drawn too.
    EXPECT_GE(right, 400 - 3);
    EXPECT_GT(bottom, 300 - 20); // the second line is drawn near the bottom edge
}

// The logo is one file: the chooser asks for a single one.
TEST_F(WatermarkDlgTest, TheLogoChooserAsksForOneFile)
{
    const QString logo = Picture(QStringLiteral("logo.png"), 60, 60, Qt::red);
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString(), 1);
    sheet.show();
    services.files = {{logo}};
    Ctl<QPushButton>(sheet.LogoPage(), P::IDC_CHOOSE_IMAGE)->click();
    // The multi-file chooser is not used: its filter list stays empty, and the single-file chooser
    // was asked once.
    EXPECT_TRUE(services.filters.empty());
    ASSERT_EQ(services.singleFileFilters.size(), 1u);
    EXPECT_TRUE(services.singleFileFilters[0].startsWith(QStringLiteral("Common Graphic Files")));
    EXPECT_EQ(FixedText(sheet.m_logo.m_szImagePath), logo);
}

// Typed signs and letters are refused; the arrows still reach negative offsets,
// and digits typed after their sign are taken.
TEST_F(WatermarkDlgTest, OffsetBoxesTakeTypedDigitsOnly)
{
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
    sheet.show();
    for (int id : {P::IDC_EDIT_X, P::IDC_EDIT_Y}) {
        SCOPED_TRACE(id);
        QLineEdit* field = Ctl<QLineEdit>(sheet.TextPage(), id);
        field->selectAll();
        // Trace: '-', 'a' and '+' are refused and the digits remain, giving "12".
        Type(field, QStringLiteral("-1a2+"));
        EXPECT_EQ(field->text(), QStringLiteral("12"));
        field->setText(QStringLiteral("0"));
        // The Down arrow steps 0 to -1, which typing alone cannot reach.
        Key(field, Qt::Key_Down);
        EXPECT_EQ(field->text(), QStringLiteral("-1"));
        field->end(false);
        // With the cursor after the sign, the typed digit is taken, giving -15.
        Type(field, QStringLiteral("5"));
        EXPECT_EQ(field->text(), QStringLiteral("-15"));
    }
    // Each field writes its value into the sheet's block as it changes.
    EXPECT_EQ(sheet.m_text.m_nOffsetX, -15);
    EXPECT_EQ(sheet.m_text.m_nOffsetY, -15);
}

// The alignment buttons' tooltips, and so their accessible names, follow the language.
TEST_F(WatermarkDlgTest, AlignmentTooltipsFollowTheLanguage)
{
    const struct {
        const char* language;
        QString left, center, right;
    } cases[] = {
        {"en", QStringLiteral("Align left"), QStringLiteral("Center"),
         QStringLiteral("Align right")},
        {"de", QStringLiteral("Linksbündig"), QStringLiteral("Zentriert"),
         QStringLiteral("Rechtsbündig")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The language manager is global, so the built-in texts are loaded again at the end for
        // the tests that follow.
        LoadShippedLanguage(QString::fromLatin1(c.language));
        CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
        sheet.show();
        for (auto [id, text] : {std::pair{int(P::IDC_ALIGN_LEFT), c.left},
                                std::pair{int(P::IDC_ALIGN_CENTER), c.center},
                                std::pair{int(P::IDC_ALIGN_RIGHT), c.right}}) {
            EXPECT_EQ(Ctl(sheet.TextPage(), id)->toolTip(), text) << id;
            EXPECT_EQ(Ctl(sheet.TextPage(), id)->accessibleName(), text) << id;
        }
    }
    LoadBuiltinTexts();
}

TEST_F(WatermarkDlgTest, ClearDropsTheLogoFromThePagePreviewButNotFromTheLogoPreview)
{
    const QString logo = Picture(QStringLiteral("logo.png"), 60, 60, Qt::red);
    {
        std::lock_guard lock(OptionsLock());
        SetFixedText(theOptions.m_ImageWatermark.m_szImagePath, logo);
    }
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, WhitePreview(), 1);
    sheet.show();
    P& page = sheet.LogoPage();
    EXPECT_GT(PreviewPixels(page.Preview(), Red), 200);
    // Clearing empties the path in the page's copy; the logo preview still shows the last picture.
    Ctl<QPushButton>(page, P::IDC_CLEAR)->click();
    EXPECT_EQ(PreviewPixels(page.Preview(), Red), 0);
    EXPECT_GT(PreviewPixels(page.LogoPreview(), Red), 200);
    EXPECT_FALSE(Ctl(page, P::IDC_CLEAR)->isEnabled());
    // Cancel leaves the record's path as it was before the sheet opened.
    Button(sheet, 2)->click();
    EXPECT_EQ(FixedText(SnapshotOptions().m_ImageWatermark.m_szImagePath), logo);
}

TEST_F(WatermarkDlgTest, TheTextBoxTakes1000CharactersAndTheBlock999)
{
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
    sheet.show();
    QPlainTextEdit* text = Ctl<QPlainTextEdit>(sheet.TextPage(), P::IDC_EDIT_TEXT);
    // 1001 characters are offered: the box keeps 1000 and the block keeps 999.
    text->setPlainText(QString(1001, u'a'));
    EXPECT_EQ(text->toPlainText().size(), 1000);
    EXPECT_EQ(FixedText(sheet.m_text.m_szText).size(), 999);
    Button(sheet, 1)->click();
    EXPECT_EQ(FixedText(SnapshotOptions().m_TextWatermark.m_szText).size(), 999);
}

// An emptied number field shows nothing while typed; OK reports it, focuses it,
// and commits nothing. A failing page that is not shown is brought forward.
TEST_F(WatermarkDlgTest, NumberFieldsAreCheckedAtOkNotPerKeystroke)
{
    struct Case {
        int page;
        int field;
    };
    // The sheet opens on the logo tab and then switches to the text tab, so in the second case the
    // failing field is on a page that is not shown.
    for (const Case& c : {Case{0, P::IDC_EDIT_X}, Case{1, P::IDC_EDIT_Y}}) {
        SCOPED_TRACE(c.field);
        services.messages.clear();
        CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString(), 1);
        sheet.show();
        sheet.Tabs().setCurrentIndex(0);
        P& page = c.page == 0 ? sheet.TextPage() : sheet.LogoPage();
        QLineEdit* field = Ctl<QLineEdit>(page, c.field);
        field->setText(QStringLiteral("12"));
        EXPECT_EQ(c.field == P::IDC_EDIT_X ? page.m_pSettings->m_nOffsetX
                                           : page.m_pSettings->m_nOffsetY,
                  12);
        // Two backspaces from "12": after the first, "1" is still read into the block; after the
        // second the field is empty and the block keeps 1, with no message yet.
        Key(field, Qt::Key_Backspace);
        Key(field, Qt::Key_Backspace);
        EXPECT_EQ(field->text(), QString());
        EXPECT_TRUE(services.messages.empty());
        // The block keeps the last number it could read.
        EXPECT_EQ(c.field == P::IDC_EDIT_X ? page.m_pSettings->m_nOffsetX
                                           : page.m_pSettings->m_nOffsetY,
                  1);
        // A text edit gives OK something to commit, so the empty text in the record below shows
        // that nothing was committed.
        Type(Ctl<QPlainTextEdit>(sheet.TextPage(), P::IDC_EDIT_TEXT), QStringLiteral("x"));

        Button(sheet, 1)->click();
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].text, QStringLiteral("Enter an integer."));
        // The failing page is brought forward and its field gets the focus, and the sheet stays
        // open.
        EXPECT_EQ(sheet.Tabs().currentWidget(), &page);
        EXPECT_EQ(page.focusWidget(), field);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(FixedText(SnapshotOptions().m_TextWatermark.m_szText), QString());
        EXPECT_EQ(SnapshotOptions().m_TextWatermark.m_nOffsetX, 0);
    }
}

// The keyboard moves the slider and its value at once, as a drag does when let go.
TEST_F(WatermarkDlgTest, TheTransparencySliderAppliesKeyboardMoves)
{
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
    sheet.show();
    QSlider* slider = Ctl<QSlider>(sheet.TextPage(), P::IDC_SLIDER_TRANSPARENCY);
    // One Right step moves the value from the default 70 to 71 in the block and in the edit at
    // once, while the record keeps 70 until OK.
    Key(slider, Qt::Key_Right);
    EXPECT_EQ(sheet.m_text.m_nTransparency, 71);
    EXPECT_EQ(Ctl<QLineEdit>(sheet.TextPage(), P::IDC_EDIT_TRANSPARENCY)->text(),
              QStringLiteral("71"));
    EXPECT_EQ(SnapshotOptions().m_TextWatermark.m_nTransparency, 70);
    Button(sheet, 1)->click();
    EXPECT_EQ(SnapshotOptions().m_TextWatermark.m_nTransparency, 71);
}

TEST_F(WatermarkDlgTest, TheFontChooserSetsTheFontItsSizeAndThenTheTextColour)
{
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
    sheet.show();
    P& page = sheet.TextPage();
    // With no font set, the font chooser is cancelled: the block stays equal to the record and no
    // colour is asked for.
    services.font.reset();
    Ctl<QPushButton>(page, P::IDC_BUTTON_FONT)->click();
    EXPECT_EQ(sheet.m_text, SnapshotOptions().m_TextWatermark); // cancelled: nothing

    QFont chosen(QStringLiteral("Liberation Serif"));
    chosen.setPointSizeF(20.5);
    chosen.setWeight(QFont::Bold);
    chosen.setItalic(true);
    services.font = chosen;
    services.color = QColor(255, 0, 0);
    Ctl<QPushButton>(page, P::IDC_BUTTON_FONT)->click();
    const WatermarkSettings& t = sheet.m_text;
    // Trace: 20.5 pt * 96 / 72 = 27.33, stored as a negative height of -27; the point size is kept
    // as 20, and the label shows it.
    EXPECT_EQ(t.m_lfFont.lfHeight, -27); // 20.5 pt at 96 dpi
    EXPECT_EQ(t.m_lfFont.lfWeight, 700);
    EXPECT_EQ(t.m_lfFont.lfItalic, 1);
    EXPECT_EQ(FixedText(t.m_lfFont.lfFaceName), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(t.m_nFontSize, 20);
    // The colour chooser is asked after the font, and its answer becomes the text colour.
    EXPECT_EQ(t.m_crText, RGB(255, 0, 0));
    EXPECT_EQ(Ctl<QLabel>(page, P::IDC_STATIC_FONT)->text(),
              QStringLiteral("Liberation Serif, 20"));
    // The record keeps the font height from before the sheet opened until OK.
    EXPECT_EQ(SnapshotOptions().m_TextWatermark.m_lfFont.lfHeight, -19);
}

TEST_F(WatermarkDlgTest, TheBackgroundBoxShowsItsSwatchAndItsColour)
{
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
    sheet.show();
    P& page = sheet.TextPage();
    EXPECT_FALSE(Ctl(page, P::IDC_COLOR)->isVisible());
    Ctl<QCheckBox>(page, P::IDC_CHECK_BGCOLOR)->click();
    EXPECT_TRUE(Ctl(page, P::IDC_COLOR)->isVisible());
    EXPECT_TRUE(sheet.m_text.m_bUseBack);
    services.color = QColor(0, 0, 255);
    // The swatch's clicked signal opens the colour chooser, whose answer fills the swatch and the
    // block.
    emit Ctl<CColorSwatch>(page, P::IDC_COLOR)->clicked();
    EXPECT_EQ(sheet.m_text.m_crBack, RGB(0, 0, 255));
    EXPECT_EQ(Ctl<CColorSwatch>(page, P::IDC_COLOR)->Swatch().pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_FALSE(SnapshotOptions().m_TextWatermark.m_bUseBack);
}

// A run going on while the sheet is open converts with what was committed: the
// file converted before OK has no watermark, the one after OK has it.
TEST_F(WatermarkDlgTest, ARunInProgressConvertsWithCommittedValuesOnly)
{
    // Default options for the batch run's other settings; the watermark is placed at position 0 so
    // the text falls inside the 160 x 80 pictures.
    ScopedDefaultOptions defaults;
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_TextWatermark.m_nPosition = 0;
    }
    BatchTestHost host;
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    host.destination = out;
    host.format = QStringLiteral("PNG (*.png) Portable Network Graphics");
    host.addPath(Picture(QStringLiteral("a.png"), 160, 80, Qt::white));
    host.addPath(Picture(QStringLiteral("b.png"), 160, 80, Qt::white));
    std::mutex m;
    std::condition_variable cv;
    bool committed = false;
    // The worker blocks at the start of group 1 until OK has been clicked, so the second file
    // cannot be converted before the commit.
    host.onGroupStarted = [&](int group) {
        if (group != 1)
            return;
        std::unique_lock l(m);
        cv.wait(l, [&] { return committed; });
    };

    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
    sheet.show();
    Type(Ctl<QPlainTextEdit>(sheet.TextPage(), P::IDC_EDIT_TEXT), QStringLiteral("WWWW"));
    BatchRun::Settings settings;
    settings.workersPerGroup = 1;
    settings.stopPause = std::chrono::milliseconds(10);
    BatchRun run(host, settings);
    ASSERT_EQ(run.OnStart(), StartOutcome::Started);
    const QString a = out + QStringLiteral("/a.png"), b = out + QStringLiteral("/b.png");
    // The result is kept and asserted only after the gate has been opened; an ASSERT here would
    // leave the worker blocked and run.Wait waiting forever.
    const bool firstDone = WaitUntil([&] { return QFile::exists(a); });
    Button(sheet, 1)->click();
    {
        std::lock_guard l(m);
        committed = true;
    }
    cv.notify_all();
    run.Wait();
    ASSERT_TRUE(firstDone);
    // a.png was converted with the record as it was before OK, so it has no dark pixels; b.png,
    // converted after OK, has the text.
    EXPECT_EQ(CountPixels(QImage(a), Dark), 0);
    EXPECT_GT(CountPixels(QImage(b), Dark), 40);
}

// The main window's button: the sheet previews the window's file; OK commits
// and the window's preview shows it; Cancel leaves the record as it was.
TEST_F(WatermarkDlgTest, TheMainWindowsButtonCommitsOnOkOnly)
{
    const QString picture = WhitePreview();
    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_TextWatermark.m_nPosition = 0;
    }
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        CLumivexDlg main;
        main.show();
        main.OnDropFiles({picture});
        ASSERT_TRUE(WaitUntil([&] { return main.Preview().HasDecodedImage(); }));
        bool previewed = false;
        // OnWatermarks opens the sheet as a modal dialog and returns only when it closes, so the
        // typing and the click are queued to run inside its event loop.
        QTimer::singleShot(0, [ok, &previewed] {
            auto* sheet = qobject_cast<CWatermarkDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(sheet, nullptr);
            previewed = PreviewLoaded(sheet->TextPage().Preview()) &&
                        sheet->TextPage().Preview().HasDecodedImage();
            Type(FindControl<QPlainTextEdit>(&sheet->TextPage(), P::IDC_EDIT_TEXT),
                 QStringLiteral("Mine"));
            FindControl<QPushButton>(sheet, ok ? 1 : 2)->click();
        });
        main.OnWatermarks();
        EXPECT_TRUE(previewed);
        EXPECT_EQ(FixedText(SnapshotOptions().m_TextWatermark.m_szText),
                  ok ? QStringLiteral("Mine") : QString());
        if (ok)
            EXPECT_GT(PreviewPixels(main.Preview(), Dark), 10);
        else
            EXPECT_EQ(PreviewPixels(main.Preview(), Dark), 0);
    }
}

// Every caption fits its control in each shipped language, and every control
// has a name for screen readers.
void ExpectCaptionsFit(QWidget* root)
{
    // Only visible controls with a positive id are checked: each needs an accessible name, and its
    // caption must fit the width left after the style's decorations.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const int id = ControlId(w);
        if (id <= 0 || !w->isVisibleTo(root))
            continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << id;
        QString text;
        int room = w->width();
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // A combo box is measured against its edit field, since every entry must fit the
            // closed box.
            room =
                w->style()
                    ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w)
                    .width();
            for (int i = 0; i < combo->count(); ++i) // every entry shows in the closed box
                EXPECT_LE(w->fontMetrics().horizontalAdvance(combo->itemText(i)), room)
                    << id << " \"" << combo->itemText(i).toStdString() << "\"";
            continue;
        }
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            text = StripMnemonic(box->text());
            // A check box's text gets the width minus its indicator and the spacing after it.
            room -= w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                    w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = StripMnemonic(b->text());
            // Push buttons get a fixed 8 px less and group box titles 16 px less; labels get their
            // full width.
            room -= 8;
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            room -= 16;
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        }
        if (text.isEmpty())
            continue;
        EXPECT_LE(w->fontMetrics().horizontalAdvance(text), room)
            << id << " \"" << text.toStdString() << "\"";
    }
}

TEST_F(WatermarkDlgTest, CaptionsFitAndNameTheirControlsInEveryLanguage)
{
    for (const char* language : {"en", "de", "ru"}) {
        SCOPED_TRACE(language);
        LoadShippedLanguage(QString::fromLatin1(language));
        {
            CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, QString());
            sheet.show();
            // The logo tab is shown so its page is initialized, and the background box is checked
            // so the swatch is visible and is measured too.
            sheet.Tabs().setCurrentIndex(1);
            Ctl<QCheckBox>(sheet.TextPage(), P::IDC_CHECK_BGCOLOR)->click();
            for (P* page : {&sheet.TextPage(), &sheet.LogoPage()})
                ExpectCaptionsFit(page);
            ExpectCaptionsFit(&sheet);
        }
        // The canvas dialog is checked in each language as well.
        CCanvasDlg canvas;
        canvas.show();
        ExpectCaptionsFit(&canvas);
    }
    LoadBuiltinTexts();
}

} // namespace

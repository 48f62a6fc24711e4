/*
 * Drives the options dialog against the shared options record. Each test sets the record under its
 * lock, opens the dialog over a real main window, works its controls and presses OK or Cancel. It
 * then checks the record, the stored Locale setting, the loaded language file and the main
 * window's labels. The fixture fills a temporary folder with two language files copied from the
 * sources and one written on the spot, and lists them by paths relative to the executable. Message
 * boxes go to scripted services, which record them instead of showing them, so a test can count
 * and read them.
 */
#include <gtest/gtest.h>
#include <memory>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>

#include "../core/locale_test_files.h"
#include "core/locale_manager.h"
#include "core/options_record.h"
#include "platform/executable_dir.h"
#include "support/settings_sandbox.h"
#include "tests/ui/modal_dialogs.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/options_dlg.h"
#include "ui/framework/icon_button.h"
#include "ui/main_window/lumivex_dlg.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using O = COptionsDlg;

// More than the 24 characters a language name was once cut to.
const QString kLongName = u"Klingon of the far northern valleys"_s;

// Reads the Locale key straight from the sandboxed settings file. SetUp deletes that file, so an
// invalid result means the dialog stored nothing.
QVariant StoredLocale()
{
    return QSettings(SandboxSettingsFile(), QSettings::IniFormat).value("Locale");
}

// Holds a temporary language folder, the language list handed to the dialog and a main window.
// SetUp fills these fields and TearDown drops the window.
class OptionsDialogTest : public OptionsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Removed before the base setup so that no Locale left by an earlier test can pass for one
        // this test stored.
        QFile::remove(SandboxSettingsFile());
        OptionsTest::SetUp();
        {
            // The record is shared, so it is written under its lock. English is the language the
            // tests below expect to find selected when they start.
            std::lock_guard lock(OptionsLock());
            SetFixedText(theOptions.m_szLanguage, u"English");
        }
        // The language files are copied from the source tree's res folder. A failed copy stops the
        // test before any dialog opens.
        const QString res = QStringLiteral(KADREL_SOURCE_DIR "/res/");
        ASSERT_TRUE(QFile::copy(res + u"de.lan"_s, dir.filePath(u"de.lan"_s)));
        ASSERT_TRUE(QFile::copy(res + u"en.lan"_s, dir.filePath(u"en.lan"_s)));
        // A third file whose name is longer than 24 characters, with an IDC_START text found in no
        // other file, so a test can tell that this file was loaded.
        ASSERT_TRUE(WriteLan(dir.path(), u"long"_s,
                             u"APP_LANGUAGE="_s + kLongName + u"\r\nIDC_START=Qapla'\r\n"_s));
        // Bases as the manager loads them: relative to the executable's folder.
        const auto base = [this](const char* name) {
            return QDir(ExecutableDir()).relativeFilePath(dir.filePath(QLatin1String(name)));
        };
        // The dialog lists these entries in this order: index 0 is Deutsch, 1 is English and 2 is
        // the long name. The tests below pick languages by these indexes.
        languages = {
            {base("de"), u"Deutsch"_s}, {base("en"), u"English"_s}, {base("long"), kLongName}};
        main = std::make_unique<CLumivexDlg>();
        // Recorded so tests can prove that opening, cancelling or a refused OK loaded no other
        // language file.
        languageBefore = LocaleManager::GetInstance()->GetCurrentFileName();
    }
    void TearDown() override
    {
        // The main window is destroyed before the base fixture's teardown runs.
        main.reset();
        OptionsTest::TearDown();
        // Texts are loaded again so a language picked by a test does not carry into the next test.
        LoadBuiltinTexts();
    }

    // Initializes and shows the dialog without a modal loop, so a test can drive the controls and
    // then read isVisible and result after OK or Cancel. The returned pointer destroys the dialog
    // at the end of the caller's scope.
    std::unique_ptr<O> Open()
    {
        auto d = std::make_unique<O>(*main, languages);
        d->OnInitDialog();
        d->show();
        return d;
    }
    // Finds a control by its id. The default QWidget type lets a test compare the control with the
    // focus widget.
    template <class T = QWidget> static T* Ctl(const O& d, int id)
    {
        return FindControl<T>(&d, id);
    }
    static void SetText(const O& d, int id, const QString& text)
    {
        Ctl<QLineEdit>(d, id)->setText(text);
    }
    static bool Checked(const O& d, int id) { return Ctl<QAbstractButton>(d, id)->isChecked(); }

    // Temporary folder for the language files; it is deleted together with the fixture.
    QTemporaryDir dir;
    LocaleManager::TextMap languages;
    std::unique_ptr<CLumivexDlg> main;
    QString languageBefore;
    // Catches the message boxes the dialog raises. Tests read its messages list and clear it
    // between rows.
    ScriptedServices services;
};

TEST_F(OptionsDialogTest, OpensWithTheRecordsValuesWithoutLoadingAnyLanguage)
{
    {
        std::lock_guard lock(OptionsLock());
        OptionsRecord& o = theOptions;
        // Each value differs from the control's default. OK stores the interpolation index plus
        // one, so code 7 must show list entry 6.
        o.m_nJpegQuality = 75;
        o.m_nDpiX = 300;
        o.m_nDpiY = 150;
        o.m_nInterpolation = 7;
        // This is a compression code, not a list index: the combo must show the entry that carries
        // it, here PackBits.
        o.m_nTiffCompression = 32773;
        SetFixedText(o.m_szLanguage, u"Deutsch");
    }
    const auto d = Open();
    EXPECT_EQ(d->windowTitle(), u"Options"_s);
    EXPECT_EQ(Ctl<QLineEdit>(*d, O::IDC_QUALITY)->text(), u"75"_s);
    EXPECT_EQ(Ctl<QSlider>(*d, O::IDC_QUALITY_SLIDER)->value(), 75);
    EXPECT_EQ(Ctl<QSlider>(*d, O::IDC_QUALITY_SLIDER)->minimum(), 1);
    EXPECT_EQ(Ctl<QSlider>(*d, O::IDC_QUALITY_SLIDER)->maximum(), 100);
    EXPECT_EQ(Ctl<QLineEdit>(*d, O::IDC_XDPI)->text(), u"300"_s);
    EXPECT_EQ(Ctl<QLineEdit>(*d, O::IDC_YDPI)->text(), u"150"_s);
    // The list has 18 entries, so with the plus-one mapping OK can store codes from 1 to 18.
    EXPECT_EQ(Ctl<QComboBox>(*d, O::IDC_INTERPOLATION)->count(), 18);
    EXPECT_EQ(Ctl<QComboBox>(*d, O::IDC_INTERPOLATION)->currentText(), u"Box"_s);
    EXPECT_EQ(Ctl<QComboBox>(*d, O::IDC_TIFF_COMPRESSION)->currentText(), u"PackBits"_s);
    EXPECT_EQ(Ctl<QComboBox>(*d, O::IDC_TIFF_COMPRESSION)->itemText(0), u"Auto (Default)"_s);
    auto* language = Ctl<QComboBox>(*d, O::IDC_LANGUAGE);
    // Three entries, one for each file in the fixture's list, in that list's order.
    ASSERT_EQ(language->count(), 3);
    EXPECT_EQ(language->itemText(2), kLongName);
    EXPECT_EQ(language->currentText(), u"Deutsch"_s);
    // Listing the names loaded no file: the texts in use are still the same.
    EXPECT_EQ(LocaleManager::GetInstance()->GetCurrentFileName(), languageBefore);
    // IDCANCEL still reads in English although the record now names Deutsch, because opening the
    // dialog loaded no file.
    EXPECT_EQ(LocaleManager::GetInstance()->GetString("IDCANCEL"), u"Cancel"_s);
}

TEST_F(OptionsDialogTest, OpensTheButtonsOfTheRecordsCodecOptions)
{
    // Each row gives the record's GIF, PNG and JPEG flag values and the buttons that must be
    // checked. Flags 0 check BASE alone, 9 BASE with Optimize, 16 PRO alone and 24 PRO with
    // Optimize. GIF 7 and PNG 5 match no button, so the first button of each group is shown.
    const struct {
        uint16_t gif, png, flags;
        int gifButton, pngButton, jpegButton;
        bool optimize;
    } cases[] = {
        {0, 0, 0, O::IDC_RADIO9, O::IDC_RADIO12, O::IDC_RADIO_BASE, false},
        {1, 1, 9, O::IDC_RADIO10, O::IDC_RADIO13, O::IDC_RADIO_BASE, true},
        {2, 0, 16, O::IDC_RADIO11, O::IDC_RADIO12, O::IDC_RADIO_PRO, false},
        {7, 5, 24, O::IDC_RADIO9, O::IDC_RADIO12, O::IDC_RADIO_PRO, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        {
            std::lock_guard lock(OptionsLock());
            theOptions.m_nGifOption = c.gif;
            theOptions.m_nPngOption = c.png;
            theOptions.m_nJpegFlags = c.flags;
        }
        // A fresh dialog is opened for each row, so each one reads the values just written.
        const auto d = Open();
        // Exactly the three expected radio buttons may be checked; any other checked one fails
        // with its id.
        for (int id : {O::IDC_RADIO9, O::IDC_RADIO10, O::IDC_RADIO11, O::IDC_RADIO12,
                       O::IDC_RADIO13, O::IDC_RADIO_BASE, O::IDC_RADIO_PRO})
            EXPECT_EQ(Checked(*d, id), id == c.gifButton || id == c.pngButton || id == c.jpegButton)
                << id;
        EXPECT_EQ(Checked(*d, O::IDC_OPTIMIZE), c.optimize);
    }
}

TEST_F(OptionsDialogTest, OkWritesTheControlsIntoTheRecordAndStoresTheLocale)
{
    // Each row sets every control and gives the record values OK must produce. The TIFF index maps
    // to a code rather than to itself: index 6 gives 8 and index 5 gives 32946. The JPEG flags
    // come from the button pair: PRO with Optimize gives 24, BASE alone gives 1.
    const struct {
        const char *quality, *dpiX, *dpiY;
        int interpolation, tiff, gifButton, pngButton, jpegButton;
        bool optimize;
        // expected
        uint16_t tiffCode, gif, png, flags;
    } cases[] = {
        {"55", "72", "96", 0, 0, O::IDC_RADIO9, O::IDC_RADIO12, O::IDC_RADIO_BASE, false, 0, 0, 0,
         1},
        {"100", "5000", "1", 17, 6, O::IDC_RADIO10, O::IDC_RADIO13, O::IDC_RADIO_PRO, true, 8, 1, 1,
         24},
        {" 1 ", "600", "600", 4, 5, O::IDC_RADIO11, O::IDC_RADIO12, O::IDC_RADIO_BASE, true, 32946,
         2, 0, 9},
        {"80", "300", "300", 1, 2, O::IDC_RADIO9, O::IDC_RADIO13, O::IDC_RADIO_PRO, false, 5, 0, 1,
         16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        // Removed per row so the Locale check sees only what this row's OK wrote.
        QFile::remove(SandboxSettingsFile());
        const auto d = Open();
        // The quality " 1 " carries spaces; the record must get 1, read from the trimmed text.
        SetText(*d, O::IDC_QUALITY, QString::fromLatin1(c.quality));
        SetText(*d, O::IDC_XDPI, QString::fromLatin1(c.dpiX));
        SetText(*d, O::IDC_YDPI, QString::fromLatin1(c.dpiY));
        // Stored as the index plus one: index 17 gives 18.
        Ctl<QComboBox>(*d, O::IDC_INTERPOLATION)->setCurrentIndex(c.interpolation);
        Ctl<QComboBox>(*d, O::IDC_TIFF_COMPRESSION)->setCurrentIndex(c.tiff);
        Click(d.get(), c.gifButton);
        Click(d.get(), c.pngButton);
        Click(d.get(), c.jpegButton);
        // Set directly, so rows that want Optimize off also uncheck it.
        Ctl<QAbstractButton>(*d, O::IDC_OPTIMIZE)->setChecked(c.optimize);

        Click(d.get(), O::IDOK_);

        // A valid form closes the dialog as accepted and raises no message.
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(services.messages.empty());
        const OptionsRecord o = SnapshotOptions();
        // The bounds pass: a quality of 100 and DPI values of 5000 and 1 reach the record as
        // typed.
        EXPECT_EQ(o.m_nJpegQuality, QString::fromLatin1(c.quality).trimmed().toUInt());
        EXPECT_EQ(o.m_nDpiX, QString::fromLatin1(c.dpiX).toUInt());
        EXPECT_EQ(o.m_nDpiY, QString::fromLatin1(c.dpiY).toUInt());
        EXPECT_EQ(o.m_nInterpolation, uint32_t(c.interpolation + 1));
        EXPECT_EQ(o.m_nTiffCompression, c.tiffCode);
        EXPECT_EQ(o.m_nGifOption, c.gif);
        EXPECT_EQ(o.m_nPngOption, c.png);
        EXPECT_EQ(o.m_nJpegFlags, c.flags);
        // Unchanged language, stored all the same.
        EXPECT_EQ(FixedText(o.m_szLanguage), u"English"_s);
        // The Locale is written even though the language was not changed.
        EXPECT_EQ(StoredLocale().toString(), u"English"_s);
    }
}

TEST_F(OptionsDialogTest, CancelWritesNothingAndChangesNoLanguage)
{
    // Taken before any edit so that the whole record can be compared after Cancel.
    const OptionsRecord before = SnapshotOptions();
    const QString title = main->windowTitle();
    const auto d = Open();
    SetText(*d, O::IDC_QUALITY, u"12"_s);
    SetText(*d, O::IDC_XDPI, u"720"_s);
    Ctl<QComboBox>(*d, O::IDC_INTERPOLATION)->setCurrentIndex(0);
    Ctl<QComboBox>(*d, O::IDC_TIFF_COMPRESSION)->setCurrentIndex(4);
    // Index 0 is Deutsch. Cancel must not load it, relabel the main window or store a Locale.
    Ctl<QComboBox>(*d, O::IDC_LANGUAGE)->setCurrentIndex(0);
    Click(d.get(), O::IDC_RADIO11);
    Click(d.get(), O::IDC_RADIO_PRO);

    Click(d.get(), O::IDCANCEL_);

    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(SnapshotOptions() == before);
    EXPECT_EQ(LocaleManager::GetInstance()->GetCurrentFileName(), languageBefore);
    EXPECT_EQ(main->Control(CLumivexDlg::IDC_OPTIONS)->accessibleName(), u"Options"_s);
    EXPECT_EQ(main->windowTitle(), title);
    // There is no entry at all, since SetUp removed the file and Cancel wrote none.
    EXPECT_FALSE(StoredLocale().isValid());
}

TEST_F(OptionsDialogTest, ABadFieldShowsOneMessageFocusesItAndKeepsTheDialogOpen)
{
    // The message caption is expected to equal the application name, so the name is set here.
    QApplication::setApplicationName(u"Kadrel"_s);
    // Each row gives the field that must get the focus and the text of its one message. Quality is
    // checked twice: first as a number from 0 to 255, then against the slider's range of 1 to 100.
    // So 256, empty and q give the first message, while 0, 101 and 255 give the second. Quality is
    // checked before X, and X before Y, so the row q/0/0 names quality only.
    const struct {
        const char *quality, *dpiX, *dpiY;
        const char* message;
        int field;
    } cases[] = {
        {"0", "100", "100", "Enter an integer between 1 and 100.", O::IDC_QUALITY},
        // The slider's range holds for the edit too: 101..255 no longer reach the record.
        {"101", "100", "100", "Enter an integer between 1 and 100.", O::IDC_QUALITY},
        {"255", "100", "100", "Enter an integer between 1 and 100.", O::IDC_QUALITY},
        {"256", "100", "100", "Enter an integer between 0 and 255.", O::IDC_QUALITY},
        {"", "100", "100", "Enter an integer between 0 and 255.", O::IDC_QUALITY},
        {"q", "0", "0", "Enter an integer between 0 and 255.", O::IDC_QUALITY},
        {"50", "0", "100", "Enter an integer between 1 and 5000.", O::IDC_XDPI},
        {"50", "5001", "0", "Enter an integer between 1 and 5000.", O::IDC_XDPI},
        {"50", "", "100", "Enter a positive integer.", O::IDC_XDPI},
        {"50", "100", "x", "Enter a positive integer.", O::IDC_YDPI},
        {"50", "100", "70000", "Enter an integer between 1 and 5000.", O::IDC_YDPI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quality) + "/" + c.dpiX + "/" + c.dpiY);
        // Cleared per row so the count covers only this row's messages.
        services.messages.clear();
        const OptionsRecord before = SnapshotOptions();
        const auto d = Open();
        SetText(*d, O::IDC_QUALITY, QString::fromLatin1(c.quality));
        SetText(*d, O::IDC_XDPI, QString::fromLatin1(c.dpiX));
        SetText(*d, O::IDC_YDPI, QString::fromLatin1(c.dpiY));
        // Another language is picked to show that a refused OK neither loads nor stores it.
        Ctl<QComboBox>(*d, O::IDC_LANGUAGE)->setCurrentIndex(0);

        Click(d.get(), O::IDOK_);

        // Asserted, since the indexing below needs a message to read.
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0].text, QString::fromLatin1(c.message));
        EXPECT_EQ(services.messages[0].caption, u"Kadrel"_s);
        // The bad field gets the focus so the user can correct it.
        EXPECT_EQ(d->focusWidget(), Ctl(*d, c.field));
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(SnapshotOptions() == before);
        EXPECT_EQ(LocaleManager::GetInstance()->GetCurrentFileName(), languageBefore);
        EXPECT_FALSE(StoredLocale().isValid());
    }
}

// Typed key by key, every character reaches the field: text that is no number is
// refused at OK with the exchange's message, never read as the digits it holds.
TEST_F(OptionsDialogTest, TypedTextThatIsNoNumberIsRefusedNotStripped)
{
    // Gives the message each field shows for text that is not a whole number. Quality uses its 0
    // to 255 range; the DPI fields ask for a positive integer.
    const struct {
        int field;
        const char* message;
    } fields[] = {
        {O::IDC_QUALITY, "Enter an integer between 0 and 255."},
        {O::IDC_XDPI, "Enter a positive integer."},
        {O::IDC_YDPI, "Enter a positive integer."},
    };
    for (const auto& f : fields) {
        // Decimals, signs, letters and nothing at all; for the empty string no key follows the
        // delete.
        for (const char* typed : {"72.5", "-300", "9.5", "abc", ""}) {
            SCOPED_TRACE(std::to_string(f.field) + " \"" + typed + "\"");
            services.messages.clear();
            const OptionsRecord before = SnapshotOptions();
            const auto d = Open();
            auto* edit = Ctl<QLineEdit>(*d, f.field);
            // Selecting all and pressing Delete clears the field through key events, as a user
            // would.
            edit->setFocus();
            edit->selectAll();
            PressKey(edit, Qt::Key_Delete);
            Type(edit, QString::fromLatin1(typed));
            // The field keeps every character typed, so refusing the text happens only at OK.
            EXPECT_EQ(edit->text(), QString::fromLatin1(typed));
            Click(d.get(), O::IDOK_);
            ASSERT_EQ(services.messages.size(), 1u);
            EXPECT_EQ(services.messages[0].text, QString::fromLatin1(f.message));
            EXPECT_TRUE(d->isVisible());
            // A refused OK leaves the record as it was.
            EXPECT_TRUE(SnapshotOptions() == before);
        }
    }
    // A number typed the same way is stored.
    services.messages.clear();
    // One dialog serves all three fields. Typing over the selection replaces the old value.
    const auto d = Open();
    for (auto [field, typed] :
         {std::pair{int(O::IDC_QUALITY), "30"}, std::pair{int(O::IDC_XDPI), "300"},
          std::pair{int(O::IDC_YDPI), "240"}}) {
        auto* edit = Ctl<QLineEdit>(*d, field);
        edit->setFocus();
        edit->selectAll();
        Type(edit, QString::fromLatin1(typed));
    }
    // All three numbers are valid, so OK closes the dialog with no message.
    Click(d.get(), O::IDOK_);
    EXPECT_TRUE(services.messages.empty());
    EXPECT_FALSE(d->isVisible());
    const OptionsRecord after = SnapshotOptions();
    EXPECT_EQ(after.m_nJpegQuality, 30);
    EXPECT_EQ(after.m_nDpiX, 300);
    EXPECT_EQ(after.m_nDpiY, 240);
}

TEST_F(OptionsDialogTest, TypingInANumberFieldShowsNoMessageUntilOk)
{
    const auto d = Open();
    auto* quality = Ctl<QLineEdit>(*d, O::IDC_QUALITY);
    auto* dpiX = Ctl<QLineEdit>(*d, O::IDC_XDPI);
    // Both fields accept "0999" with no message while typing, and each is then left holding 0.
    for (QLineEdit* edit : {quality, dpiX}) {
        edit->setFocus();
        edit->selectAll();
        Type(edit, u"0999"_s);
        EXPECT_EQ(edit->text(), u"0999"_s);
        edit->selectAll();
        Type(edit, u"0"_s);
    }
    EXPECT_TRUE(services.messages.empty());
    // Typing does not move the slider.
    EXPECT_EQ(Ctl<QSlider>(*d, O::IDC_QUALITY_SLIDER)->value(), int(saved.m_nJpegQuality));
    Click(d.get(), O::IDOK_);
    // One message, not two: the check stops at the first bad field, quality, whose 0 is below the
    // slider's range.
    EXPECT_EQ(services.messages.size(), 1u);
}

TEST_F(OptionsDialogTest, TheSliderSetsTheQualityWhenMovedByKeysAndWhenADragEnds)
{
    const auto d = Open();
    auto* slider = Ctl<QSlider>(*d, O::IDC_QUALITY_SLIDER);
    auto* quality = Ctl<QLineEdit>(*d, O::IDC_QUALITY);
    // Typed here to show that slider moves leave the other fields alone.
    SetText(*d, O::IDC_XDPI, u"123"_s);
    // A value set while the slider is not held down reaches the edit at once.
    slider->setValue(50);
    EXPECT_EQ(quality->text(), u"50"_s);

    slider->setFocus();
    // Starting from 50: Right adds 1, PageUp adds 10, End goes to 100, Left takes off 1 and Home
    // goes to 1.
    const struct {
        int key, value;
    } keys[] = {{Qt::Key_Right, 51},
                {Qt::Key_PageUp, 61},
                {Qt::Key_End, 100},
                {Qt::Key_Left, 99},
                {Qt::Key_Home, 1}};
    for (const auto& k : keys) {
        PressKey(slider, k.key);
        EXPECT_EQ(slider->value(), k.value) << k.key;
        EXPECT_EQ(quality->text(), QString::number(k.value)) << k.key;
    }

    // While dragged the edit waits; the release takes the position.
    slider->setSliderDown(true);
    // While the slider is held, the edit still shows 1, the Home value; it shows 40 only after the
    // release.
    slider->setValue(40);
    EXPECT_EQ(quality->text(), u"1"_s);
    slider->setSliderDown(false);
    EXPECT_EQ(quality->text(), u"40"_s);
    // The other fields keep what was typed in them.
    EXPECT_EQ(Ctl<QLineEdit>(*d, O::IDC_XDPI)->text(), u"123"_s);

    // OK stores the released slider value and the typed DPI together.
    Click(d.get(), O::IDOK_);
    EXPECT_EQ(SnapshotOptions().m_nJpegQuality, 40);
    EXPECT_EQ(SnapshotOptions().m_nDpiX, 123);
}

TEST_F(OptionsDialogTest, AnotherLanguageRelabelsTheMainWindowAtOnceAndIsRemembered)
{
    // The format and width-unit lists are set first, so the test can check that relabelling keeps
    // their selections.
    auto* format = qobject_cast<QComboBox*>(main->Control(CLumivexDlg::IDC_FORMAT));
    auto* unit = qobject_cast<QComboBox*>(main->Control(CLumivexDlg::IDC_WIDTH_UNIT));
    format->setCurrentIndex(3);
    unit->setCurrentIndex(0);
    const auto d = Open();
    EXPECT_EQ(Ctl<QComboBox>(*d, O::IDC_LANGUAGE)->currentText(), u"English"_s);
    // Index 0 is Deutsch.
    Ctl<QComboBox>(*d, O::IDC_LANGUAGE)->setCurrentIndex(0);

    Click(d.get(), O::IDOK_);

    // The German file is loaded at once, and the main window's button, menu and lists are
    // relabelled in the same step.
    EXPECT_EQ(LocaleManager::GetInstance()->GetString("IDCANCEL"), u"Abbrechen"_s);
    EXPECT_EQ(main->Control(CLumivexDlg::IDC_OPTIONS)->accessibleName(), u"Optionen"_s);
    EXPECT_EQ(main->findChild<QMenuBar*>()->actions().at(0)->text(), u"&Datei"_s);
    // After its texts are replaced, the format list still has 8 entries and index 3 selected.
    EXPECT_EQ(format->count(), 8);
    EXPECT_EQ(format->currentIndex(), 3);
    EXPECT_EQ(unit->currentIndex(), 0);
    EXPECT_EQ(FixedText(SnapshotOptions().m_szLanguage), u"Deutsch"_s);
    EXPECT_EQ(StoredLocale().toString(), u"Deutsch"_s);
}

TEST_F(OptionsDialogTest, ALongLanguageNameIsKeptWholeAndFoundAgain)
{
    {
        const auto d = Open();
        // Index 2 is the language with the long name.
        Ctl<QComboBox>(*d, O::IDC_LANGUAGE)->setCurrentIndex(2);
        Click(d.get(), O::IDOK_);
    }
    // The text only the written file holds shows that this file was loaded.
    EXPECT_EQ(LocaleManager::GetInstance()->GetString("IDC_START"), u"Qapla'"_s);
    EXPECT_EQ(qobject_cast<IconButton*>(main->Control(CLumivexDlg::IDC_START))->text(),
              u"Qapla'"_s);
    // Both the record and the settings hold the whole long name.
    EXPECT_EQ(FixedText(SnapshotOptions().m_szLanguage), kLongName);
    EXPECT_EQ(StoredLocale().toString(), kLongName);

    // Kept so the second OK can be shown to load no new file.
    const QString loaded = LocaleManager::GetInstance()->GetCurrentFileName();
    const auto again = Open();
    // The whole stored name matches the list entry, so the dialog reopens on that entry.
    EXPECT_EQ(Ctl<QComboBox>(*again, O::IDC_LANGUAGE)->currentIndex(), 2);
    Click(again.get(), O::IDOK_);
    EXPECT_EQ(LocaleManager::GetInstance()->GetCurrentFileName(), loaded);
    EXPECT_EQ(StoredLocale().toString(), kLongName);
}

TEST_F(OptionsDialogTest, TheSameLanguageOnlyStoresTheLocale)
{
    // The stored name may be one no file carries: the first entry is shown, and confirming it
    // changes nothing but the stored value.
    for (const char16_t* stored : {u"English", u"Elvish"}) {
        SCOPED_TRACE(QString::fromUtf16(stored).toStdString());
        // Removed for each value so the Locale check shows that this OK stored it.
        QFile::remove(SandboxSettingsFile());
        {
            std::lock_guard lock(OptionsLock());
            SetFixedText(theOptions.m_szLanguage, stored);
        }
        // A marker label that any relabelling of the main window would overwrite.
        SetControlText(main->Control(CLumivexDlg::IDC_OPTIONS), u"marker"_s);
        const auto d = Open();
        // English is entry 1. Elvish is in no file, so entry 0 is shown.
        EXPECT_EQ(Ctl<QComboBox>(*d, O::IDC_LANGUAGE)->currentIndex(),
                  stored == std::u16string_view(u"English") ? 1 : 0);
        // Confirming leaves the marker, the loaded file and the record's name unchanged, and
        // writes only the Locale.
        Click(d.get(), O::IDOK_);
        EXPECT_EQ(main->Control(CLumivexDlg::IDC_OPTIONS)->accessibleName(), u"marker"_s);
        EXPECT_EQ(LocaleManager::GetInstance()->GetCurrentFileName(), languageBefore);
        EXPECT_EQ(FixedText(SnapshotOptions().m_szLanguage), QString::fromUtf16(stored));
        EXPECT_EQ(StoredLocale().toString(), QString::fromUtf16(stored));
    }
}

TEST_F(OptionsDialogTest, TheOptionsButtonRunsTheDialog)
{
    // Registered before the click, because the click runs the dialog modally and returns only
    // after the action has closed it.
    WhenModal<O>([](O& d) {
        SetText(d, O::IDC_QUALITY, u"77"_s);
        Click(&d, O::IDOK_);
    });
    qobject_cast<QAbstractButton*>(main->Control(CLumivexDlg::IDC_OPTIONS))->click();
    // The value set inside the modal run reached the record.
    EXPECT_EQ(SnapshotOptions().m_nJpegQuality, 77);
}

} // namespace

TEST_F(OptionsDialogTest, TwoFilesOfOneNameGiveTheSessionAndTheNextStartTheSameTexts)
{
    // Two more files that both call themselves Deutsch, each with its own IDC_START text to show
    // which one was loaded.
    ASSERT_TRUE(WriteLan(dir.path(), u"aa"_s, u"APP_LANGUAGE=Deutsch\r\nIDC_START=Eins\r\n"_s));
    ASSERT_TRUE(WriteLan(dir.path(), u"zz"_s, u"APP_LANGUAGE=Deutsch\r\nIDC_START=Zwei\r\n"_s));
    const auto base = [this](const QString& name) {
        return QDir(ExecutableDir()).relativeFilePath(dir.filePath(name));
    };
    // Entries 0 and 2 share one name; the test picks entry 2.
    languages = {{base(u"aa"_s), u"Deutsch"_s},
                 {base(u"en"_s), u"English"_s},
                 {base(u"zz"_s), u"Deutsch"_s}};
    {
        const auto d = Open();
        Ctl<QComboBox>(*d, O::IDC_LANGUAGE)->setCurrentIndex(2);
        Click(d.get(), O::IDOK_);
    }
    // OK loaded the first file with the chosen name, aa, rather than the picked entry zz.
    EXPECT_EQ(LocaleManager::GetInstance()->GetString("IDC_START"), u"Eins"_s);
    EXPECT_EQ(FixedText(SnapshotOptions().m_szLanguage), u"Deutsch"_s);

    // The next start loads the stored name the same way.
    LoadBuiltinTexts();
    // Loading by the stored name reaches the same first file again.
    LocaleManager::GetInstance()->SetLanguage(u"Deutsch"_s, languages);
    EXPECT_EQ(LocaleManager::GetInstance()->GetString("IDC_START"), u"Eins"_s);

    // And the list marks the file that is loaded.
    const auto again = Open();
    // Reopened, the list selects entry 0, the file that is loaded.
    EXPECT_EQ(Ctl<QComboBox>(*again, O::IDC_LANGUAGE)->currentIndex(), 0);
}

/*
 * Drives the existing-file prompt through its modal loop. RunPrompt sets the path, queues an
 * action that runs once the loop has started, and returns the decision the prompt stored. The
 * tests cover the code each button and key gives, the fallback to built-in English for texts a
 * language file lacks, how a long path wraps in its label, and whether captions fit their controls
 * in each shipped language. The fixture reloads the built-in texts before and after every test, so
 * a language loaded by one test cannot leak into the next.
 */
#include <functional>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>

#include "../core/locale_test_files.h"
#include "ui/dialogs/existing_file_prompt.h"
#include "ui/framework/controls.h"
#include "ui/ui_languages.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// These are the prompt's six buttons; the caption-fit test walks all of them.
const int kButtons[] = {CFileExistDlg::IDOK_,         CFileExistDlg::IDC_REMAME,
                        CFileExistDlg::IDCANCEL_,     CFileExistDlg::IDC_OVERALL,
                        CFileExistDlg::IDC_REMAMEALL, CFileExistDlg::IDC_SKIPALL};

// Shows a prompt for `path`, runs `action` on it once it is up, and answers its decision.
int RunPrompt(const QString& path, const std::function<void(CFileExistDlg&)>& action)
{
    CFileExistDlg prompt(nullptr);
    prompt.m_strFileName = path;
    // A zero-delay timer fires only after DoModal has entered its event loop, so the action sees
    // the prompt already shown and laid out.
    QTimer::singleShot(0, &prompt, [&] {
        action(prompt);
        // Whatever the action did, the prompt must not stay open.
        if (prompt.isVisible()) {
            ADD_FAILURE() << "prompt still open";
            // done(99) ends the modal loop, so a faulty action fails the test instead of leaving
            // it waiting forever.
            prompt.done(99);
        }
    });
    prompt.DoModal();
    // The answer is read from m_nDecision, not from DoModal's return value.
    return prompt.m_nDecision;
}

void PressKey(QWidget* target, int key)
{
    // The event is sent straight to the widget, so neither window focus nor the event queue is
    // involved.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

class ExistingFilePromptTest : public ::testing::Test {
protected:
    void SetUp() override { LoadBuiltinTexts(); }
    void TearDown() override { LoadBuiltinTexts(); }
};

TEST_F(ExistingFilePromptTest, EachButtonAnswersItsCode)
{
    const struct {
        int id, decision;
    } cases[] = {
        {CFileExistDlg::IDOK_, 0},      {CFileExistDlg::IDC_OVERALL, 1},
        {CFileExistDlg::IDC_REMAME, 2}, {CFileExistDlg::IDC_REMAMEALL, 3},
        {CFileExistDlg::IDCANCEL_, 4},  {CFileExistDlg::IDC_SKIPALL, 5},
    };
    // Each button id is paired with its own code from 0 to 5, so a button wired to the wrong code
    // fails on that id.
    for (const auto& c : cases)
        EXPECT_EQ(RunPrompt(u"/tmp/a.jpg"_s,
                            [&](CFileExistDlg& p) { FindControl<QPushButton>(&p, c.id)->click(); }),
                  c.decision)
            << c.id;
}

TEST_F(ExistingFilePromptTest, EnterOverwritesEscapeAndCloseSkip)
{
    int focused = -1;
    EXPECT_EQ(RunPrompt(u"/tmp/a.jpg"_s,
                        [&](CFileExistDlg& p) {
                            // The focus is recorded before the key is pressed, to show that IDOK_
                            // holds the focus when the prompt opens and therefore receives Return.
                            focused = ControlId(p.focusWidget());
                            PressKey(p.focusWidget(), Qt::Key_Return);
                        }),
              0);
    EXPECT_EQ(focused, CFileExistDlg::IDOK_);
    EXPECT_EQ(RunPrompt(u"/tmp/a.jpg"_s,
                        [](CFileExistDlg& p) { PressKey(p.focusWidget(), Qt::Key_Enter); }),
              0);
    // Escape and closing the window both give 4, the same code as the IDCANCEL_ button.
    EXPECT_EQ(RunPrompt(u"/tmp/a.jpg"_s,
                        [](CFileExistDlg& p) { PressKey(p.focusWidget(), Qt::Key_Escape); }),
              4);
    EXPECT_EQ(RunPrompt(u"/tmp/a.jpg"_s, [](CFileExistDlg& p) { p.close(); }), 4);
    // Enter on another button that has the focus presses that one, as Space does.
    EXPECT_EQ(RunPrompt(u"/tmp/a.jpg"_s,
                        [](CFileExistDlg& p) {
                            QWidget* skipAll = FindControl(&p, CFileExistDlg::IDC_SKIPALL);
                            skipAll->setFocus();
                            PressKey(skipAll, Qt::Key_Return);
                        }),
              5);
}

TEST_F(ExistingFilePromptTest, ShowsBuiltInEnglishForKeysTheFileLacks)
{
    QTemporaryDir dir;
    // The file defines OVER, gives IDC_SKIPALL an empty value and leaves out every other key. This
    // covers a present text, an empty one and a missing one.
    ASSERT_TRUE(WriteLan(dir.path(), u"partial"_s,
                         u"APP_LANGUAGE=Partial\r\nOVER=Replace\r\nIDC_SKIPALL=\r\n"_s));
    LoadLanguageFrom(dir.filePath(u"partial"_s));
    QString over, skipAll, renameAll, question, caption, path;
    RunPrompt(u"/home/user/out/picture.jpg"_s, [&](CFileExistDlg& p) {
        over = FindControl<QPushButton>(&p, CFileExistDlg::IDOK_)->text();
        skipAll = FindControl<QPushButton>(&p, CFileExistDlg::IDC_SKIPALL)->text();
        renameAll = FindControl<QPushButton>(&p, CFileExistDlg::IDC_REMAMEALL)->text();
        question = FindControl<QLabel>(&p, CFileExistDlg::IDC_STATIC_EXISTS)->text();
        path = FindControl<QLabel>(&p, CFileExistDlg::IDC_FILE)->text();
        caption = p.windowTitle();
        // reject ends the loop; the texts have already been copied out.
        p.reject();
    });
    EXPECT_EQ(over, u"Replace"_s);
    EXPECT_EQ(skipAll, u"Skip All"_s); // an empty text counts as missing
    EXPECT_EQ(renameAll, u"Rename All"_s);
    EXPECT_EQ(question, u"The file below has already existed."_s);
    EXPECT_EQ(caption, u"File Exists"_s);
    EXPECT_EQ(path, u"/home/user/out/picture.jpg"_s);
}

// Rows of the image that hold ink, gathered into bands (text lines).
int InkBands(const QImage& image, QRgb background)
{
    // A band is counted at each row with ink that follows a row without ink. For example, blank
    // rows 0-3, ink 4-15, blank 16-19 and ink 20-31 give 2. Ink means any pixel that differs from
    // the background.
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = image.pixel(x, y) != background;
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    return bands;
}

TEST_F(ExistingFilePromptTest, LongPathWrapsInsideThreeLines)
{
    const QString folder = u"/home/user/Pictures/Holidays-2026-summer-by-the-sea"_s;
    const struct {
        QString path;
        int lines;
    } cases[] = {
        {u"/tmp/a.jpg"_s, 1},
        // No blank anywhere: the label must break inside the names.
        {folder + folder + u"/IMG_0001.jpg"_s, 2},
        {folder.repeated(8) + u"/IMG_0001.jpg"_s, 3},
    };
    const QString snapshots = qEnvironmentVariable("KADREL_UI_SNAPSHOT_DIR");
    std::vector<QImage> firstLines;
    for (const auto& c : cases) {
        int bands = 0;
        QRect labelRect, promptRect;
        RunPrompt(c.path, [&](CFileExistDlg& p) {
            QLabel* label = FindControl<QLabel>(&p, CFileExistDlg::IDC_FILE);
            labelRect = label->geometry();
            promptRect = p.rect();
            const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // The grab's bottom-right pixel is taken as the background colour.
            bands = InkBands(image, image.pixel(image.width() - 1, image.height() - 1));
            // Only the top line's worth of rows is kept, so the first lines of the cases can be
            // compared afterwards.
            firstLines.push_back(image.copy(0, 0, image.width(), label->fontMetrics().height()));
            if (!snapshots.isEmpty())
                p.grab().save(snapshots + u"/prompt-path-%1-lines.png"_s.arg(c.lines));
            p.reject();
        });
        EXPECT_EQ(bands, c.lines) << c.path.toStdString();
        // The label must lie inside the prompt, so no wrapped line is cut off at the prompt's
        // edge.
        EXPECT_TRUE(promptRect.contains(labelRect));
    }
    // Both long paths start alike: their first lines are the same pixels, nothing drawn over.
    ASSERT_EQ(firstLines.size(), 3u);
    // Index 0 is the short path. Paths 1 and 2 both start with folder + folder, so equal first
    // lines show that the extra length went only to later lines.
    EXPECT_EQ(firstLines[1], firstLines[2]);
}

// Every caption of the prompt fits its control in each shipped language. Here and above, the
// images land in $KADREL_UI_SNAPSHOT_DIR when it is set (scripts/render-prompt.sh).
TEST_F(ExistingFilePromptTest, CaptionsFitTheirControlsInEveryLanguage)
{
    const QString snapshots = qEnvironmentVariable("KADREL_UI_SNAPSHOT_DIR");
    const char* languages[] = {"en", "de", "ru"};
    for (const char* language : languages) {
        SCOPED_TRACE(language);
        // A shipped file is loaded here, while the fixture restores the built-in texts afterwards.
        LoadShippedLanguage(QString::fromLatin1(language));
        // The file's own texts are shown, not the built-in ones.
        ASSERT_EQ(LocaleManager::GetInstance()->GetString(u"FILE_EXISTS"),
                  language == std::string("de")   ? u"Datei vorhanden"_s
                  : language == std::string("ru") ? u"Файл существует"_s
                                                  : u"File Exists"_s);
        RunPrompt(u"/home/user/Pictures/Holidays 2026/converted/IMG_0001.jpg"_s,
                  [&](CFileExistDlg& p) {
                      for (int id : kButtons) {
                          auto* button = FindControl<QPushButton>(&p, id);
                          // The mnemonic marker is stripped before measuring because it is not
                          // drawn as a character; counting it would overstate the width.
                          const QString text = StripMnemonic(button->text());
                          const QFontMetrics fm(button->font());
                          // The style's own measure: the text plus the button's margins and frame.
                          QStyleOptionButton option;
                          option.initFrom(button);
                          option.text = button->text();
                          const QSize needed = button->style()->sizeFromContents(
                              QStyle::CT_PushButton, &option,
                              QSize(fm.horizontalAdvance(text), fm.height()), button);
                          // A zero width would mean an empty caption, which would pass the fit
                          // check without proving anything.
                          EXPECT_GT(fm.horizontalAdvance(text), 0);
                          // The style's size must not exceed the button's actual width; a
                          // translation longer than the English one would fail here.
                          EXPECT_LE(needed.width(), button->width()) << text.toStdString();
                      }
                      for (int id : {int(CFileExistDlg::IDC_STATIC_EXISTS),
                                     int(CFileExistDlg::IDC_STATIC_WOULDOVER)}) {
                          auto* label = FindControl<QLabel>(&p, id);
                          // Labels are checked as a single line: the text's width must fit the
                          // label's width, and one line's height must fit its height.
                          EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                                    label->width())
                              << label->text().toStdString();
                          EXPECT_LE(QFontMetrics(label->font()).height(), label->height());
                      }
                      if (!snapshots.isEmpty())
                          p.grab().save(snapshots + u"/prompt-"_s + QString::fromLatin1(language) +
                                        u".png"_s);
                      p.reject();
                  });
    }
}

} // namespace

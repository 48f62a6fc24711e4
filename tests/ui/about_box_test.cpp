/*
 * Widget tests of the about dialog and its link control. They check that the caption and version
 * line follow the loaded language file, that the grabbed picture shows a blue banner and an icon
 * label, that the link opens its address only on a left press and release inside its text, and
 * that the main window's help item opens the dialog. The fixture reloads the built-in texts before
 * and after each test, so a language loaded in one test does not carry into the next.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "../core/locale_test_files.h"
#include "support/settings_sandbox.h"
#include "tests/ui/modal_dialogs.h"
#include "tests/ui/ui_languages.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/url_static.h"
#include "ui/main_window/lumivex_dlg.h"

using namespace Qt::Literals::StringLiterals;

namespace {

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override { LoadBuiltinTexts(); }
    void TearDown() override { LoadBuiltinTexts(); }
};

// Sends a press and then a release of the same button at one point; the release carries no held
// buttons.
void Release(QWidget* target, const QPoint& at, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

TEST_F(AboutBoxTest, CaptionAndVersionLineNameTheProgramInTheLanguageInUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteLan(dir.path(), u"other"_s, u"APP_NAME=Kadrel Test\r\nAPP_VER=9.9b\r\n"_s));
    const struct {
        bool other;
        QString line;
    } cases[] = {{false, u"Vantorell 3.2"_s}, {true, u"Kadrel Test 9.9b"_s}};
    for (const auto& c : cases) {
        if (c.other)
            LoadLanguageFrom(dir.filePath(u"other"_s));
        CAboutDlg d;
        d.OnInitDialog();
        EXPECT_EQ(d.windowTitle(), c.line);
        EXPECT_EQ(FindControl<QLabel>(&d, CAboutDlg::IDC_VERSION)->text(), c.line);
        // The untyped FindControl is used here because only the accessible name is checked.
        EXPECT_EQ(FindControl(&d, CAboutDlg::IDC_VERSION)->accessibleName(), c.line);
    }
}

TEST_F(AboutBoxTest, ShowsTheBannerTheIconAndTheSupportLink)
{
    CAboutDlg d;
    d.OnInitDialog();
    d.show();
    const QImage shot = d.grab().toImage();
    // The banner's sky is blue across the top; the icon sits below it at the left.
    const QColor sky = shot.pixelColor(5, 5);
    EXPECT_GT(sky.blue(), 150);
    EXPECT_GT(sky.blue(), sky.red() + 60);
    const QList<QLabel*> labels = d.findChildren<QLabel*>();
    // Any label that has both a picture and an accessible name counts as the icon.
    const bool hasIcon = std::any_of(labels.begin(), labels.end(), [](const QLabel* l) {
        return !l->pixmap().isNull() && !l->accessibleName().isEmpty();
    });
    EXPECT_TRUE(hasIcon);

    CUrlStatic& link = d.Link();
    EXPECT_EQ(link.text(), u"support@quorvale.com"_s);
    EXPECT_EQ(link.accessibleName(), u"support@quorvale.com"_s);
    EXPECT_EQ(link.Url(), u"mailto:support@quorvale.com"_s);
    EXPECT_TRUE(link.font().underline());
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
    // The whole text must fit within the control's width.
    EXPECT_LE(link.fontMetrics().horizontalAdvance(link.text()), link.width());
}

TEST_F(AboutBoxTest, ALeftClickOnTheLinkOpensItsAddress)
{
    CUrlStatic link;
    link.setText(u"site"_s);
    link.resize(100, 20);
    QStringList opened;
    // Replacing m_open makes the test record each address instead of opening it.
    link.m_open = [&](const QString& url) {
        opened << url;
        return true;
    };
    Release(&link, QPoint(5, 5), Qt::LeftButton); // no address yet
    link.SetUrl(u"https://example.org/"_s);
    // A right-button click must not open the address.
    Release(&link, QPoint(5, 5), Qt::RightButton);
    Release(&link, QPoint(150, 5), Qt::LeftButton); // let go outside the text
    EXPECT_TRUE(opened.isEmpty());
    Release(&link, QPoint(5, 5), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{u"https://example.org/"_s});
}

TEST_F(AboutBoxTest, TheAboutItemRunsTheBox)
{
    // Removing the sandbox settings file starts the main window from default settings.
    QFile::remove(SandboxSettingsFile());
    CLumivexDlg main;
    QString title;
    WhenModal<CAboutDlg>([&](CAboutDlg& d) {
        title = d.windowTitle();
        // Clicking OK closes the dialog, which lets the triggered action return.
        Click(&d, CAboutDlg::IDOK_);
    });
    main.MenuAction(CLumivexDlg::ID_HELP_ABOUT)->trigger();
    EXPECT_EQ(title, u"Vantorell 3.2"_s);
}

} // namespace

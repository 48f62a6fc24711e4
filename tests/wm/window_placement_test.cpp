#include <gtest/gtest.h>
#include <optional>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "engine/batch_run.h"
#include "engine/decode_budget.h"
#include "engine/kit/ximage.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/existing_file_prompt.h"
#include "ui/file_list/thumbs_list_ctrl.h"
#include "ui/framework/frame_placement.h"
#include "ui/intake/wait_dlg.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/preview_dlg.h"

// These run on an X server with a window manager (run_under_wm.sh): windows get frames, and
// the window manager gives the focus to the window it maps.

namespace {

// Shown and framed by the window manager.
bool ShownWithFrame(QWidget& w)
{
    w.show();
    return WaitUntil([&] { return !FrameMargins(&w).isNull(); }, 10);
}

QRect Available(const QWidget& w)
{
    return w.screen()->availableGeometry();
}

// `outer` lies inside `area` with its centre within a few pixels of the area's.
void ExpectCentredInside(const QRect& outer, const QRect& area)
{
    EXPECT_TRUE(area.contains(outer)) << "outer " << outer.x() << "," << outer.y() << " "
                                      << outer.width() << "x" << outer.height();
    const QPoint off = outer.center() - area.center();
    EXPECT_LE(std::abs(off.x()), 3) << off.x();
    EXPECT_LE(std::abs(off.y()), 3) << off.y();
}

class WindowManagerTest : public OptionsTest {
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    ScriptedServices services;
};

TEST_F(WindowManagerTest, AfterStartTheFirstTabStopHasTheFocus)
{
    CLumivexDlg d;
    d.show();
    ASSERT_TRUE(WaitUntil([&] { return d.isActiveWindow(); }, 10));
    EXPECT_EQ(QApplication::focusWidget(), d.Control(CLumivexDlg::IDC_ADD_FILES));
    EXPECT_EQ(d.focusWidget(), d.Control(CLumivexDlg::IDC_ADD_FILES));
}

TEST_F(WindowManagerTest, AStartUpFileGivesTheListTheFocus)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("one.png"));
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    ASSERT_TRUE(img.save(file));
    CLumivexDlg d;
    d.OpenPath(file); // as the start-up path is opened, before the window shows
    d.show();
    ASSERT_TRUE(WaitUntil([&] { return d.isActiveWindow(); }, 10));
    QWidget* list = &d.FileList();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_TRUE(list->isAncestorOf(QApplication::focusWidget()));
}

// The preview's outer frame, frame and caption included, takes the image's size centred on the
// screen, or the whole screen for an image as large as it.
TEST_F(WindowManagerTest, PreviewIsPlacedByItsFrameCentredInsideTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QSize image;
        QSize outer; // empty: the whole screen
    };
    const Case cases[] = {
        {"small image", {320, 240}, {320, 240}},
        {"larger than the screen", area.size() + QSize(400, 300), {}},
    };
    CLumivexDlg owner;
    owner.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage image(0);
        ASSERT_TRUE(image.Create(uint32_t(c.image.width()), uint32_t(c.image.height()), 24));
        CPreviewDlg preview(&image, &owner);
        ASSERT_TRUE(ShownWithFrame(preview));
        // The window manager may answer the placement late.
        const QSize outer = c.outer.isEmpty() ? area.size() : c.outer;
        WaitUntil([&] { return preview.frameGeometry().size() == outer; }, 3);
        const QRect f = preview.frameGeometry();
        ExpectCentredInside(f, area);
        EXPECT_LE(std::abs(f.width() - outer.width()), 2) << f.width();
        EXPECT_LE(std::abs(f.height() - outer.height()), 2) << f.height();
        EXPECT_LT(preview.width(), f.width()); // the frame is around the client, not outside
    }
}

TEST_F(WindowManagerTest, ExistingFilePromptIsCentredOnTheScreenNotOverItsOwner)
{
    CLumivexDlg owner;
    owner.move(0, 0);
    owner.show();
    ASSERT_TRUE(WaitUntil([&] { return owner.isActiveWindow(); }, 10));
    CFileExistDlg prompt(&owner);
    prompt.m_strFileName = QStringLiteral("/tmp/out/picture.jpg");
    ASSERT_TRUE(ShownWithFrame(prompt));
    const QRect area = Available(prompt);
    WaitUntil(
        [&] { return std::abs(prompt.frameGeometry().center().x() - area.center().x()) <= 3; }, 3);
    ExpectCentredInside(prompt.frameGeometry(), area);
    EXPECT_NE(prompt.frameGeometry().center(), owner.frameGeometry().center());
}

// What the window manager shows as the wait dialog's title: blank, not the program's name.
TEST_F(WindowManagerTest, WaitDialogShowsNoTitle)
{
    QWidget owner;
    CWaitDlg wait(&owner, QStringLiteral(KADREL_SOURCE_DIR "/res/wait.gif"));
    wait.show();
    ASSERT_TRUE(WaitUntil([&] { return wait.windowHandle()->isExposed(); }, 10));
    for (const char* property : {"WM_NAME", "_NET_WM_NAME"}) {
        SCOPED_TRACE(property);
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(wait.winId()),
                                              QString::fromLatin1(property)});
        ASSERT_TRUE(xprop.waitForFinished(10000));
        const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        // xprop prints `NAME(TYPE) = "value"`, or `NAME:  not found.`.
        const qsizetype equals = out.indexOf(u'=');
        ASSERT_GE(equals, 0) << out.toStdString();
        QString value = out.mid(equals + 1).trimmed();
        if (value.startsWith(u'"') && value.endsWith(u'"') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        EXPECT_TRUE(value.trimmed().isEmpty()) << out.toStdString();
    }
}

// What the X server says of a window's mapping: "IsViewable", "IsUnMapped", ...
QString MapState(WId window)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    if (!xwininfo.waitForFinished(10000))
        return QStringLiteral("<xwininfo did not answer>");
    const QString out = QString::fromUtf8(xwininfo.readAllStandardOutput());
    const qsizetype at = out.indexOf(QStringLiteral("Map State:"));
    return at < 0 ? out : out.mid(at + 10).section(u'\n', 0, 0).trimmed();
}

// Closed while a run's group is still converting: the window leaves the screen
// before the group is done, not after it.
TEST_F(WindowManagerTest, ClosingDuringARunTakesTheWindowOffTheScreenWhileTheGroupConverts)
{
    QTemporaryDir dir;
    QImage img(200, 150, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        files << dir.filePath(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(img.save(files.back()));
    }
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    // The group's two workers wait for room until the test lets them go.
    DecodeBudget budget(1);
    std::optional<DecodeBudget::Grant> held = budget.Acquire(1);
    BatchRun::Settings settings;
    settings.workersPerGroup = 2;
    settings.stopPause = std::chrono::milliseconds(10);
    settings.budget = &budget;
    CLumivexDlg d(nullptr, settings);
    ASSERT_TRUE(ShownWithFrame(d));
    ASSERT_TRUE(WaitUntil([&] { return MapState(d.winId()) == QStringLiteral("IsViewable"); }, 10));
    d.OnDropFiles(files);
    qobject_cast<QComboBox*>(d.Control(CLumivexDlg::IDC_DESTINATION))->setEditText(out);
    d.OnStart();
    ASSERT_TRUE(d.IsRunning());
    ASSERT_TRUE(WaitUntil([&] { return budget.Waiting() == 2; }, 10));
    QString stateWhileConverting;
    QTimer::singleShot(0, &d, [&] {
        // Inside the close, which waits for the group: the server has the unmap
        // once the connection is flushed.
        WaitUntil([&] { return MapState(d.winId()) != QStringLiteral("IsViewable"); }, 10);
        stateWhileConverting = MapState(d.winId());
        EXPECT_TRUE(QDir(out).isEmpty()) << "the group was held";
        held.reset();
    });
    d.close();
    EXPECT_EQ(stateWhileConverting, QStringLiteral("IsUnMapped"));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2); // the group finished its files
}

} // namespace

#include <functional>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileSystemWatcher>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include "core/options_record.h"
#include "platform/thread_start.h"
#include "support/camera_jpeg.h"
#include "support/settings_sandbox.h"
#include "tests/ui/scripted_services.h"
#include "tests/ui/ui_languages.h"
#include "tests/ui/ui_test_util.h"
#include "ui/main_window/lumivex_dlg.h"
#include "ui/preview/dib_static.h"
#include "ui/preview/preview_dlg.h"

void PrintTo(const QRect& r, std::ostream* os); // dib_static_test.cpp

namespace {

using D = CLumivexDlg;

const QRgb kRed = qRgb(220, 20, 20), kGreen = qRgb(20, 200, 40), kBlue = qRgb(30, 40, 210),
           kYellow = qRgb(240, 220, 30);

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
           std::abs(qBlue(a) - qBlue(b)) <= 8;
}

CPreviewDlg* ShownPreview()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<CPreviewDlg*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

// Watches for the preview window, which runs its own loop: `look` sees it once,
// then `close` closes it.
class PreviewWatch {
public:
    PreviewWatch(std::function<void(CPreviewDlg&)> look, std::function<void(CPreviewDlg&)> close)
        : m_look(std::move(look)), m_close(std::move(close))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            CPreviewDlg* p = ShownPreview();
            if (!p || seen)
                return;
            seen = true;
            m_look(*p);
            m_close(*p);
        });
        m_timer.start(2);
    }
    bool seen = false;

private:
    std::function<void(CPreviewDlg&)> m_look, m_close;
    QTimer m_timer;
};

void ClickOn(CPreviewDlg& p)
{
    const QPoint at(p.width() / 2, p.height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, p.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(p.windowHandle(), &press);
}

void PressEsc(CPreviewDlg& p)
{
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&p, &esc);
}

void ClickPreviewControl(D& d)
{
    EXPECT_TRUE(PreviewLoaded(d.Preview()));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(40, 40), QPointF(40, 40), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&d.Preview(), &press);
}

// The temporary folder points into the test's own folder, so that what a
// preview leaves behind shows.
class PreviewClickTest : public OptionsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(SandboxSettingsFile());
        OptionsTest::SetUp();
        temp = dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temp));
        qputenv("TMPDIR", QFile::encodeName(temp));
    }
    void TearDown() override
    {
        if (savedTmpdir.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmpdir);
        OptionsTest::TearDown();
    }
    QStringList TempFiles() const
    {
        return QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    static void SetSize(D& d, int w, int h, const char* formatPrefix)
    {
        qobject_cast<QLineEdit*>(d.Control(D::IDC_WIDTH))->setText(QString::number(w));
        qobject_cast<QLineEdit*>(d.Control(D::IDC_HEIGHT))->setText(QString::number(h));
        auto* format = qobject_cast<QComboBox*>(d.Control(D::IDC_FORMAT));
        for (int i = 0; i < format->count(); ++i)
            if (format->itemText(i).startsWith(QLatin1StringView(formatPrefix)))
                format->setCurrentIndex(i);
    }
    // A 12-MP camera-like JPEG: long enough to convert that a frozen window would show.
    QString BigJpeg()
    {
        const QString path = dir.filePath(QStringLiteral("big.jpg"));
        EXPECT_TRUE(MakeCameraJpeg(path, {.width = 4000, .height = 3000}));
        return path;
    }

    QTemporaryDir dir;
    QString temp;
    QByteArray savedTmpdir = qgetenv("TMPDIR");
    ScriptedServices services;
};

// The file as the run would write it with the dialog's settings: turned right,
// 200 pixels wide with its aspect kept, read back from PNG.
TEST_F(PreviewClickTest, ShowsTheFileConvertedWithTheCurrentSettings)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            picture.setPixel(x, y,
                             y < 150 ? (x < 200 ? kRed : kGreen) : (x < 200 ? kBlue : kYellow));
    const QString source = dir.filePath(QStringLiteral("quadrants.png"));
    ASSERT_TRUE(picture.save(source));

    D d;
    d.OnDropFiles({source});
    SetSize(d, 200, 150, "PNG");
    d.OnRotateRight();

    QImage shot;
    QRect frame, client, canvas;
    QStringList tempsWhileShown;
    PreviewWatch watch(
        [&](CPreviewDlg& p) {
            shot = p.grab().toImage();
            frame = p.frameGeometry();
            client = p.rect();
            canvas = p.Canvas()->geometry();
            tempsWhileShown = TempFiles();
        },
        ClickOn);
    ClickPreviewControl(d);
    ASSERT_TRUE(WaitUntil([&] { return watch.seen && !ShownPreview(); }));

    // 300 x 400 after the turn, 200 wide: the window has the image's size, centred.
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(frame.width(), 200);
    EXPECT_NEAR(frame.height(), 267, 1);
    EXPECT_EQ(frame.topLeft(),
              s.topLeft() + QPoint((s.width() - 200) / 2, (s.height() - frame.height()) / 2));
    EXPECT_TRUE(FitsWithAspect(canvas, client, frame.width(), frame.height()));
    // Turned right: the left column was the bottom row.
    const auto at = [&](double fx, double fy) {
        return shot.pixel(canvas.left() + int(fx * canvas.width()),
                          canvas.top() + int(fy * canvas.height()));
    };
    EXPECT_TRUE(Near(at(0.25, 0.25), kBlue));
    EXPECT_TRUE(Near(at(0.75, 0.25), kRed));
    EXPECT_TRUE(Near(at(0.25, 0.75), kYellow));
    EXPECT_TRUE(Near(at(0.75, 0.75), kGreen));
    EXPECT_TRUE(tempsWhileShown.isEmpty()) << tempsWhileShown.join(u' ').toStdString();
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(PreviewClickTest, TheWindowKeepsWorkingWhileALargeFileConverts)
{
    const QString big = BigJpeg();
    D d;
    d.show();
    d.OnDropFiles({big});
    SetSize(d, 4000, 3000, "JPG"); // every pixel decoded and encoded

    int ticks = 0, ticksWhenShown = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(1);
    QRect frame;
    PreviewWatch watch(
        [&](CPreviewDlg& p) {
            ticksWhenShown = ticks;
            frame = p.frameGeometry();
        },
        PressEsc);
    ClickPreviewControl(d);
    // The click came back before the conversion ended.
    EXPECT_FALSE(watch.seen);
    EXPECT_EQ(ShownPreview(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return watch.seen && !ShownPreview(); }));
    EXPECT_GT(ticksWhenShown, 2); // the main loop ran while it converted
    // Larger than the screen: the window covers it.
    EXPECT_EQ(frame, QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(TempFiles().isEmpty());
}

TEST_F(PreviewClickTest, AWindowClosedWhileAPreviewConvertsIsLeftAlone)
{
    const QString big = BigJpeg();
    struct Case {
        const char* name;
        bool closeFirst; // closed, then destroyed; else destroyed as it is
    };
    for (const Case c : {Case{"closed, then destroyed", true}, Case{"destroyed", false}}) {
        SCOPED_TRACE(c.name);
        PreviewWatch watch([](CPreviewDlg&) {}, ClickOn);
        auto d = std::make_unique<D>();
        d->show();
        d->OnDropFiles({big});
        SetSize(*d, 4000, 3000, "JPG");
        QFileSystemWatcher tempWatch({temp});
        int changes = 0;
        QObject::connect(&tempWatch, &QFileSystemWatcher::directoryChanged, [&] { ++changes; });
        ClickPreviewControl(*d);
        if (c.closeFirst) {
            d->done(QDialog::Rejected);
            EXPECT_FALSE(d->isVisible());
            // The conversion ends while the dialog lives on (its temporary file
            // comes and goes); the result that follows is not shown.
            ASSERT_TRUE(WaitUntil([&] { return changes > 0 && TempFiles().isEmpty(); }));
            int rounds = 0;
            WaitUntil([&] { return ++rounds > 20; });
        }
        d.reset(); // waits for the conversion
        EXPECT_TRUE(TempFiles().isEmpty());
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(watch.seen);
    }
}

// No thread for the conversion: the click shows nothing and tells nothing, as
// for a file that fails to load, and the next click is served.
TEST_F(PreviewClickTest, AConversionThatCannotGetAThreadShowsNothingAndTheNextOneIsShown)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(kGreen);
    const QString source = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(picture.save(source));
    for (const ThreadStartFault fault :
         {ThreadStartFault::SystemError, ThreadStartFault::OutOfMemory}) {
        SCOPED_TRACE(int(fault));
        D d;
        d.show();
        d.OnDropFiles({source});
        SetSize(d, 40, 30, "PNG");
        PreviewWatch watch([](CPreviewDlg&) {}, ClickOn);
        {
            const FailingThreadStarts failing("preview", fault);
            ClickPreviewControl(d);
            EXPECT_EQ(failing.Failed(), 1);
        }
        int rounds = 0;
        WaitUntil([&] { return ++rounds > 20; });
        EXPECT_FALSE(watch.seen);
        EXPECT_TRUE(services.messages.empty());

        ClickPreviewControl(d);
        ASSERT_TRUE(WaitUntil([&] { return watch.seen && !ShownPreview(); }));
        EXPECT_TRUE(TempFiles().isEmpty());
    }
}

} // namespace

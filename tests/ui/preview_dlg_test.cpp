/*
 * Tests CPreviewDlg in three ways: where its window lands for images of different sizes, how the
 * canvas keeps the image's aspect inside grey margins as the window is resized, and that a click,
 * Enter or Esc closes it. Blank builds an empty or sized 24-bit image. Quadrants writes a
 * four-colour PNG and loads it back through CxImage. Near compares colours with a small tolerance,
 * and ClickAt sends a press through the window handle.
 */
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include "engine/kit/ximage.h"
#include "tests/ui/ui_test_util.h"
#include "ui/preview/preview_dlg.h"

// gtest finds this overload and uses it to print a QRect when an EXPECT_EQ on rectangles fails.
void PrintTo(const QRect& r, std::ostream* os); // dib_static_test.cpp

namespace {

// kGrey is the colour the resize test expects in the margins; the other four fill the quadrants.
const QRgb kRed = qRgb(220, 20, 20), kGreen = qRgb(20, 200, 40), kBlue = qRgb(30, 40, 210),
           kYellow = qRgb(240, 220, 30), kGrey = qRgb(192, 192, 192);

// All expected window rectangles are built relative to the primary screen and then moved by its
// top-left corner.
QRect Screen()
{
    return QGuiApplication::primaryScreen()->geometry();
}

CxImage Blank(uint32_t w, uint32_t h)
{
    CxImage image(0);
    // With either side zero, Create is skipped and the image stays empty, which is the "nothing
    // read back" case.
    if (w && h) {
        EXPECT_TRUE(image.Create(w, h, 24));
    }
    return image;
}

// Four coloured quadrants, read through the kit as the preview reads its file back.
CxImage Quadrants(const QTemporaryDir& dir, int w, int h)
{
    // Red is top-left, green top-right, blue bottom-left, yellow bottom-right; for 200 x 100 the
    // red block is x < 100, y < 50.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kYellow));
    // The file lives in the caller's temporary directory and is removed with it.
    const QString path = dir.filePath(QStringLiteral("quadrants.png"));
    EXPECT_TRUE(img.save(path));
    CxImage image(0);
    EXPECT_TRUE(image.Load(path, CXIMAGE_FORMAT_PNG));
    return image;
}

// Each channel may differ by up to 6, so grabbed pixels match their source colours despite small
// shifts.
bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 6 && std::abs(qGreen(a) - qGreen(b)) <= 6 &&
           std::abs(qBlue(a) - qBlue(b)) <= 6;
}

// A left click as the window system delivers it: to the window, which finds the widget under it.
void ClickAt(QWidget& window, QPoint at)
{
    // Only a press is sent, with no release, so the dialog must close on the press itself.
    QMouseEvent press(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &press);
}

struct Placement {
    const char* name;
    uint32_t w, h;  // the image; 0 stands for the screen's side
    QRect expected; // the window's outer rectangle on the screen; empty: the whole screen
};

TEST(PreviewDlgTest, TakesTheImagesSizeCentredOrTheWholeScreen)
{
    const QRect s = Screen();
    // On a 1920 x 1080 screen, centred(200, 150) gives QRect(860, 465, 200, 150).
    const auto centred = [&](int w, int h) {
        return QRect((s.width() - w) / 2, (s.height() - h) / 2, w, h);
    };
    // A zero side is replaced by the screen's side, so those images fill the screen in that
    // direction and the window takes the whole screen.
    const Placement cases[] = {
        {"small image: 50 x 50 centred", 20, 30, centred(50, 50)},
        {"fits: its own size centred", 200, 150, centred(200, 150)},
        {"as wide as the screen", 0, 100, {}},
        {"as tall as the screen", 100, 0, {}},
        {"nothing read back: 50 x 50, no canvas", 0, 0, centred(50, 50)},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.name);
        const bool empty = c.w == 0 && c.h == 0;
        const CxImage image =
            empty ? Blank(0, 0)
                  : Blank(c.w ? c.w : uint32_t(s.width()), c.h ? c.h : uint32_t(s.height()));
        CPreviewDlg dlg(&image);
        dlg.show();
        // A default QRect is null, which these cases use to mean the whole screen.
        const QRect expected = c.expected.isNull() ? QRect(QPoint(), s.size()) : c.expected;
        // The screen may not start at the origin, so the expectation is shifted by its top-left
        // corner.
        EXPECT_EQ(dlg.frameGeometry(), expected.translated(s.topLeft()));
        // The client area is the outer size less the frame: the image shows slightly reduced.
        if (empty) {
            EXPECT_EQ(dlg.Canvas()->geometry(), QRect(0, 0, 0, 0));
        } else {
            // The canvas is checked against the client rect, which is smaller than the frame,
            // using the image's own width and height.
            EXPECT_TRUE(FitsWithAspect(dlg.Canvas()->geometry(), dlg.rect(), int(image.GetWidth()),
                                       int(image.GetHeight())));
        }
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Resized Image Preview"));
    }
}

TEST(PreviewDlgTest, ResizingKeepsTheImagesAspectInsideGreyMargins)
{
    QTemporaryDir dir;
    // A 2:1 image, so every canvas below is twice as wide as it is tall.
    const CxImage image = Quadrants(dir, 200, 100);
    CPreviewDlg dlg(&image);
    dlg.show();
    struct Case {
        QSize window;
        QRect canvas;
    };
    // 400 x 100 is limited by height: the canvas is 200 wide and starts at (400 - 200) / 2 = 100.
    // For 301 x 100, (301 - 200) / 2 = 50.5 becomes 50.
    const Case cases[] = {
        {{400, 100}, QRect(100, 0, 200, 100)}, // wider than the image: margins left and right
        {{200, 300}, QRect(0, 100, 200, 100)}, // taller: margins above and below
        {{300, 150}, QRect(0, 0, 300, 150)},   // the same aspect
        {{301, 100}, QRect(50, 0, 200, 100)},  // the halving rounds toward zero
    };
    for (const Case& c : cases) {
        dlg.resize(c.window);
        EXPECT_EQ(dlg.Canvas()->geometry(), c.canvas)
            << c.window.width() << "x" << c.window.height();
    }

    // Back to 400 x 100: x = 50 and x = 350 fall in the margins. x = 150 and x = 250 fall in the
    // left and right halves of the canvas, and rows 25 and 75 fall in its top and bottom halves.
    dlg.resize(400, 100);
    const QImage shot = dlg.grab().toImage();
    EXPECT_TRUE(Near(shot.pixel(50, 50), kGrey));
    EXPECT_TRUE(Near(shot.pixel(350, 50), kGrey));
    EXPECT_TRUE(Near(shot.pixel(150, 25), kRed));
    EXPECT_TRUE(Near(shot.pixel(250, 25), kGreen));
    EXPECT_TRUE(Near(shot.pixel(150, 75), kBlue));
    EXPECT_TRUE(Near(shot.pixel(250, 75), kYellow));
}

TEST(PreviewDlgTest, AClickAnywhereEnterOrEscCloses)
{
    QTemporaryDir dir;
    // 200 x 150, so (100, 75) is near the centre of the window and lands on the image.
    const CxImage image = Quadrants(dir, 200, 150);
    struct Case {
        const char* name;
        std::function<void(CPreviewDlg&)> act;
        int result;
    };
    const Case cases[] = {
        {"click on the image",
         [](CPreviewDlg& d) {
             ClickAt(d, {100, 75});
         },
         QDialog::Accepted},
        {"click on the margin",
         [](CPreviewDlg& d) {
             // Widened to 400 x 150, the canvas spans x = 100 to 299, so x = 20 is in the grey
             // margin.
             d.resize(400, 150);
             ClickAt(d, {20, 75});
         },
         QDialog::Accepted},
        {"Enter",
         [](CPreviewDlg& d) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(&d, &key);
         },
         QDialog::Accepted},
        {"Esc",
         [](CPreviewDlg& d) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&d, &key);
         },
         QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPreviewDlg dlg(&image);
        // A new dialog's result already equals QDialog::Rejected. Setting -1 first proves that the
        // action set the result, which matters for the Esc case.
        dlg.setResult(-1);
        dlg.show();
        ASSERT_TRUE(dlg.isVisible());
        c.act(dlg);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), c.result);
    }
}

} // namespace

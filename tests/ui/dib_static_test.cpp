#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include "core/options_record.h"
#include "engine/decode_budget.h"
#include "engine/kit/ximage.h"
#include "support/imagemagick.h"
#include "tests/ui/ui_test_util.h"
#include "ui/preview/dib_static.h"

// Rectangles in failure messages.
void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << ")";
}

namespace {

// The control used throughout: inner rectangle (1, 1)-(100, 80), 100 x 80.
constexpr int kInnerW = 100, kInnerH = 80;

struct ScopedOptions {
    ScopedOptions() { Reset(); }
    ~ScopedOptions() { Reset(); }
    static void Reset()
    {
        std::lock_guard g(OptionsLock());
        theOptions = OptionsRecord();
    }
};

// A 24-bit PNG whose pixel colour is given by `paint(x, y)` (RGB).
QString WritePng(const QTemporaryDir& dir, const QString& name, uint32_t w, uint32_t h,
                 const std::function<QRgb(uint32_t, uint32_t)>& paint)
{
    CxImage image;
    EXPECT_TRUE(image.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const QRgb c = paint(x, y);
            uint8_t* p = image.ScanLine(y) + 3 * x;
            p[0] = uint8_t(qBlue(c));
            p[1] = uint8_t(qGreen(c));
            p[2] = uint8_t(qRed(c));
        }
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.Save(path, CXIMAGE_FORMAT_PNG));
    return path;
}

QString WriteSolid(const QTemporaryDir& dir, const QString& name, uint32_t w, uint32_t h, QRgb c)
{
    return WritePng(dir, name, w, h, [c](uint32_t, uint32_t) { return c; });
}

struct Control {
    CDIBStatic widget;
    Control() { widget.resize(kInnerW + 2, kInnerH + 2); }
    // Loads the file and waits until its image has come.
    bool Load(const QString& path)
    {
        const bool known = widget.LoadFromFile(path);
        return PreviewLoaded(widget) && known;
    }
    QImage Shot() { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

constexpr QRgb kWhite = 0xffffffff, kRed = 0xffff0000, kBlue = 0xff0000ff, kGreen = 0xff008000;

bool Near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The inclusive bounding box, in control pixels, of the inner pixels near `colour`.
QRect Find(const QImage& shot, QRgb colour)
{
    QRect box;
    for (int y = 1; y <= kInnerH; ++y)
        for (int x = 1; x <= kInnerW; ++x)
            if (Near(shot.pixel(x, y), colour))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Number of inner pixels outside `area` that are not exactly `colour`.
int OffColourOutside(const QImage& shot, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = 1; y <= kInnerH; ++y)
        for (int x = 1; x <= kInnerW; ++x)
            if (!area.contains(x, y) && (shot.pixel(x, y) | 0xff000000) != colour)
                ++n;
    return n;
}

// The inclusive bounding box of the inner pixels that are not white.
QRect Painted(const QImage& shot)
{
    QRect box;
    for (int y = 1; y <= kInnerH; ++y)
        for (int x = 1; x <= kInnerW; ++x)
            if ((shot.pixel(x, y) | 0xff000000) != kWhite)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(PreviewControl, UnknownExtensionKeepsTheImageHeld)
{
    ScopedOptions options;
    QTemporaryDir dir;
    Control c;
    ASSERT_TRUE(c.Load(WriteSolid(dir, "red.png", 40, 30, kRed)));
    const QString other = WriteSolid(dir, "blue.png", 40, 30, kBlue);
    ASSERT_TRUE(QFile::copy(other, dir.filePath("blue.xyz")));

    EXPECT_FALSE(c.Load(dir.filePath("blue.xyz")));
    EXPECT_EQ(c.widget.m_nImageWidth, 40u);
    EXPECT_TRUE(c.widget.HasDecodedImage());
    const QImage shot = c.Shot();
    EXPECT_EQ(Find(shot, kRed), QRect(QPoint(31, 26), QSize(40, 30)));
    EXPECT_TRUE(Find(shot, kBlue).isNull());
}

TEST(PreviewControl, UndecodableFileLeavesAnEmptyPreview)
{
    ScopedOptions options;
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.png"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\x89PNG\r\n\x1a\n not really");
    bad.close();
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_bUseCanvas = true; // an empty preview is white even so
        theOptions.m_crCanvas = RGB(0, 128, 0);
    }

    for (const QString& path : {bad.fileName(), dir.filePath("missing.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        Control c;
        ASSERT_TRUE(c.Load(WriteSolid(dir, "red.png", 40, 30, kRed)));
        int clicks = 0;
        QObject::connect(&c.widget, &CDIBStatic::clicked, [&] { ++clicks; });

        EXPECT_TRUE(c.Load(path));
        EXPECT_FALSE(c.widget.HasDecodedImage());
        EXPECT_EQ(c.widget.m_nImageWidth, 0u);
        EXPECT_EQ(c.widget.m_nImageHeight, 0u);
        EXPECT_TRUE(std::isfinite(c.widget.m_dZoomX) && std::isfinite(c.widget.m_dZoomY));
        c.widget.UpdateImage();
        EXPECT_EQ(OffColourOutside(c.Shot(), QRect(), kWhite), 0);

        QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 40), QPointF(50, 40),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&c.widget, &press);
        EXPECT_EQ(clicks, 0);
    }
}

// Where an image lands: (file size, canvas switch) -> its rectangle and the margin colour.
TEST(PreviewControl, ImageIsReducedOnceAndCentredOnTheMargin)
{
    struct Case {
        uint32_t w, h;
        bool canvas;
        QRect drawn;
        double zoom;
    };
    const Case cases[] = {
        {40, 30, false, QRect(31, 26, 40, 30), 1.0},    // own size, centred
        {40, 30, true, QRect(31, 26, 40, 30), 1.0},     // on the canvas colour
        {400, 100, false, QRect(1, 28, 100, 25), 0.25}, // across fits the width
        {100, 400, false, QRect(41, 1, 20, 80), 0.2},   // down fits the height
        {100, 80, false, QRect(1, 1, 100, 80), 1.0},    // exactly the inner size
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " canvas " << k.canvas);
        ScopedOptions options;
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_bUseCanvas = k.canvas;
            theOptions.m_crCanvas = RGB(0, 128, 0);
        }
        QTemporaryDir dir;
        // Left half red, right half blue: the picture keeps its sides.
        const QString path = WritePng(dir, "two.png", k.w, k.h, [&](uint32_t x, uint32_t) {
            return x < k.w / 2 ? kRed : kBlue;
        });
        Control c;
        ASSERT_TRUE(c.Load(path));
        EXPECT_TRUE(c.widget.HasDecodedImage());
        EXPECT_EQ(c.widget.m_nImageWidth, k.w);
        EXPECT_EQ(c.widget.m_nImageHeight, k.h);
        EXPECT_DOUBLE_EQ(c.widget.m_dZoomX, k.zoom);
        EXPECT_DOUBLE_EQ(c.widget.m_dZoomY, k.zoom);

        const QImage shot = c.Shot();
        const QRgb margin = k.canvas ? kGreen : kWhite;
        EXPECT_EQ(OffColourOutside(shot, k.drawn, margin), 0);
        EXPECT_TRUE(Near(shot.pixel(k.drawn.left() + 2, k.drawn.top()), kRed));
        EXPECT_TRUE(Near(shot.pixel(k.drawn.right() - 2, k.drawn.bottom()), kBlue));
    }
}

TEST(PreviewControl, CanvasColourIsTheOneAtLoad)
{
    ScopedOptions options;
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_bUseCanvas = true;
        theOptions.m_crCanvas = RGB(0, 128, 0);
    }
    QTemporaryDir dir;
    const QString path = WriteSolid(dir, "red.png", 40, 30, kRed);
    Control c;
    ASSERT_TRUE(c.Load(path));
    {
        std::lock_guard g(OptionsLock());
        theOptions.m_crCanvas = RGB(0, 0, 255);
    }
    c.widget.UpdateImage();
    EXPECT_EQ(c.Shot().pixel(5, 5) | 0xff000000, kGreen);
    ASSERT_TRUE(c.Load(path));
    EXPECT_EQ(c.Shot().pixel(5, 5) | 0xff000000, kBlue);
}

// A quarter turn swaps the sides at the next UpdateImage, not at a mere repaint;
// a turned image too large for the control is scaled down into it.
TEST(PreviewControl, RotationSwapsTheSidesAtUpdate)
{
    struct Case {
        uint32_t w, h;
        bool apply;
        QRect before, after;
    };
    const Case cases[] = {
        {60, 20, true, QRect(21, 31, 60, 20), QRect(41, 11, 20, 60)},
        {400, 100, true, QRect(1, 28, 100, 25), QRect(41, 1, 20, 80)},
        {60, 20, false, QRect(21, 31, 60, 20), QRect(21, 31, 60, 20)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " apply " << k.apply);
        ScopedOptions options;
        QTemporaryDir dir;
        Control c;
        c.widget.m_bApplyOperations = k.apply;
        ASSERT_TRUE(c.Load(WriteSolid(dir, "red.png", k.w, k.h, kRed)));
        EXPECT_EQ(Find(c.Shot(), kRed), k.before);
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_nRotation = 90;
        }
        EXPECT_EQ(Find(c.Shot(), kRed), k.before); // a paint does not run the operations
        c.widget.UpdateImage();
        const QImage shot = c.Shot();
        EXPECT_EQ(Find(shot, kRed), k.after);
        EXPECT_EQ(OffColourOutside(shot, k.after, kWhite), 0);
        EXPECT_EQ(c.widget.m_nImageWidth, k.w); // the file's own size stays
    }
}

TEST(PreviewControl, TextWatermarkStaysOnThePicture)
{
    ScopedOptions options;
    {
        std::lock_guard g(OptionsLock());
        WatermarkSettings& t = theOptions.m_TextWatermark;
        SetFixedText(t.m_szText, u"Kadrel");
        t.m_lfFont.lfHeight = -60; // 15 px in the preview at a quarter of the size
        t.m_crText = RGB(0, 0, 0);
        t.m_bUseBack = false;
        t.m_nPosition = 6;
        t.m_nOffsetX = 0;
        t.m_nOffsetY = 0;
    }
    QTemporaryDir dir;
    Control c;
    ASSERT_TRUE(c.Load(WriteSolid(dir, "blue.png", 400, 100, kBlue)));
    const QImage shot = c.Shot();
    const QRect picture(1, 28, 100, 25);
    EXPECT_EQ(OffColourOutside(shot, picture, kWhite), 0);
    // The text is there, on the picture.
    int dark = 0;
    for (int y = picture.top(); y <= picture.bottom(); ++y)
        for (int x = picture.left(); x <= picture.right(); ++x)
            dark += qBlue(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);
}

// The logo is read when the settings name it or its file changes, not at each
// update of the preview: a file rewritten under the same size and time still
// shows the logo as read.
TEST(PreviewControl, TheLogoIsReadOncePerFileNotAtEachUpdate)
{
    ScopedOptions options;
    QTemporaryDir dir;
    const QString logo = dir.filePath("logo.bmp");
    const auto writeLogo = [&](QRgb colour) {
        CxImage image;
        EXPECT_TRUE(image.Create(10, 10, 24));
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 10; ++x) {
                uint8_t* p = image.ScanLine(y) + 3 * x;
                p[0] = uint8_t(qBlue(colour));
                p[1] = uint8_t(qGreen(colour));
                p[2] = uint8_t(qRed(colour));
            }
        EXPECT_TRUE(image.Save(logo, CXIMAGE_FORMAT_BMP));
    };
    writeLogo(kRed);
    {
        std::lock_guard g(OptionsLock());
        WatermarkSettings& mark = theOptions.m_ImageWatermark;
        SetFixedText(mark.m_szImagePath, logo);
        mark.m_nPosition = 0;
        mark.m_nOffsetX = mark.m_nOffsetY = 0;
        mark.m_nTransparency = 0;
    }
    Control c;
    ASSERT_TRUE(c.Load(WriteSolid(dir, "blue.png", 40, 30, kBlue)));
    EXPECT_EQ(Find(c.Shot(), kRed).size(), QSize(10, 10));

    const QDateTime time = QFileInfo(logo).lastModified();
    writeLogo(kGreen);
    QFile file(logo);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                file.setFileTime(time, QFileDevice::FileModificationTime));
    file.close();
    c.widget.UpdateImage();
    EXPECT_EQ(Find(c.Shot(), kRed).size(), QSize(10, 10));
    EXPECT_TRUE(Find(c.Shot(), kGreen).isEmpty());

    ASSERT_TRUE(file.open(QIODevice::ReadWrite) &&
                file.setFileTime(time.addSecs(10), QFileDevice::FileModificationTime));
    file.close();
    c.widget.UpdateImage();
    EXPECT_EQ(Find(c.Shot(), kGreen).size(), QSize(10, 10));
}

// A JPEG is decoded at a reduced scale, yet the sizes are the file's and the DPI its own.
TEST(PreviewControl, ReportsTheDecodedFilesSizeAndResolution)
{
    struct Case {
        const char* name;
        QStringList make;
        uint32_t w, h;
        QRect drawn;
    };
    const Case cases[] = {
        {"small.png", {"-size", "40x30", "xc:red"}, 40, 30, QRect(31, 26, 40, 30)},
        {"large.jpg",
         {"-size", "800x600", "gradient:red-blue", "-quality", "95"},
         800,
         600,
         QRect(1, 3, 100, 75)},
        // An eighth would be 50 x 38: the decode must keep enough for the control.
        {"mid.jpg",
         {"-size", "400x300", "gradient:red-blue", "-quality", "95"},
         400,
         300,
         QRect(1, 3, 100, 75)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScopedOptions options;
        QTemporaryDir dir;
        const QString path = dir.filePath(k.name);
        RunImageMagick("convert",
                       k.make + QStringList{"-units", "PixelsPerInch", "-density", "72", path});
        ASSERT_TRUE(QFile::exists(path));
        Control c;
        ASSERT_TRUE(c.Load(path));
        EXPECT_TRUE(c.widget.HasDecodedImage());
        EXPECT_EQ(c.widget.GetXDpi(), 72);
        EXPECT_EQ(c.widget.GetYDpi(), 72);
        EXPECT_EQ(c.widget.m_nImageWidth, k.w);
        EXPECT_EQ(c.widget.m_nImageHeight, k.h);
        const QImage shot = c.Shot();
        EXPECT_EQ(Painted(shot), k.drawn);
        EXPECT_EQ(OffColourOutside(shot, k.drawn, kWhite), 0);
        // Red on top (and blue at the bottom of the gradients).
        const QRgb top = shot.pixel(k.drawn.center().x(), k.drawn.top());
        EXPECT_TRUE(qRed(top) > 200 && qBlue(top) < 60) << std::hex << top;
    }
}

// Holds the whole of the process's decode budget from a thread of its own
// until let go: every decode asked for meanwhile waits.
class HeldBudget {
public:
    HeldBudget()
        : m_thread([this] {
              DecodeBudget& budget = DecodeBudget::Process();
              const DecodeBudget::Grant grant = budget.Acquire(budget.Capacity());
              m_granted = true;
              while (!m_release)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {
        while (!m_granted)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldBudget()
    {
        m_release = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_granted{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

// A load that waits (here for the decode budget) leaves the window answering,
// and files chosen meanwhile overtake it: the last one is shown, and no
// earlier one ever was.
TEST(PreviewControl, AWaitingLoadLeavesTheWindowAnsweringAndTheLastFileWins)
{
    ScopedOptions options;
    QTemporaryDir dir;
    const QString files[] = {WriteSolid(dir, "red.png", 40, 30, kRed),
                             WriteSolid(dir, "blue.png", 60, 20, kBlue),
                             WriteSolid(dir, "green.png", 30, 40, kGreen)};
    Control c;
    std::vector<QRect> shown; // what was painted at each load that came
    QObject::connect(&c.widget, &CDIBStatic::loaded, [&] { shown.push_back(Painted(c.Shot())); });
    auto held = std::make_unique<HeldBudget>();
    for (const QString& path : files) {
        ASSERT_TRUE(c.widget.LoadFromFile(path));
        // The window's events go on: a timer ticks while the load waits.
        ASSERT_TRUE(EventsGoOn());
        EXPECT_TRUE(c.widget.IsLoading());
        EXPECT_FALSE(c.widget.HasDecodedImage());
        EXPECT_EQ(c.widget.m_nImageWidth, 0u);
        EXPECT_TRUE(Painted(c.Shot()).isNull());
    }
    held.reset();
    ASSERT_TRUE(PreviewLoaded(c.widget));
    EXPECT_EQ(shown, std::vector<QRect>{QRect(36, 21, 30, 40)});
    EXPECT_EQ(Find(c.Shot(), kGreen), QRect(36, 21, 30, 40));
    EXPECT_EQ(c.widget.m_nImageWidth, 30u);
    EXPECT_EQ(c.widget.m_nImageHeight, 40u);
}

TEST(PreviewControl, ClickOnAShownImageAndCursor)
{
    ScopedOptions options;
    QTemporaryDir dir;
    Control c;
    int clicks = 0;
    QObject::connect(&c.widget, &CDIBStatic::clicked, [&] { ++clicks; });
    ASSERT_TRUE(c.Load(WriteSolid(dir, "red.png", 40, 30, kRed)));
    const auto press = [&](Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(50, 40), QPointF(50, 40), button, button,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&c.widget, &e);
    };
    press(Qt::RightButton);
    EXPECT_EQ(clicks, 0);
    press(Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    QEvent enter(QEvent::Enter);
    c.widget.setCursor(Qt::CrossCursor);
    QCoreApplication::sendEvent(&c.widget, &enter);
    EXPECT_EQ(c.widget.cursor().shape(), Qt::CrossCursor); // none set: left as it is
    c.widget.m_hCursor = QCursor(Qt::PointingHandCursor);
    QCoreApplication::sendEvent(&c.widget, &enter);
    EXPECT_EQ(c.widget.cursor().shape(), Qt::PointingHandCursor);
}

} // namespace

/*
 * Checks how IconButton draws and names itself. Render paints the button into a pixmap at a chosen
 * device pixel ratio and returns an RGB32 image; Uniform then tells whether anything but the
 * background was drawn, and pixel probes find the icon and the caption. Each test gets a 200x100
 * host widget holding a 40x30 button at (10,10), which the host owns and deletes.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include "support/codec_test_util.h"
#include "ui/framework/controls.h"
#include "ui/framework/icon_button.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A square filled with one colour, so every pixel of the icon is that colour.
QIcon SolidIcon(int size, QColor color)
{
    QPixmap pixmap(size, size);
    pixmap.fill(color);
    return QIcon(pixmap);
}

QImage Render(QWidget& widget, qreal ratio = 1)
{
    // The pixmap has widget size times ratio pixels but paints in logical units; at ratio 2 a
    // 40x30 button gives 80x60 pixels.
    QPixmap pixmap(widget.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    widget.render(&pixmap);
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

bool Uniform(const QImage& image)
{
    // Every pixel is compared with the top-left one.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

class IconButtonTest : public ::testing::Test {
protected:
    IconButtonTest()
    {
        host.resize(200, 100);
        button = new IconButton(&host);
        button->setGeometry(10, 10, 40, 30);
    }
    QWidget host;
    IconButton* button;
};

TEST_F(IconButtonTest, ToolbarLookHasNoFrameUntilCheckedOrPressed)
{
    button->SetToolbarLook(true);
    EXPECT_TRUE(button->IsToolbarLook());
    // No icon is set yet, so without a frame the whole button is one colour.
    EXPECT_TRUE(Uniform(Render(*button)));

    button->setCheckable(true);
    button->setChecked(true);
    EXPECT_FALSE(Uniform(Render(*button)));
    button->setChecked(false);
    button->setDown(true);
    EXPECT_FALSE(Uniform(Render(*button)));
    button->setDown(false);

    button->SetToolbarLook(false); // push look: always a frame
    EXPECT_FALSE(Uniform(Render(*button)));
}

TEST_F(IconButtonTest, IconStandsAtItsOffset)
{
    const QRgb red = qRgb(255, 0, 0);
    button->SetToolbarLook(true);
    button->SetButtonIcon(SolidIcon(8, Qt::red));
    EXPECT_EQ(button->iconSize(), QSize(8, 8));
    const struct {
        int x, y;
    } offsets[] = {{3, 3}, {5, 4}, {0, 10}};
    // The first offset is probed before SetIconOffset is ever called, so (3,3) must be the default
    // offset.
    bool first = true;
    for (const auto& o : offsets) {
        if (!first)
            button->SetIconOffset(o.x, o.y);
        first = false;
        const QImage image = Render(*button);
        // For (5,4) the 8x8 icon covers x 5..12 and y 4..11: corners (5,4) and (12,11) are red,
        // while (4,4), (13,11) and (12,12) are not.
        EXPECT_EQ(image.pixel(o.x, o.y), red) << o.x << "," << o.y;
        EXPECT_EQ(image.pixel(o.x + 7, o.y + 7), red) << o.x << "," << o.y;
        // At x 0 there is no pixel to the left to probe.
        if (o.x > 0) {
            EXPECT_NE(image.pixel(o.x - 1, o.y), red) << o.x << "," << o.y;
        }
        EXPECT_NE(image.pixel(o.x + 8, o.y + 7), red) << o.x << "," << o.y;
        EXPECT_NE(image.pixel(o.x + 7, o.y + 8), red) << o.x << "," << o.y;
    }
}

TEST_F(IconButtonTest, SvgIconIsDrawnForThePixelRatio)
{
    // A white square with a red bar half a unit wide at 7.5: a device pixel of its own at 2x,
    // half of a pixel at 1x.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"bar.svg"_s);
    ASSERT_TRUE(WriteAll(path, R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">
<rect width="16" height="16" fill="#ffffff"/><rect x="7.5" width="0.5" height="16" fill="#ff0000"/>
</svg>)"));
    button->SetToolbarLook(true);
    button->setIconSize(QSize(16, 16));
    button->SetButtonIcon(QIcon(path));
    EXPECT_EQ(button->iconSize(), QSize(16, 16));

    const QImage sharp = Render(*button, 2);
    // At 2x the default offset 3 becomes 6 device pixels. The bar at 7.5 becomes 15, so it sits at
    // column 21, with columns 20 and 22 white.
    const int y = 2 * 3 + 10;
    EXPECT_EQ(sharp.pixel(2 * 3 + 15, y), qRgb(255, 0, 0));
    EXPECT_EQ(sharp.pixel(2 * 3 + 14, y), qRgb(255, 255, 255));
    EXPECT_EQ(sharp.pixel(2 * 3 + 16, y), qRgb(255, 255, 255));

    const QImage plain = Render(*button, 1);
    // At 1x, column 3+7 covers icon units 7..8, which the bar fills by half, so the pixel mixes
    // red and white: full red, with green between the two bounds.
    const QRgb half = plain.pixel(3 + 7, 3 + 5);
    EXPECT_EQ(qRed(half), 255);
    EXPECT_GT(qGreen(half), 64);
    EXPECT_LT(qGreen(half), 192);
}

TEST_F(IconButtonTest, CaptionFollowsTheIcon)
{
    button->resize(90, 30);
    button->SetToolbarLook(true);
    button->SetButtonIcon(SolidIcon(8, Qt::red));
    SetControlText(button, u"Go"_s);
    const QImage image = Render(*button);
    // The top-right corner lies beyond the caption, so it gives the background colour.
    const QRgb background = image.pixel(image.width() - 1, 0);
    int leftmostInk = -1;
    for (int x = 0; x < image.width() && leftmostInk < 0; ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QRgb p = image.pixel(x, y);
            if (p != background && p != qRgb(255, 0, 0)) {
                leftmostInk = x;
                break;
            }
        }
    // The icon ends at 3+8, so the caption's first ink must lie past it, but within 12 pixels.
    EXPECT_GT(leftmostInk, 3 + 8); // text, right of the icon
    EXPECT_LT(leftmostInk, 3 + 8 + 12);
}

TEST_F(IconButtonTest, TooltipNamesAButtonWithoutCaption)
{
    button->SetTooltipText(u"Thumbnails"_s);
    EXPECT_EQ(button->toolTip(), u"Thumbnails"_s);
    EXPECT_EQ(button->accessibleName(), u"Thumbnails"_s);

    // A button with a caption keeps the caption, minus its "&", as its accessible name. Its
    // tooltip still becomes the tooltip, while a button without a caption uses the tooltip as its
    // name.
    IconButton captioned(&host);
    SetControlText(&captioned, u"&Start"_s);
    captioned.SetTooltipText(u"Starts the run"_s);
    EXPECT_EQ(captioned.toolTip(), u"Starts the run"_s);
    EXPECT_EQ(captioned.accessibleName(), u"Start"_s);
}

} // namespace

/*
 * Checks how a CxImage becomes a QImage and how it is painted with a QPainter, comparing each
 * pixel with what the image itself reports. The format is chosen by depth and alpha: 24 bits give
 * BGR888, 24 bits with alpha give ARGB32, and a 4-bit palette image gives Indexed8.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "engine/kit/ximage.h"
#include "kit/pixel_fixtures.h"

TEST(Display, FormatsAndPixels)
{
    const CxImage rgb = fixtures::Patterned(5, 3, 24);
    QImage a = rgb.MakeQImage();
    EXPECT_EQ(a.format(), QImage::Format_BGR888);
    const CxImage alpha = fixtures::Patterned(5, 3, 24, true);
    QImage b = alpha.MakeQImage();
    EXPECT_EQ(b.format(), QImage::Format_ARGB32);
    CxImage pal = fixtures::Patterned(5, 3, 4);
    pal.SetTransIndex(2);
    QImage c = pal.MakeQImage();
    EXPECT_EQ(c.format(), QImage::Format_Indexed8);

    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            const RGBQUAD p = rgb.PixelColorTop(x, y);
            EXPECT_EQ(a.pixel(int(x), int(y)), qRgb(p.rgbRed, p.rgbGreen, p.rgbBlue));
            const RGBQUAD q = alpha.PixelColorTop(x, y);
            EXPECT_EQ(b.pixel(int(x), int(y)),
                      qRgba(q.rgbRed, q.rgbGreen, q.rgbBlue, q.rgbReserved));
            const RGBQUAD r = pal.PixelColorTop(x, y);
            // Only the index marked by SetTransIndex loses its alpha; every other palette index
            // stays opaque.
            const int expectedAlpha = pal.PixelIndexTop(x, y) == 2 ? 0 : 255;
            EXPECT_EQ(c.pixel(int(x), int(y)),
                      qRgba(r.rgbRed, r.rgbGreen, r.rgbBlue, expectedAlpha));
        }
    }
    EXPECT_TRUE(CxImage().MakeQImage().isNull());
}

TEST(Display, DrawStretchesSmoothlyOrNot)
{
    CxImage img;
    ASSERT_TRUE(img.Create(2, 1, 24));
    // Bytes 3 to 5 are the three channels of the second pixel.
    img.ScanLine(0)[3] = img.ScanLine(0)[4] = img.ScanLine(0)[5] = 255; // black, white
    for (bool smooth : {false, true}) {
        QImage canvas(120, 20, QImage::Format_RGB32);
        canvas.fill(Qt::red);
        {
            QPainter painter(&canvas);
            img.Draw(painter, QRect(10, 5, 100, 10), smooth);
        }
        // The target spans columns 10 to 109. The columns just outside it keep the red fill, and
        // the first and last columns inside it show the two source pixels unblended.
        EXPECT_EQ(canvas.pixel(9, 10), qRgb(255, 0, 0));
        EXPECT_EQ(canvas.pixel(10, 10), qRgb(0, 0, 0));
        EXPECT_EQ(canvas.pixel(109, 10), qRgb(255, 255, 255));
        EXPECT_EQ(canvas.pixel(110, 10), qRgb(255, 0, 0));
        // Column 60 lies halfway between the two stretched pixels, so smoothing must mix black and
        // white there, while plain scaling must pick one of them.
        const int mid = qRed(canvas.pixel(60, 10));
        if (smooth) {
            EXPECT_GT(mid, 0);
            EXPECT_LT(mid, 255);
        } else {
            EXPECT_TRUE(mid == 0 || mid == 255);
        }
    }
}

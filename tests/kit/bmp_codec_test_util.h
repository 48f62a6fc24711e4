#pragma once

// Helpers shared by the tests of the BMP, ICO, TGA and PCX codecs.

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"
#include "support/imagemagick.h"

namespace codec_test {

inline QString Fixture(const char* name)
{
    return QStringLiteral(KADREL_FIXTURES_DIR "/other/") + QString::fromUtf8(name);
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline bool DecodeBytes(const QByteArray& bytes, uint32_t format, CxImage& image)
{
    return image.Decode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                        format);
}

// Through one codec only, without the detection of CxImage::Decode.
inline bool DecodeWith(const ImageCodec& codec, const QByteArray& bytes, CxImage& image)
{
    return codec.decode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                        image);
}

inline QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

enum class AlphaCheck {
    Compare,    // our alpha (255 without a plane) equals ImageMagick's
    ColourOnly, // ImageMagick honours an alpha we ignore on purpose
};

// Every pixel of ours equals ImageMagick's reading of the same file.
inline void ExpectMatchesImageMagick(const CxImage& ours, const QString& path, int tolerance = 0,
                                     AlphaCheck alpha = AlphaCheck::Compare)
{
    // ImageMagick 6 keeps the rows of a bottom-up TGA as stored and only
    // records the orientation: -auto-orient applies it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString oriented = dir.filePath(QStringLiteral("oriented.png"));
    RunImageMagick(QStringLiteral("convert"),
                   {path + QStringLiteral("[0]"), QStringLiteral("-auto-orient"), oriented});
    RgbaPixels ref;
    ASSERT_TRUE(ReadWithImageMagick(oriented, &ref)) << path.toStdString();
    ASSERT_EQ(ref.width, ours.GetWidth()) << path.toStdString();
    ASSERT_EQ(ref.height, ours.GetHeight()) << path.toStdString();
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x) {
            const RGBQUAD c = ours.PixelColorTop(x, y);
            const uint8_t* r = ref.at(x, y);
            if (alpha == AlphaCheck::Compare) {
                ASSERT_EQ(c.rgbReserved, r[3]) << path.toStdString() << " " << x << "," << y;
                if (r[3] == 0)
                    continue; // the colour of an invisible pixel is nobody's business
            }
            ASSERT_NEAR(c.rgbRed, r[0], tolerance) << path.toStdString() << " " << x << "," << y;
            ASSERT_NEAR(c.rgbGreen, r[1], tolerance) << path.toStdString() << " " << x << "," << y;
            ASSERT_NEAR(c.rgbBlue, r[2], tolerance) << path.toStdString() << " " << x << "," << y;
        }
}

// Same size, depth and colours (alpha included) pixel for pixel.
inline void ExpectSamePixels(const CxImage& a, const CxImage& b)
{
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        for (uint32_t x = 0; x < a.GetWidth(); ++x) {
            const RGBQUAD p = a.PixelColorTop(x, y), q = b.PixelColorTop(x, y);
            ASSERT_EQ(p.rgbRed, q.rgbRed) << x << "," << y;
            ASSERT_EQ(p.rgbGreen, q.rgbGreen) << x << "," << y;
            ASSERT_EQ(p.rgbBlue, q.rgbBlue) << x << "," << y;
            ASSERT_EQ(p.rgbReserved, q.rgbReserved) << x << "," << y;
        }
}

// A test picture: a colour palette (or gradients at 24 bits) with an index
// pattern that changes along both axes, so flips and shifts show; optionally
// an alpha plane with every level.
inline CxImage MakeImage(uint32_t width, uint32_t height, uint32_t bpp, bool alpha = false)
{
    CxImage img;
    EXPECT_TRUE(img.Create(width, height, bpp));
    if (bpp <= 8) {
        for (uint32_t i = 0; i < img.GetNumColors(); ++i)
            img.SetPaletteColor(uint8_t(i), {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13), 0});
    }
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (bpp <= 8) {
                img.SetPixelIndexTop(x, y, uint8_t((x + 3 * y) % img.GetNumColors()));
            } else {
                uint8_t* p = img.ScanLine(y) + x * 3;
                p[0] = uint8_t(x * 37 + y);
                p[1] = uint8_t(y * 51);
                p[2] = uint8_t(255 - x * 13);
            }
        }
    if (alpha) {
        img.AlphaCreate();
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                img.AlphaLine(y)[x] = uint8_t((x * 29 + y * 71) & 0xFF);
    }
    return img;
}

} // namespace codec_test

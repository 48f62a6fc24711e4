#pragma once

// Helpers shared by the tests of the BMP, ICO, TGA and PCX codecs; the general
// ones are in support/codec_test_util.h.

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/imagemagick.h"

namespace codec_test {

inline QString Fixture(const char* name)
{
    return QStringLiteral(KADREL_FIXTURES_DIR "/other/") + QString::fromUtf8(name);
}

// Through one codec only, without the detection of CxImage::Decode.
inline bool DecodeWith(const ImageCodec& codec, const QByteArray& bytes, CxImage& image)
{
    return codec.decode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                        image);
}

// Every pixel of ours equals ImageMagick's reading of the same file, its
// orientation applied.
inline void ExpectMatchesOrientedImageMagick(const CxImage& ours, const QString& path,
                                             int tolerance = 0,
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
    ExpectPixelsMatch(ours, ref, tolerance, alpha, path.toStdString());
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

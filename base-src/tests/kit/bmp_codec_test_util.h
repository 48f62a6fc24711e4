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

} // namespace codec_test

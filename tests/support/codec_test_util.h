#pragma once

// Helpers shared by the codec tests: bytes in and out of files, decoding from
// memory and comparing our pixels with ImageMagick's reading.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/imagemagick.h"

// The whole file, or nothing when it cannot be read.
QByteArray ReadAll(const QString& path);
bool WriteAll(const QString& path, const QByteArray& bytes);

// ImageMagick's decode of each file (first frame, 8-bit RGBA, top-down rows),
// in one run for all of them; `extra` goes before the output options.
// `scratch` is a folder for the intermediate files.
std::vector<QByteArray> DecodeWithImageMagick(const QStringList& paths, const QString& scratch,
                                              const QStringList& extra = {});

inline QByteArray Bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// v as four bytes, most significant first.
inline QByteArray Be32Bytes(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// A PNG/MNG chunk: length, four-letter type, body and the CRC of type and body.
inline QByteArray PngChunk(const char* type, const QByteArray& body)
{
    const QByteArray typed = QByteArray(type, 4) + body;
    uint32_t crc = 0xFFFFFFFF;
    for (char ch : typed) {
        crc ^= uint8_t(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return Be32Bytes(uint32_t(body.size())) + typed + Be32Bytes(~crc);
}

// The file the kit's encoder writes for `image` as `format`; empty when it fails.
inline QByteArray EncodeBytes(const CxImage& image, uint32_t format)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    const bool ok = f && image.Encode(f, format);
    if (f)
        std::fclose(f);
    const QByteArray bytes = ok ? QByteArray(data, qsizetype(size)) : QByteArray();
    std::free(data);
    return bytes;
}

inline bool DecodeBytes(const QByteArray& bytes, CxImage& image, uint32_t format)
{
    return image.Decode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                        format);
}

inline bool DecodeBytes(const std::string& bytes, CxImage& image, uint32_t format)
{
    return image.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), format);
}

enum class AlphaCheck {
    ColourOnly, // ImageMagick honours an alpha we ignore on purpose
    Compare,    // our alpha (255 without a plane) equals ImageMagick's; invisible colours skipped
    Near,       // our alpha within the tolerance of ImageMagick's, on every pixel
};

// Every pixel of ours against the reference, colour within the tolerance.
inline void ExpectPixelsMatch(const CxImage& ours, const RgbaPixels& ref, int tolerance,
                              AlphaCheck alpha, const std::string& label)
{
    ASSERT_EQ(ref.width, ours.GetWidth()) << label;
    ASSERT_EQ(ref.height, ours.GetHeight()) << label;
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x) {
            const RGBQUAD c = ours.PixelColorTop(x, y);
            const uint8_t* r = ref.at(x, y);
            if (alpha == AlphaCheck::Compare) {
                ASSERT_EQ(c.rgbReserved, r[3]) << label << " " << x << "," << y;
                if (r[3] == 0)
                    continue; // the colour of an invisible pixel is nobody's business
            }
            ASSERT_NEAR(c.rgbRed, r[0], tolerance) << label << " " << x << "," << y;
            ASSERT_NEAR(c.rgbGreen, r[1], tolerance) << label << " " << x << "," << y;
            ASSERT_NEAR(c.rgbBlue, r[2], tolerance) << label << " " << x << "," << y;
            if (alpha == AlphaCheck::Near) {
                ASSERT_NEAR(c.rgbReserved, r[3], tolerance) << label << " " << x << "," << y;
            }
        }
}

// Every pixel of ours equals ImageMagick's reading of the same file (its first frame).
inline void ExpectMatchesImageMagick(const CxImage& ours, const QString& path, int tolerance = 0,
                                     AlphaCheck alpha = AlphaCheck::ColourOnly)
{
    RgbaPixels ref;
    ASSERT_TRUE(ReadWithImageMagick(path, &ref)) << path.toStdString();
    ExpectPixelsMatch(ours, ref, tolerance, alpha, path.toStdString());
}

// Same size and colours (alpha included) pixel for pixel.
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
        EXPECT_TRUE(img.AlphaCreate());
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                img.AlphaLine(y)[x] = uint8_t((x * 29 + y * 71) & 0xFF);
    }
    return img;
}

// A test with its own scratch folder, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"
#include "support/little_endian.h"

namespace {

// A small Windows metafile written record by record (all values little-endian).
class Metafile {
public:
    void Record(uint16_t function, std::initializer_list<int> words)
    {
        Put32(m_records, uint32_t(3 + words.size()));
        Put16(m_records, function);
        for (int w : words)
            Put16(m_records, uint16_t(w));
        m_maxRecord = std::max<uint32_t>(m_maxRecord, uint32_t(3 + words.size()));
    }
    void SolidBrush(uint32_t colorref)
    {
        Put32(m_records, 7);
        Put16(m_records, 0x02FC); // META_CREATEBRUSHINDIRECT
        Put16(m_records, 0);      // BS_SOLID
        Put32(m_records, colorref);
        Put16(m_records, 0);
        ++m_objects;
    }
    void NullPen()
    {
        Put32(m_records, 8);
        Put16(m_records, 0x02FA); // META_CREATEPENINDIRECT
        Put16(m_records, 5);      // PS_NULL
        Put32(m_records, 0);
        Put32(m_records, 0);
        ++m_objects;
    }
    // The placeable header gives the picture's size in units of 1/inch inch.
    QByteArray Bytes(bool placeable, int16_t right, int16_t bottom, uint16_t inch) const
    {
        QByteArray records = m_records;
        Put32(records, 3);
        Put16(records, 0); // META_EOF
        QByteArray out;
        if (placeable) {
            QByteArray head;
            Put32(head, 0x9AC6CDD7);
            for (int v : {0, 0, 0, int(right), int(bottom), int(inch)})
                Put16(head, uint16_t(v));
            Put32(head, 0);
            uint16_t sum = 0;
            for (int i = 0; i < 20; i += 2)
                sum ^= uint16_t(uint8_t(head[i]) | uint8_t(head[i + 1]) << 8);
            Put16(head, sum);
            out += head;
        }
        Put16(out, 1);
        Put16(out, 9);
        Put16(out, 0x0300);
        Put32(out, uint32_t((18 + records.size()) / 2));
        Put16(out, m_objects);
        Put32(out, std::max<uint32_t>(m_maxRecord, 8));
        Put16(out, 0);
        return out + records;
    }

private:
    QByteArray m_records;
    uint16_t m_objects = 0;
    uint32_t m_maxRecord = 0;
};

// A 100 x 50 unit picture: red left half, blue bottom-right quarter, the rest unpainted.
Metafile TwoRectangles()
{
    Metafile m;
    m.Record(0x020B, {0, 0});    // META_SETWINDOWORG y, x
    m.Record(0x020C, {50, 100}); // META_SETWINDOWEXT y, x
    m.NullPen();
    m.Record(0x012D, {0});    // META_SELECTOBJECT
    m.SolidBrush(0x000000FF); // red
    m.Record(0x012D, {1});
    m.Record(0x041B, {50, 50, 0, 0}); // META_RECTANGLE bottom, right, top, left
    m.Record(0x01F0, {1});            // META_DELETEOBJECT
    m.SolidBrush(0x00FF0000);         // blue
    m.Record(0x012D, {1});
    m.Record(0x041B, {50, 100, 25, 50});
    return m;
}

} // namespace

TEST(WmfCodec, RendersAPlaceableMetafileAt96Dpi)
{
    // One unit a pixel: 96 units an inch, rendered at 96 dots an inch.
    const QByteArray bytes = TwoRectangles().Bytes(true, 100, 50, 96);
    CxImage img;
    ASSERT_TRUE(DecodeBytes(bytes, img, CXIMAGE_FORMAT_WMF));
    EXPECT_EQ(img.GetType(), CXIMAGE_FORMAT_WMF);
    EXPECT_EQ(img.GetWidth(), 100u);
    EXPECT_EQ(img.GetHeight(), 50u);
    const auto colour = [&](uint32_t x, uint32_t y) {
        const RGBQUAD c = img.PixelColorTop(x, y);
        return uint32_t(c.rgbRed) << 16 | c.rgbGreen << 8 | c.rgbBlue;
    };
    EXPECT_EQ(colour(10, 10), 0xFF0000u);
    EXPECT_EQ(colour(40, 45), 0xFF0000u);
    EXPECT_EQ(colour(90, 40), 0x0000FFu);
    EXPECT_EQ(colour(60, 40), 0x0000FFu);
    // Unpainted area: the background, not the rectangles' colours.
    EXPECT_NE(colour(90, 10), 0xFF0000u);
    EXPECT_NE(colour(90, 10), 0x0000FFu);

    // Twice the units an inch: half the pixels.
    ASSERT_TRUE(DecodeBytes(TwoRectangles().Bytes(true, 100, 50, 192), img, CXIMAGE_FORMAT_WMF));
    EXPECT_EQ(img.GetWidth(), 50u);
    EXPECT_EQ(img.GetHeight(), 25u);

    // Without the placeable header the library picks a size; the drawing still shows.
    ASSERT_TRUE(DecodeBytes(TwoRectangles().Bytes(false, 0, 0, 0), img, CXIMAGE_FORMAT_WMF));
    EXPECT_GT(img.GetWidth(), 0u);
    EXPECT_EQ(img.PixelColorTop(1, 1).rgbRed, 255);

    // Read only.
    QTemporaryDir dir;
    EXPECT_FALSE(img.Save(dir.filePath("x.wmf"), CXIMAGE_FORMAT_WMF));
}

TEST(WmfCodec, RefusesEmfHugePicturesAndBrokenFiles)
{
    CxImage img;
    // An enhanced metafile: record type 1 (EMR_HEADER), " EMF" at offset 40.
    QByteArray emf(88, '\0');
    emf[0] = 1;
    emf[4] = 88;
    emf.replace(40, 4, " EMF");
    EXPECT_FALSE(DecodeBytes(emf, img, CXIMAGE_FORMAT_WMF));

    // 30000 units at one unit an inch would be 2.88 million pixels a side.
    EXPECT_FALSE(
        DecodeBytes(TwoRectangles().Bytes(true, 30000, 30000, 1), img, CXIMAGE_FORMAT_WMF));
    EXPECT_FALSE(img.IsValid());

    const QByteArray good = TwoRectangles().Bytes(true, 100, 50, 96);
    // A largest record of 2 GB announced in a file of a few hundred bytes.
    QByteArray greedy = good;
    greedy.replace(22 + 12, 4, QByteArray("zzzz"));
    EXPECT_FALSE(DecodeBytes(greedy, img, CXIMAGE_FORMAT_WMF));

    for (int n = 1; n < good.size(); n += 3)
        DecodeBytes(good.left(n), img, CXIMAGE_FORMAT_WMF); // must neither crash nor hang
    for (int n : {1, 10, 21, 30})
        EXPECT_FALSE(DecodeBytes(good.left(n), img, CXIMAGE_FORMAT_WMF)) << n;
    for (int i = 22; i < good.size(); ++i) {
        QByteArray bad = good;
        bad[i] = char(0xFF);
        if (DecodeBytes(bad, img, CXIMAGE_FORMAT_WMF)) {
            EXPECT_LE(uint64_t(img.GetWidth()) * img.GetHeight(), CxImage::kMaxPixels);
        }
    }
}

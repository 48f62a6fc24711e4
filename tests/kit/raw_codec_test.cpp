/*
 * Tests the camera-raw codec on DNG files that LinearDng builds in memory. Bytes lays out a
 * little-endian TIFF: the header, one IFD, the tag values too long for an entry, then the pixel
 * strip, and it patches the strip offset once that layout is known. The tests decode these bytes
 * through CxImage or straight through RawCodec and check the size, orientation and colour of the
 * developed picture. They also check that the thread count is unchanged after a mosaic decode,
 * that the probe claims only raw signatures, and that truncated, corrupted or oversized variants
 * fail or stay within the pixel limit.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "engine/kit/codecs/codec.h"
#include "engine/kit/ximage.h"
#include "platform/thread_start.h"
#include "support/thread_count.h"

namespace {

// A minimal linear DNG (a TIFF with the DNG tags, three 16-bit samples a
// pixel, no mosaic), built here because no tool on the machine writes camera
// raw files. The left half is red, the right half blue. With `mosaic`, one
// sample a pixel behind an RGGB colour filter, as a camera's sensor gives it.
class LinearDng {
public:
    uint32_t width = 32, height = 24; // LibRaw refuses pictures under 22 pixels a side
    uint16_t orientation = 1;
    bool withPixels = true; // false: the header announces pixels the file lacks
    bool mosaic = false;

    // Builds the whole file in one pass over a fixed tag list; the public fields are read at call
    // time, so set them before calling.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> pixels;
        // With withPixels false the strip stays empty while the tags still announce width*height
        // samples.
        for (uint32_t y = 0; withPixels && y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                static const uint16_t kRed[3] = {60000, 3000, 3000}, kBlue[3] = {3000, 3000, 60000};
                // In mosaic mode the index y%2 + x%2 picks the channel: (0,0) red, (0,1) and (1,0)
                // green, (1,1) blue.
                const uint16_t* rgb = x < width / 2 ? kRed : kBlue;
                if (mosaic) // R G / G B
                    Put(pixels, rgb[(y % 2) + (x % 2)], 2);
                else
                    for (int c = 0; c < 3; ++c)
                        Put(pixels, rgb[c], 2);
            }
        // One IFD entry: tag id, TIFF field type (1 byte, 2 ASCII, 3 short, 4 long, 5 rational, 10
        // signed rational), value count, and the value already encoded.
        struct Tag {
            uint16_t id, type;
            uint32_t count;
            std::vector<uint8_t> value;
        };
        const auto longs = [](std::initializer_list<uint32_t> v) {
            std::vector<uint8_t> b;
            for (uint32_t x : v)
                Put(b, x, 4);
            return b;
        };
        const auto shorts = [](std::initializer_list<uint16_t> v) {
            std::vector<uint8_t> b;
            for (uint16_t x : v)
                Put(b, x, 2);
            return b;
        };
        // ASCII values keep their terminating zero, so each string's count is its length plus one.
        const auto text = [](const char* s) {
            return std::vector<uint8_t>(s, s + std::char_traits<char>::length(s) + 1);
        };
        std::vector<uint8_t> matrix; // identity, as signed rationals
        for (int i = 0; i < 9; ++i) {
            // i%4 == 0 holds for 0, 4 and 8, the diagonal of the 3x3 matrix; each entry is a
            // numerator and a denominator of 1, 72 bytes in all.
            Put(matrix, i % 4 == 0 ? 1 : 0, 4);
            Put(matrix, 1, 4);
        }
        // Each type and count must match the size of its value; the strip byte count is 32*24*6 =
        // 4608 for the default linear image, or 32*24*2 = 1536 with mosaic.
        std::vector<Tag> tags = {
            {254, 4, 1, longs({0})},
            {256, 4, 1, longs({width})},
            {257, 4, 1, longs({height})},
            mosaic ? Tag{258, 3, 1, shorts({16})} : Tag{258, 3, 3, shorts({16, 16, 16})},
            {259, 3, 1, shorts({1})},
            {262, 3, 1, shorts({uint16_t(mosaic ? 32803 : 34892)})}, // colour filter, linear raw
            {271, 2, 7, text("Kadrel")},
            {272, 2, 5, text("Test")},
            {273, 4, 1, longs({0})}, // strip offset, set below
            {274, 3, 1, shorts({orientation})},
            {277, 3, 1, shorts({uint16_t(mosaic ? 1 : 3)})},
            {278, 4, 1, longs({height})},
            {279, 4, 1, longs({width * height * (mosaic ? 2 : 6)})},
            {33421, 3, 2, shorts({2, 2})}, // CFARepeatPatternDim
            {33422, 1, 4, {0, 1, 1, 2}},   // CFAPattern: RGGB
            {284, 3, 1, shorts({1})},
            {50706, 1, 4, {1, 4, 0, 0}}, // DNGVersion
            {50708, 2, 12, text("Kadrel Test")},
            {50717, 4, 1, longs({65535})},            // WhiteLevel
            {50721, 10, 9, matrix},                   // ColorMatrix1
            {50728, 5, 3, longs({1, 1, 1, 1, 1, 1})}, // AsShotNeutral
            {50778, 3, 1, shorts({21})},              // CalibrationIlluminant1: D65
        };
        // A 2-byte entry count, 12 bytes an entry and a 4-byte next-IFD offset: with these 22 tags
        // that is 2+264+4 = 270 bytes.
        const uint32_t ifdSize = 2 + 12 * uint32_t(tags.size()) + 4;
        std::vector<uint8_t> extra;
        std::vector<uint32_t> where(tags.size(), 0);
        // Values over four bytes cannot sit in the entry, so they follow the IFD at offsets kept
        // in where; the 8 skips the TIFF header.
        for (size_t i = 0; i < tags.size(); ++i)
            if (tags[i].value.size() > 4) {
                where[i] = 8 + ifdSize + uint32_t(extra.size());
                extra.insert(extra.end(), tags[i].value.begin(), tags[i].value.end());
                // Pads so each out-of-line value starts at an even offset.
                if (extra.size() % 2)
                    extra.push_back(0);
            }
        // Pixels come after the out-of-line values, so the strip offset is known only now.
        const uint32_t dataOffset = 8 + ifdSize + uint32_t(extra.size());
        // Little-endian header, matching Put's byte order, with the first IFD right after it at
        // offset 8.
        std::vector<uint8_t> out = {'I', 'I', 42, 0};
        Put(out, 8, 4);
        Put(out, tags.size(), 2);
        for (size_t i = 0; i < tags.size(); ++i) {
            Put(out, tags[i].id, 2);
            Put(out, tags[i].type, 2);
            Put(out, tags[i].count, 4);
            // Tag 273 was built with offset 0; its real value goes in here, and at 4 bytes it fits
            // inline.
            std::vector<uint8_t> v = tags[i].id == 273 ? longs({dataOffset}) : tags[i].value;
            if (v.size() > 4) {
                Put(out, where[i], 4);
            } else {
                // Inline values are zero-padded to fill the entry's 4-byte value field.
                v.resize(4, 0);
                out.insert(out.end(), v.begin(), v.end());
            }
        }
        // A next-IFD offset of 0 marks this as the only IFD.
        Put(out, 0, 4);
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }

private:
    // Writes the low bytes of v, least significant first; higher bytes beyond the given width are
    // dropped.
    static void Put(std::vector<uint8_t>& b, uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
};

bool DecodeRaw(const std::vector<uint8_t>& bytes, CxImage& image)
{
    // Goes through the raw codec itself rather than through CxImage::Decode and its format
    // selection.
    return RawCodec().decode(bytes.data(), bytes.size(), image);
}

} // namespace

TEST(RawCodec, DevelopsADngIntoEightBitRgb)
{
    const std::vector<uint8_t> bytes = LinearDng().Bytes();
    CxImage img;
    ASSERT_TRUE(img.Decode(bytes.data(), bytes.size(), CXIMAGE_FORMAT_RAW));
    EXPECT_EQ(img.GetType(), CXIMAGE_FORMAT_RAW);
    EXPECT_EQ(img.GetBpp(), 24u);
    EXPECT_EQ(img.GetWidth(), 32u);
    EXPECT_EQ(img.GetHeight(), 24u);
    // Both samples sit on the middle row, well away from the colour border at x = 16.
    const RGBQUAD left = img.PixelColorTop(3, 12), right = img.PixelColorTop(28, 12);
    EXPECT_GT(left.rgbRed, 200);
    EXPECT_LT(left.rgbBlue, 128);
    EXPECT_GT(right.rgbBlue, 200);
    EXPECT_LT(right.rgbRed, 128);
}

// LibRaw's demosaicing uses OpenMP, whose runtime keeps the threads it starts:
// developing a sensor's mosaic on a thread of ours leaves the process's
// threads as they were, so a thread the system cannot give never ends it.
TEST(RawCodec, DevelopsAMosaicWithoutStartingThreads)
{
    LinearDng dng;
    dng.mosaic = true;
    // Even sides keep every 2x2 RGGB cell complete.
    dng.width = 256;
    dng.height = 192;
    const std::vector<uint8_t> bytes = dng.Bytes();
    CxImage img;
    int before = -1, after = -1;
    bool decoded = false;
    // Both counts are taken on the worker itself, around the decode, so any thread the decode
    // leaves running shows up as a difference.
    Thread worker = StartThread("raw test", [&] {
        before = ProcessThreadCount();
        decoded = DecodeRaw(bytes, img);
        after = ProcessThreadCount();
    });
    ASSERT_TRUE(worker.joinable());
    worker.join();
    ASSERT_TRUE(decoded);
    EXPECT_EQ(after, before);
    EXPECT_EQ(img.GetWidth(), 256u);
    EXPECT_EQ(img.GetHeight(), 192u);
    const RGBQUAD left = img.PixelColorTop(40, 96), right = img.PixelColorTop(216, 96);
    EXPECT_GT(left.rgbRed, left.rgbBlue);
    EXPECT_GT(right.rgbBlue, right.rgbRed);
}

TEST(RawCodec, TurnsAsTheCameraRecorded)
{
    LinearDng dng;
    dng.orientation = 6; // the top row becomes the right column
    CxImage img;
    ASSERT_TRUE(DecodeRaw(dng.Bytes(), img));
    // Orientation 6 swaps the sides, so the 32x24 sensor comes out 24 wide and 32 tall.
    EXPECT_EQ(img.GetWidth(), 24u);
    EXPECT_EQ(img.GetHeight(), 32u);
    // The red left half of the sensor ends up on top.
    EXPECT_GT(img.PixelColorTop(12, 3).rgbRed, 200);
    EXPECT_GT(img.PixelColorTop(12, 28).rgbBlue, 200);
}

TEST(RawCodec, ClaimsOnlyRawSignaturesAndFailsCleanly)
{
    // Pads each signature to 64 bytes so the probe has data to read after it; only padding
    // follows, so decode must fail.
    const auto padded = [](std::string head) {
        head.resize(64, '\x5A');
        return std::vector<uint8_t>(head.begin(), head.end());
    };
    const ImageCodec& raw = RawCodec();
    for (const std::string& head :
         {std::string("II*\0", 4), std::string("MM\0*", 4), std::string("IIRO"),
          std::string("IIU\0", 4), std::string("II\x1a\0\0\0HEAPCCDR", 14),
          std::string("FUJIFILMCCD-RAW 0201"), std::string("\0MRM", 4), std::string("FOVb")}) {
        const std::vector<uint8_t> bytes = padded(head);
        EXPECT_TRUE(raw.probe(bytes.data(), bytes.size())) << head;
        CxImage img;
        EXPECT_FALSE(raw.decode(bytes.data(), bytes.size(), img)) << head;
    }
    // PNG, JPEG, BMP and GIF headers must not be claimed.
    for (const std::string& head : {std::string("\x89PNG\r\n\x1a\n"), std::string("\xFF\xD8\xFF"),
                                    std::string("BM"), std::string("GIF89a")}) {
        const std::vector<uint8_t> bytes = padded(head);
        EXPECT_FALSE(raw.probe(bytes.data(), bytes.size())) << head;
    }

    LinearDng huge;
    // 10^10 pixels are announced with no pixel data, and the decode must return false.
    huge.width = huge.height = 100000;
    huge.withPixels = false;
    CxImage img;
    EXPECT_FALSE(DecodeRaw(huge.Bytes(), img));

    const std::vector<uint8_t> good = LinearDng().Bytes();
    // Prefixes of 16, 40 and 100 bytes end inside the header or the 270-byte IFD, so each must
    // fail.
    for (size_t n : {size_t(16), size_t(40), size_t(100)})
        EXPECT_FALSE(DecodeRaw(std::vector<uint8_t>(good.begin(), good.begin() + n), img)) << n;
    // Longer cuts every 97 bytes land in the values or the strip; a cut may decode or not, but any
    // success must still give the full width.
    for (size_t n = 100; n < good.size(); n += 97) {
        if (DecodeRaw(std::vector<uint8_t>(good.begin(), good.begin() + n), img)) {
            EXPECT_EQ(img.GetWidth(), 32u);
        }
    }
    // XORs single bytes from 8 to 398, covering the IFD and the start of the values; whatever
    // still decodes must stay within kMaxPixels.
    for (size_t i = 8; i < 400; i += 3) {
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0xA5;
        if (DecodeRaw(bad, img)) {
            EXPECT_LE(uint64_t(img.GetWidth()) * img.GetHeight(), CxImage::kMaxPixels);
        }
    }
    QTemporaryDir dir;
    // Raw is read-only: CxImage reports the format as not writable.
    EXPECT_FALSE(CxImage::IsTypeWritable(CXIMAGE_FORMAT_RAW));
}

/*
 * Tests the icon and cursor codec: which directory entry is chosen, how alpha comes from 32-bit
 * DIBs or the AND mask, round trips compared with ImageMagick, the 256-pixel write limit and
 * damaged files. The helpers build files by hand: MakeIconFile and IconListing write the 6-byte
 * header and 16-byte directory entries with the little-endian Put16 and Put32, while IconDib and
 * PngOneRowShort make the image data. LargeImageCounter is installed through ScopedFrameAllowance
 * for one decode to count how many large images it allocates.
 */
#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include <zlib.h>

#include <QStringList>

#include "bmp_codec_test_util.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/dib.h"
#include "engine/kit/frame_allowance.h"

using namespace codec_test;

namespace {

// Writes the low 16 bits low byte first, so 0x1234 becomes 34 12; at + 1 must already be inside v.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
// Two halves, low half first: 0x00010002 becomes 02 00 01 00.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}

// An icon (type 1) or cursor (type 2) file holding the given DIBs or PNG files.
std::vector<uint8_t> MakeIconFile(uint16_t type, const std::vector<std::vector<uint8_t>>& images)
{
    // The header and every entry start zeroed; each entry's width, height and colour bytes stay
    // zero, and only type, count, sizes and offsets are filled in.
    std::vector<uint8_t> v(6 + 16 * images.size(), 0);
    Put16(v, 2, type);
    Put16(v, 4, uint32_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t entry = 6 + 16 * i;
        Put32(v, entry + 8, uint32_t(images[i].size()));
        // The offset is the file length before this image is appended, so images follow the
        // directory in order; with two images the first sits at 6 + 32 = 38.
        Put32(v, entry + 12, uint32_t(v.size()));
        v.insert(v.end(), images[i].begin(), images[i].end());
    }
    return v;
}

std::vector<uint8_t> IconDib(const CxImage& image)
{
    std::vector<uint8_t> dib;
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(EncodeDib(image, DibKind::Icon, dib));
    return dib;
}

// The alpha an icon can keep of a pixel: all of it at 32 bits, else the AND mask.
uint8_t ExpectedAlpha(const CxImage& src, uint32_t x, uint32_t y, bool fullAlpha)
{
    if (src.AlphaIsValid())
        return fullAlpha ? src.AlphaLine(y)[x] : (src.AlphaLine(y)[x] < 128 ? 0 : 255);
    if (src.GetTransIndex() >= 0 && src.PixelIndexTop(x, y) == uint32_t(src.GetTransIndex()))
        return 0;
    return 255;
}

// A grey PNG of side x side whose image data stops one row short; `inside`,
// when given, is the data of a private chunk before it.
QByteArray PngOneRowShort(uint32_t side, const QByteArray& inside = {})
{
    const QByteArray ihdr = Be32Bytes(side) + Be32Bytes(side) + QByteArray("\x08\0\0\0\0", 5);
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr);
    if (!inside.isEmpty())
        png += PngChunk("prVt", inside);
    // Each row is one filter byte plus side grey bytes, and there are side - 1 rows; at 1024 that
    // is 1025 * 1023 = 1,048,575 zero bytes.
    const std::vector<uint8_t> rows(size_t(side + 1) * (side - 1), 0);
    std::vector<uint8_t> packed(compressBound(uLong(rows.size())));
    uLongf packedSize = uLongf(packed.size());
    EXPECT_EQ(compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9), Z_OK);
    packed.resize(packedSize);
    return png + PngChunk("IDAT", Bytes(packed)) + PngChunk("IEND", {});
}

// An icon whose directory lists the given places (offset into `images`,
// length), `images` following the directory.
QByteArray IconListing(const std::vector<std::pair<qsizetype, qsizetype>>& entries,
                       const QByteArray& images)
{
    std::vector<uint8_t> v(6 + 16 * entries.size(), 0);
    // Entry offsets are given relative to images, so the directory size is added; 4000 entries
    // make base 6 + 64000 = 64006.
    const size_t base = v.size();
    Put16(v, 2, 1);
    Put16(v, 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        Put32(v, 6 + 16 * i + 8, uint32_t(entries[i].second));
        Put32(v, 6 + 16 * i + 12, uint32_t(base + size_t(entries[i].first)));
    }
    return Bytes(v) + images;
}

// Counts the images of at least `least` bytes a decode makes: one for each
// large entry it tries.
class LargeImageCounter : public FrameAllowance {
public:
    explicit LargeImageCounter(uint64_t least) : m_least(least) {}
    // Always grants the request, so the decode runs as it would unhindered, and counts only
    // requests of at least m_least bytes.
    bool Reserve(uint64_t bytes) override
    {
        made += bytes >= m_least ? 1 : 0;
        return true;
    }
    // Nothing is tracked, so returned bytes need no bookkeeping.
    void Return(uint64_t) override {}
    int made = 0;

private:
    uint64_t m_least;
};

} // namespace

TEST(IcoCodec, EachImageIsTriedOnceHoweverOftenTheDirectoryListsIt)
{
    constexpr uint32_t kSide = 1024;
    const QByteArray broken = PngOneRowShort(kSide);
    const QByteArray good = Bytes(IconDib(MakeImage(16, 16, 24)));
    // A broken image holding another broken one whole in a private chunk.
    const QByteArray nesting = PngOneRowShort(kSide, broken);
    // The IHDR chunk is 4 length + 4 type + 13 data + 4 CRC = 25 bytes, so nestedAt points at the
    // copy of broken carried inside the private chunk.
    const qsizetype nestedAt = 8 + 25 + 8; // past the signature, IHDR and the chunk's header
    const qsizetype n = broken.size();
    const std::vector<std::pair<qsizetype, qsizetype>> repeated(4000, {0, n});
    std::vector<std::pair<qsizetype, qsizetype>> repeatedThenGood = repeated;
    // The good DIB is appended straight after the one broken PNG, so its offset is n.
    repeatedThenGood.emplace_back(n, good.size());
    const struct {
        const char* name;
        QByteArray file;
        int largeDecodes;    // the broken images tried
        uint32_t loadedSide; // 0: the load fails
    } cases[] = {
        {"4000 entries of one broken image", IconListing(repeated, broken), 1, 0},
        {"4000 entries of one broken image, then a good one",
         IconListing(repeatedThenGood, broken + good), 1, 16},
        {"an image inside another's chunk",
         IconListing({{0, nesting.size()}, {nestedAt, n}}, nesting), 1, 0},
        {"three broken images of their own",
         IconListing({{0, n}, {n, n}, {2 * n, n}}, broken + broken + broken), 3, 0},
    };
    for (const auto& c : cases) {
        // The threshold is 1024 * 1024 = 1,048,576 bytes, the size of one 8-bit grey 1024 x 1024
        // image; the 16 x 16 good entry stays far below it.
        LargeImageCounter counter(uint64_t(kSide) * kSide);
        CxImage img;
        bool loaded;
        {
            // The allowance applies only inside this block, so the checks below run after it is
            // removed.
            const ScopedFrameAllowance counted(counter);
            loaded = DecodeWith(IcoCodec(), c.file, img);
        }
        // The expected counts say that entries naming the same bytes, or bytes inside an image
        // already tried, cost one large decode, while three separate copies cost three.
        EXPECT_EQ(counter.made, c.largeDecodes) << c.name;
        EXPECT_EQ(loaded, c.loadedSide != 0) << c.name;
        if (loaded) {
            EXPECT_EQ(img.GetWidth(), c.loadedSide) << c.name;
        }
    }
}

TEST(IcoCodec, ImageMagickIconWithAlphaMatches)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("im.ico"));
    // auto-resize writes one icon entry for each of the three listed sizes.
    RunImageMagick(QStringLiteral("convert"),
                   {QStringLiteral("-size"), QStringLiteral("48x48"),
                    QStringLiteral("radial-gradient:red-none"), QStringLiteral("-define"),
                    QStringLiteral("icon:auto-resize=48,32,16"), path});
    ASSERT_TRUE(QFile::exists(path));
    CxImage img;
    ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_ICO));
    EXPECT_EQ(img.GetType(), uint32_t(CXIMAGE_FORMAT_ICO));
    EXPECT_EQ(img.GetNumFrames(), 3);
    // Of the three entries the 48 x 48 one is the image loaded.
    EXPECT_EQ(img.GetWidth(), 48u);
    EXPECT_TRUE(img.AlphaIsValid());
    ExpectMatchesOrientedImageMagick(img, path);
}

TEST(IcoCodec, PicksTheLargestThenTheDeepestEntry)
{
    const CxImage small8 = MakeImage(16, 16, 8);
    const CxImage big4 = MakeImage(32, 32, 4);
    const CxImage big24 = MakeImage(32, 32, 24);
    const CxImage big8 = MakeImage(32, 32, 8);
    // The same picking rules are checked for icons (1) and cursors (2).
    for (uint16_t type : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(type);
        const auto file =
            MakeIconFile(type, {IconDib(small8), IconDib(big4), IconDib(big24), IconDib(big8)});
        CxImage img;
        ASSERT_TRUE(DecodeBytes(Bytes(file), img, CXIMAGE_FORMAT_ICO));
        EXPECT_EQ(img.GetNumFrames(), 4);
        EXPECT_EQ(img.GetBpp(), 24u);
        EXPECT_FALSE(img.AlphaIsValid());
        // Among the two 32 x 32 entries deeper than 4 bits the 24-bit one wins over the 8-bit one,
        // and the 16 x 16 entry loses on size.
        ExpectSamePixels(img, big24);

        // A broken best entry gives way to the next best one.
        std::vector<uint8_t> broken = IconDib(big24);
        // Byte 14 of the 40-byte info header is its bits-per-pixel field.
        broken[14] = 7; // no such depth
        const auto second =
            MakeIconFile(type, {IconDib(small8), IconDib(big4), broken, IconDib(big8)});
        ASSERT_TRUE(DecodeBytes(Bytes(second), img, CXIMAGE_FORMAT_ICO));
        // The fallback is the 8-bit 32 x 32 entry, not the 4-bit one, so depth still decides among
        // the remaining entries.
        EXPECT_EQ(img.GetBpp(), 8u);
        ExpectSamePixels(img, big8);
    }
}

TEST(IcoCodec, ZeroAlphaBytesFallBackToTheAndMask)
{
    const CxImage src = MakeImage(8, 8, 24, true);
    std::vector<uint8_t> dib = IconDib(src);
    ASSERT_EQ(dib[14], 32);
    for (size_t i = 0; i < 8 * 8; ++i)
        dib[40 + i * 4 + 3] = 0;
    CxImage img;
    ASSERT_TRUE(DecodeBytes(Bytes(MakeIconFile(1, {dib})), img, CXIMAGE_FORMAT_ICO));
    ASSERT_TRUE(img.AlphaIsValid());
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(img.AlphaLine(y)[x], ExpectedAlpha(src, x, y, false)) << x << "," << y;
}

TEST(IcoCodec, EveryWrittenKindRoundTripsAndImageMagickAgrees)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CxImage alpha24 = MakeImage(24, 24, 24, true);
    CxImage trans8 = MakeImage(20, 12, 8);
    trans8.SetPaletteColor(3, {0, 0, 0, 0}); // black, for the hidden pixels
    trans8.SetTransIndex(5);
    CxImage alpha4 = MakeImage(17, 9, 4, true);
    alpha4.SetPaletteColor(0, {0, 0, 0, 0});
    CxImage noBlack8 = MakeImage(9, 9, 8, true); // palette without black: written at 24 bits
    struct Case {
        const char* name;
        CxImage image;
        uint32_t bpp; // as read back
        bool fullAlpha;
    };
    const Case cases[] = {
        {"24-bit", MakeImage(32, 16, 24), 24, false},
        {"24-bit alpha", alpha24, 24, true},
        {"8-bit transparent index", trans8, 8, false},
        {"4-bit alpha", alpha4, 4, false},
        {"1-bit", MakeImage(33, 5, 1), 1, false},
        {"8-bit alpha, no black", noBlack8, 24, false},
        {"256 x 256", MakeImage(256, 256, 24), 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".ico"));
        ASSERT_TRUE(c.image.Save(path, CXIMAGE_FORMAT_ICO));
        CxImage back;
        ASSERT_TRUE(back.Load(path, CXIMAGE_FORMAT_ICO));
        EXPECT_EQ(back.GetBpp(), c.bpp);
        EXPECT_EQ(back.GetNumFrames(), 1);
        for (uint32_t y = 0; y < back.GetHeight(); ++y)
            for (uint32_t x = 0; x < back.GetWidth(); ++x) {
                const RGBQUAD got = back.PixelColorTop(x, y), want = c.image.PixelColorTop(x, y);
                // Alpha is compared first; colour is only checked where the pixel is visible,
                // since hidden pixels need not keep their colour.
                ASSERT_EQ(got.rgbReserved, ExpectedAlpha(c.image, x, y, c.fullAlpha))
                    << x << "," << y;
                if (got.rgbReserved == 0)
                    continue;
                ASSERT_EQ(got.rgbRed, want.rgbRed) << x << "," << y;
                ASSERT_EQ(got.rgbGreen, want.rgbGreen) << x << "," << y;
                ASSERT_EQ(got.rgbBlue, want.rgbBlue) << x << "," << y;
            }
        ExpectMatchesOrientedImageMagick(back, path);
    }
}

TEST(IcoCodec, RefusesToWriteSidesAbove256)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(
        MakeImage(257, 10, 24).Save(dir.filePath(QStringLiteral("a.ico")), CXIMAGE_FORMAT_ICO));
    EXPECT_FALSE(
        MakeImage(10, 300, 8).Save(dir.filePath(QStringLiteral("b.ico")), CXIMAGE_FORMAT_ICO));
    // A refused save also leaves no file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a.ico"))));
}

TEST(IcoCodec, PngEntryIsDecodedByThePngCodec)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("png.ico"));
    // ImageMagick stores the 256 x 256 image as PNG and the 16 x 16 one as a DIB.
    RunImageMagick(QStringLiteral("convert"),
                   {QStringLiteral("-size"), QStringLiteral("256x256"),
                    QStringLiteral("radial-gradient:blue-none"), QStringLiteral("-define"),
                    QStringLiteral("icon:auto-resize=256,16"), path});
    ASSERT_TRUE(QFile::exists(path));
    CxImage img;
    ASSERT_TRUE(img.Load(path, CXIMAGE_FORMAT_ICO));
    EXPECT_EQ(img.GetWidth(), 256u);
    // Both the PNG entry and the DIB entry count as frames.
    EXPECT_EQ(img.GetNumFrames(), 2);
    ExpectMatchesOrientedImageMagick(img, path);
}

TEST(IcoCodec, BrokenFilesFailCleanly)
{
    const CxImage img24 = MakeImage(16, 16, 24);
    // One directory entry makes the header 22 bytes, so the DIB starts at 22 and its 40-byte
    // header runs to 62.
    const std::vector<uint8_t> good = MakeIconFile(1, {IconDib(img24)});
    CxImage img;
    ASSERT_TRUE(DecodeBytes(Bytes(good), img, CXIMAGE_FORMAT_ICO));

    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    // Each variant edits its own copy of the good file and is stored under a name for the failure
    // message.
    auto variant = [&](const char* name, auto change) {
        std::vector<uint8_t> v = good;
        change(v);
        bad.emplace_back(name, v);
    };
    // The first entry's offset field is at 6 + 12 = 18.
    variant("offset past the end", [](auto& v) { Put32(v, 18, uint32_t(v.size() + 10)); });
    // Offset 4 points inside the 22-byte header and directory.
    variant("offset inside the directory", [](auto& v) { Put32(v, 18, 4); });
    variant("no entries", [](auto& v) { Put16(v, 4, 0); });
    variant("type 3", [](auto& v) { Put16(v, 2, 3); });
    // Keeps only half of the 16 * 16 * 3 = 768 pixel bytes.
    variant("pixels cut short", [](auto& v) { v.resize(22 + 40 + 16 * 16 * 3 / 2); });
    variant("huge size", [](auto& v) {
        // Width at 4 and height at 8 inside the DIB header.
        Put32(v, 22 + 4, 100000);
        Put32(v, 22 + 8, 200000);
    });
    for (const auto& [name, bytes] : bad)
        EXPECT_FALSE(DecodeWith(IcoCodec(), Bytes(bytes), img)) << name;

    // A directory that claims more entries than the file holds keeps those it has.
    std::vector<uint8_t> more = good;
    // 500 entries would need 8006 directory bytes; the file holds one.
    Put16(more, 4, 500);
    EXPECT_TRUE(DecodeBytes(Bytes(more), img, CXIMAGE_FORMAT_ICO));
    // An icon without its AND mask is opaque.
    std::vector<uint8_t> noMask = good;
    // 22 + 40 + 768 = 830 bytes: header and pixels with the mask cut off; 48-byte rows need no
    // padding, so no pixel bytes are lost.
    noMask.resize(22 + 40 + 16 * 16 * 3);
    ASSERT_TRUE(DecodeBytes(Bytes(noMask), img, CXIMAGE_FORMAT_ICO));
    EXPECT_FALSE(img.AlphaIsValid());
}

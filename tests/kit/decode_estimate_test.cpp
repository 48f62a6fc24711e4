/*
 * Checks CxImage::EstimateDecodeBytes, the figure of bytes a decode needs, against files built
 * byte by byte from each format's header, in which the sides are declared rather than backed by
 * pixel data. Estimate wraps a byte array in a ReadFileAt reader that reports a longer,
 * zero-padded file when asked, so a header can claim a size its bytes do not hold. The tests check
 * four things: that metadata in front of an image adds only its own length, that each format's
 * figure falls between per-pixel bounds, that unreadable headers give no figure, and that huge
 * sides give just the file size.
 */
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"

namespace {

// Each char keeps only the low byte of its shift, so Be16 writes the low 16 bits of v high byte
// first; Be32(6000) gives 00 00 17 70.
QByteArray Be16(uint32_t v)
{
    const char bytes[2] = {char(v >> 8), char(v)};
    return QByteArray(bytes, 2);
}
QByteArray Be32(uint32_t v)
{
    return Be16(v >> 16) + Be16(v & 0xFFFF);
}
// The same split in the opposite byte order; Le32(22) gives 16 00 00 00.
QByteArray Le16(uint32_t v)
{
    const char bytes[2] = {char(v), char(v >> 8)};
    return QByteArray(bytes, 2);
}
QByteArray Le32(uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
// Copies exactly size() bytes, so no terminating zero is added.
QByteArray Text(const std::string& s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A file of `fileBytes` (at least its own size) that begins with `file`:
// zeros follow it.
std::optional<uint64_t> Estimate(const QByteArray& file, uint32_t format, uint64_t fileBytes = 0)
{
    // With the default of 0, the clamp makes the reported size the array's own length; it is never
    // smaller than that length.
    fileBytes = std::max(fileBytes, uint64_t(file.size()));
    // Checking offset first and then comparing n with fileBytes - offset avoids computing offset +
    // n, which could wrap; with fileBytes 100, offset 90 and n 20, 20 > 10 refuses the read.
    const ReadFileAt read = [&file, fileBytes](uint64_t offset, uint8_t* out, size_t n) {
        if (offset > fileBytes || n > fileBytes - offset)
            return false;
        // Zeroing first makes bytes past the array read as zeros; only the overlap is copied, so a
        // file of 150 bytes read at 140 for 20 gets 10 real bytes and 10 zeros.
        std::memset(out, 0, n);
        if (offset < uint64_t(file.size()))
            std::memcpy(out, file.constData() + offset,
                        std::min<size_t>(n, size_t(uint64_t(file.size()) - offset)));
        return true;
    };
    // The estimator sees fileBytes as the file's size, which for the TGA and WBMP cases exceeds
    // the bytes held.
    return CxImage::EstimateDecodeBytes(read, fileBytes, format);
}

// Declared sides for the header builders: 30,000,000 pixels.
constexpr uint32_t kW = 6000, kH = 5000;

// A code stream's SOC, SIZ and COD: one tile, three 8-bit components, five
// decomposition levels in 64 x 64 code blocks.
QByteArray CodeStream(uint32_t w, uint32_t h, int sub = 1)
{
    QByteArray siz = Be16(0) + Be32(w) + Be32(h) + Be32(0) + Be32(0) + Be32(w) + Be32(h) + Be32(0) +
                     Be32(0) + Be16(3);
    // Component 0 always gets 1 in both subsampling bytes; the other two get `sub`, so sub = 2
    // halves them in each direction.
    for (int c = 0; c < 3; ++c)
        siz += QByteArray(1, char(7)) + QByteArray(2, char(c ? sub : 1));
    // The length counts the SIZ body and its own two bytes: 36 bytes of fields, plus 9 for three
    // components, is 45, written as 47.
    return QByteArray("\xFF\x4F\xFF\x51", 4) + Be16(uint32_t(siz.size()) + 2) + siz +
           QByteArray("\xFF\x52\0\x0C\0\0\0\x01\0\x05\x04\x04\0\x01", 14) + QByteArray(16, '\0');
}

// The length adds the 8 bytes of length and type to the body, so an ihdr of 14 bytes gets 22;
// `type` must be four characters.
QByteArray Box(const char* type, const QByteArray& body)
{
    return Be32(uint32_t(body.size()) + 8) + type + body;
}

QByteArray Jp2(const QByteArray& beforeCodeStream, const QByteArray& codeStream)
{
    const QByteArray ihdr = Be32(kH) + Be32(kW) + Be16(3) + QByteArray("\x07\x07\0\0", 4);
    // The code stream box gets a length of zero, which in JP2 means it runs to the end of the
    // file; the ihdr always declares kH and kW, whatever the code stream says.
    return QByteArray("\0\0\0\x0CjP  \r\n\x87\n", 12) + Box("ftyp", "jp2 \0\0\0\0jp2 ") +
           Box("jp2h", Box("ihdr", ihdr)) + beforeCodeStream + Be32(0) + "jp2c" + codeStream;
}

QByteArray Pcx(uint32_t w, uint32_t h)
{
    // A 128-byte header followed by 64 zero bytes.
    QByteArray d(128, '\0');
    d[0] = 0x0A, d[1] = 5, d[2] = 1, d[3] = 8, d[65] = 3;
    // Extents are stored as w - 1 and h - 1 at offset 8, so a width of 6000 is written as 5999;
    // the bytes per line at offset 66 are w.
    d.replace(8, 4, Le16(w - 1) + Le16(h - 1));
    d.replace(66, 2, Le16(w));
    return d + QByteArray(64, '\0');
}

QByteArray Tga(uint32_t w, uint32_t h)
{
    // 12 fixed bytes, width, height and two more bytes make an 18-byte header; with the padding,
    // the array is 82 bytes.
    return QByteArray("\0\0\x02\0\0\0\0\0\0\0\0\0", 12) + Le16(w) + Le16(h) +
           QByteArray("\x20\x28", 2) + QByteArray(64, '\0');
}

QByteArray Ras(uint32_t w, uint32_t h, uint32_t type)
{
    // Eight big-endian words, with depth 24 as the fourth and `type` as the sixth, then 64 zero
    // bytes.
    return Be32(0x59A66A95) + Be32(w) + Be32(h) + Be32(24) + Be32(0) + Be32(type) + Be32(0) +
           Be32(0) + QByteArray(64, '\0');
}

QByteArray PngHead(uint32_t w, uint32_t h)
{
    // Signature, IHDR length and type make 16 bytes; with width, height and 9 more, the result is
    // 33 bytes.
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0DIHDR", 16) + Be32(w) + Be32(h) +
           QByteArray("\x08\x06\0\0\0\0\0\0\0", 9);
}

QByteArray Ico(uint32_t w, uint32_t h)
{
    const QByteArray png = PngHead(w, h);
    // A 6-byte header and one 16-byte entry put the PNG at offset 22; the entry's size is the
    // PNG's length.
    return Le16(0) + Le16(1) + Le16(1) + QByteArray("\0\0\0\0", 4) + Le16(1) + Le16(32) +
           Le32(uint32_t(png.size())) + Le32(22) + png;
}

QByteArray Mng(bool jng, uint32_t w, uint32_t h)
{
    const QByteArray signature =
        jng ? QByteArray("\x8BJNG\r\n\x1a\n", 8) : QByteArray("\x8AMNG\r\n\x1a\n", 8);
    // Both variants declare w and h right after the first chunk's type; the length word is 16 for
    // JNG and 28 for MNG.
    return signature + Be32(jng ? 16 : 28) + (jng ? "JHDR" : "MHDR") + Be32(w) + Be32(h) +
           QByteArray(24, '\0');
}

// A placeable header whose box, at `inch` units an inch, is w x h pixels at
// 96 dots per inch, then a bare metafile header.
QByteArray Wmf(uint32_t w, uint32_t h, uint32_t inch)
{
    // The bare header is 18 bytes; the placeable part before it is 22, which the refusal test
    // drops with mid(22).
    const QByteArray bare =
        Le16(1) + Le16(9) + Le16(0x0300) + Le32(100) + Le16(0) + Le32(10) + Le16(0);
    // The box's extents scale the sides by inch / 96: at 288 units an inch, 6000 becomes 18000,
    // which still fits in 16 bits.
    return Le32(0x9AC6CDD7) + Le16(0) + Le16(0) + Le16(0) + Le16(w * inch / 96) +
           Le16(h * inch / 96) + Le16(inch) + Le32(0) + Le16(0) + bare;
}

// A w x h file written by the kit's own encoder.
QByteArray KitEncoded(uint32_t w, uint32_t h, uint32_t format)
{
    CxImage image;
    // Returns an empty array when Create fails; every caller asserts non-empty.
    if (!image.Create(w, h, 24))
        return {};
    for (uint32_t y = 0; y < h; ++y)
        std::memset(image.ScanLine(y), int(y * 7), image.GetEffWidth());
    return EncodeBytes(image, format);
}

// Metadata segments of one marker, `count` of them of `each` bytes, as an
// editor puts them between a JPEG's start and its frame header.
QByteArray Segments(uint8_t marker, const char* id, int count, int each)
{
    QByteArray all;
    for (int i = 0; i < count; ++i) {
        // The body is the id, a zero byte, then filler up to `each`; `each` must exceed the id's
        // length plus one and stay at most 65533 for the length field to fit.
        QByteArray body = QByteArray(id) + QByteArray(1, '\0');
        body += QByteArray(each - body.size(), char('a' + i));
        // Each segment is each + 4 bytes: five ICC chunks of 60000 add 300020 bytes.
        all += QByteArray(1, char(0xFF)) + QByteArray(1, char(marker)) +
               Be16(uint32_t(body.size()) + 2) + body;
    }
    return all;
}

// An icon of the kit's single-image icons' pictures, each stored at its
// offset (at least past the directory), zeros between them.
QByteArray IconAt(const std::vector<std::pair<QByteArray, uint32_t>>& images)
{
    // The directory takes 6 bytes plus 16 an entry, so two entries end at 38.
    QByteArray file = Le16(0) + Le16(1) + Le16(uint32_t(images.size()));
    for (const auto& [icon, offset] : images)
        file += QByteArray(8, '\0') + Le32(uint32_t(icon.size() - 22)) + Le32(offset);
    for (const auto& [icon, offset] : images) {
        const QByteArray dib = icon.mid(22);
        // The file grows with zeros up to each offset before the bytes are written, so images may
        // be listed in any order. Offsets must lie past the directory and must not overlap.
        if (file.size() < offset + dib.size())
            file += QByteArray(qsizetype(offset) + dib.size() - file.size(), '\0');
        file.replace(offset, dib.size(), dib);
    }
    return file;
}

} // namespace

TEST(DecodeEstimate, MetadataBeforeTheImageChangesNeitherItsFormatNorItsFigure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray jpeg = KitEncoded(320, 200, CXIMAGE_FORMAT_JPG);
    const QByteArray small = KitEncoded(16, 16, CXIMAGE_FORMAT_ICO);
    const QByteArray large = KitEncoded(48, 48, CXIMAGE_FORMAT_ICO);
    ASSERT_TRUE(!jpeg.isEmpty() && !small.isEmpty() && !large.isEmpty());
    const auto before = [&jpeg](const QByteArray& segments) {
        // The segments go after the first two bytes, ahead of everything else the encoder wrote.
        return jpeg.left(2) + segments + jpeg.mid(2);
    };
    // The small image sits at 38, right after the directory, and the large one directly after it.
    const QByteArray plainIcon = IconAt({{small, 38}, {large, 38 + uint32_t(small.size())}});
    const struct {
        const char* name;
        QByteArray plain; // the same image without what lies in front of it
        QByteArray file;
        uint32_t format;
    } cases[] = {
        {"jpeg", jpeg, jpeg, CXIMAGE_FORMAT_JPG},
        {"jpeg, 40 KB of XMP", jpeg,
         before(Segments(0xE1, "http://ns.adobe.com/xap/1.0/", 1, 40000)), CXIMAGE_FORMAT_JPG},
        {"jpeg, XMP and 100 KB of extended XMP", jpeg,
         before(Segments(0xE1, "http://ns.adobe.com/xap/1.0/", 1, 60000) +
                Segments(0xE1, "http://ns.adobe.com/xmp/extension/", 2, 50000)),
         CXIMAGE_FORMAT_JPG},
        {"jpeg, a 300 KB ICC profile in chunks", jpeg,
         before(Segments(0xE2, "ICC_PROFILE", 5, 60000)), CXIMAGE_FORMAT_JPG},
        {"jpeg, Photoshop resources and a comment", jpeg,
         before(Segments(0xED, "Photoshop 3.0", 2, 65000) + Segments(0xFE, "", 1, 30000)),
         CXIMAGE_FORMAT_JPG},
        {"icon", plainIcon, plainIcon, CXIMAGE_FORMAT_ICO},
        {"icon, its first-listed image past 64 KiB", plainIcon,
         IconAt({{small, 70000}, {large, 38}}), CXIMAGE_FORMAT_ICO},
        {"icon, both images past 300 KB", plainIcon, IconAt({{small, 300000}, {large, 310000}}),
         CXIMAGE_FORMAT_ICO},
    };
    for (const auto& c : cases) {
        const std::optional<uint64_t> plain = Estimate(c.plain, c.format);
        ASSERT_TRUE(plain.has_value()) << c.name;
        // One path serves every case; Truncate empties it before each write.
        const QString path = dir.filePath(QStringLiteral("shape"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                    f.write(c.file) == c.file.size());
        f.close();
        CxImage expected;
        ASSERT_TRUE(expected.Decode(reinterpret_cast<const uint8_t*>(c.plain.constData()),
                                    size_t(c.plain.size()), c.format))
            << c.name;
        // The unknown pass checks that detection by content still finds the format past the
        // metadata.
        for (const uint32_t named : {c.format, uint32_t(CXIMAGE_FORMAT_UNKNOWN)}) {
            // The figure besides the file, which is read whole.
            const std::optional<uint64_t> estimate = Estimate(c.file, named);
            ASSERT_TRUE(estimate.has_value()) << c.name;
            // Only the part above the file's length is compared: a 40004-byte XMP segment must
            // raise the estimate by exactly its own size.
            EXPECT_EQ(*estimate - uint64_t(c.file.size()), *plain - uint64_t(c.plain.size()))
                << c.name;
            CxImage image;
            ASSERT_TRUE(image.Load(path, named)) << c.name << ", named " << named;
            EXPECT_EQ(image.GetType(), c.format) << c.name;
            EXPECT_EQ(image.GetWidth(), expected.GetWidth()) << c.name;
            EXPECT_EQ(image.GetHeight(), expected.GetHeight()) << c.name;
        }
    }
}

TEST(DecodeEstimate, EachFormatIsEstimatedFromTheSizeItsHeaderDeclares)
{
    const uint64_t pixels = uint64_t(kW) * kH;
    // For TGA, fileBytes is 4 bytes a pixel plus the 82 built bytes; for WBMP it is one bit a
    // pixel plus the 6-byte header, so each file can hold its declared pixels.
    const struct {
        const char* name;
        QByteArray file;
        uint32_t format;
        uint64_t leastBits;     // a pixel, at the least
        uint64_t mostBits;      // a pixel, at the most
        uint64_t fileBytes = 0; // what the formats without a signature must hold
    } cases[] = {
        // OpenJPEG: 32-bit samples of three components, then the image.
        {"j2k", CodeStream(kW, kH), CXIMAGE_FORMAT_JPC, 3 * 32 + 24, 400},
        {"jp2", Jp2({}, CodeStream(kW, kH)), CXIMAGE_FORMAT_JP2, 3 * 32 + 24, 400},
        {"jp2 named j2k", Jp2({}, CodeStream(kW, kH)), CXIMAGE_FORMAT_JPC, 3 * 32 + 24, 400},
        {"pgx", Text("PG ML + 8 6000 5000\n") + QByteArray(64, '\0'), CXIMAGE_FORMAT_PGX, 8, 16},
        {"ppm", Text("P6\n# made by hand\n6000 5000\n255\n") + QByteArray(64, '\0'),
         CXIMAGE_FORMAT_PNM, 24, 40},
        {"pgm", Text("P5 6000 5000 255\n") + QByteArray(64, '\0'), CXIMAGE_FORMAT_PNM, 8, 16},
        {"pbm", Text("P4\n6000 5000\n") + QByteArray(64, '\0'), CXIMAGE_FORMAT_PNM, 1, 8},
        {"tga", Tga(kW, kH), CXIMAGE_FORMAT_TGA, 32, 48, pixels * 4 + 82},
        {"pcx", Pcx(kW, kH), CXIMAGE_FORMAT_PCX, 24, 40},
        {"ico", Ico(kW, kH), CXIMAGE_FORMAT_ICO, 32, 96},
        {"ras", Ras(kW, kH, 1), CXIMAGE_FORMAT_RAS, 24, 40},
        {"ras run-length", Ras(kW, kH, 2), CXIMAGE_FORMAT_RAS, 48, 80},
        {"wbmp", QByteArray("\0\0\xAE\x70\xA7\x08", 6) + QByteArray(64, '\0'), CXIMAGE_FORMAT_WBMP,
         1, 8, pixels / 8 + 6},
        {"mng", Mng(false, kW, kH), CXIMAGE_FORMAT_MNG, 64, 128},
        {"jng", Mng(true, kW, kH), CXIMAGE_FORMAT_MNG, 64, 288},
        {"wmf", Wmf(kW, kH, 1440 / 5), CXIMAGE_FORMAT_WMF, 64, 128},
        {"wmf at 96 units an inch", Wmf(kW, kH, 96), CXIMAGE_FORMAT_WMF, 64, 128},
        // Named as nothing: found by their content.
        {"j2k by content", CodeStream(kW, kH), CXIMAGE_FORMAT_UNKNOWN, 3 * 32 + 24, 400},
        {"ras by content", Ras(kW, kH, 1), CXIMAGE_FORMAT_UNKNOWN, 24, 40},
    };
    for (const auto& c : cases) {
        const std::optional<uint64_t> estimate = Estimate(c.file, c.format, c.fileBytes);
        ASSERT_TRUE(estimate.has_value()) << c.name;
        // This matches Estimate's own clamp of the reported size.
        const uint64_t file = std::max(uint64_t(c.file.size()), c.fileBytes);
        // For ppm, the bounds are the file plus 90,000,000 bytes at 24 bits and plus 150,000,000
        // at 40.
        EXPECT_GE(*estimate, file + pixels * c.leastBits / 8) << c.name;
        EXPECT_LE(*estimate, file + pixels * c.mostBits / 8) << c.name;
    }
}

TEST(DecodeEstimate, SubsampledComponentsCountTheirOwnSamples)
{
    // 4:2:0 chroma: the full grid once, each chroma plane a quarter.
    const std::optional<uint64_t> full = Estimate(CodeStream(kW, kH), CXIMAGE_FORMAT_JPC);
    const std::optional<uint64_t> sub = Estimate(CodeStream(kW, kH, 2), CXIMAGE_FORMAT_JPC);
    ASSERT_TRUE(full && sub);
    const uint64_t pixels = uint64_t(kW) * kH;
    EXPECT_LT(*sub, *full);
    // One full plane at 32 bits, two quarter planes at 8 bits a pixel each and a 24-bit image make
    // 72 bits, which is 270,000,000 bytes.
    EXPECT_GE(*sub, pixels * (32 + 2 * 8 + 24) / 8);
}

TEST(DecodeEstimate, AHeaderThatGivesNoFigureGivesNothing)
{
    // The code stream past the head: the box before it is 100 KB long.
    const QByteArray farCodeStream =
        Jp2(Box("xml ", QByteArray(100 * 1024, ' ')), CodeStream(kW, kH));
    const struct {
        const char* name;
        QByteArray file;
        uint32_t format;
    } cases[] = {
        {"text", QByteArray(4096, 'x'), CXIMAGE_FORMAT_UNKNOWN},
        {"text named j2k", QByteArray(4096, 'x'), CXIMAGE_FORMAT_JPC},
        {"jp2 with its code stream past the head", farCodeStream, CXIMAGE_FORMAT_JP2},
        {"jp2 cut inside SIZ", Jp2({}, CodeStream(kW, kH).left(20)), CXIMAGE_FORMAT_JP2},
        {"j2k with no components", CodeStream(kW, kH).left(40) + Be16(0), CXIMAGE_FORMAT_JPC},
        {"wmf without a placeable header", Wmf(kW, kH, 96).mid(22), CXIMAGE_FORMAT_WMF},
        {"png cut before IHDR", QByteArray("\x89PNG\r\n\x1a\n", 8), CXIMAGE_FORMAT_PNG},
        {"tiff pointing past its end", QByteArray("II*\0\xFF\xFF\0\0", 8) + QByteArray(64, '\0'),
         CXIMAGE_FORMAT_TIF},
        {"camera raw LibRaw cannot size", QByteArray("II*\0\x08\0\0\0", 8) + QByteArray(256, '\0'),
         CXIMAGE_FORMAT_RAW},
        {"icon whose image lies past its end",
         Le16(0) + Le16(1) + Le16(1) + QByteArray(8, '\0') + Le32(40) + Le32(200 * 1024) +
             QByteArray(64, '\0'),
         CXIMAGE_FORMAT_ICO},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Estimate(c.file, c.format).has_value()) << c.name;
    // An empty array, reported as zero bytes, gives nothing too.
    EXPECT_FALSE(Estimate(QByteArray(), CXIMAGE_FORMAT_PNG).has_value());
}

TEST(DecodeEstimate, HostileSizesDoNotWrapAround)
{
    // Sides past what the kit makes are refused before allocating: the file only.
    const QByteArray huge = CodeStream(0xFFFFFFFF, 0xFFFFFFFF);
    const std::optional<uint64_t> estimate = Estimate(huge, CXIMAGE_FORMAT_JPC);
    ASSERT_TRUE(estimate.has_value());
    // The estimate is exactly the file size, with no decode figure added.
    EXPECT_EQ(*estimate, uint64_t(huge.size()));
    const QByteArray ras = Ras(0xFFFFFFFF, 0xFFFFFFFF, 2);
    // Comparing the optional with a value also fails when nothing is returned.
    EXPECT_EQ(Estimate(ras, CXIMAGE_FORMAT_RAS), uint64_t(ras.size()));
}

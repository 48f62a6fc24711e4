/*
 * Tests the JPEG and Exif readers on files built in memory. Qt writes single-colour JPEGs, and
 * WithApp1 splices a fixed JFIF segment and an APP1 payload in after the start marker. MakeBlock
 * lays out a small TIFF structure whose IFD1 points at kThumb through offset and length tags. The
 * cases check four things: that FindExifThumbnail narrows a pointer and size onto exactly those
 * bytes or leaves them untouched; that the segment walkers and the size reader reject truncated or
 * malformed files; that thumbnails wider or taller than 1024 are not decoded; and that generated
 * camera files and a fixture file yield 160 by 120 thumbnails.
 */
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/camera_jpeg.h"
#include "ui/file_list/jpeg_exif_readers.h"

namespace {

JpegBytes Bytes(const QByteArray& b)
{
    return JpegBytes(reinterpret_cast<const uint8_t*>(b.constData()), size_t(b.size()));
}

// This is the pointer that the in-place readers take by reference. Tests compare against it
// afterwards to see where a reader moved it.
const uint8_t* Data(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

// A JPEG file of one colour, made by Qt.
QByteArray SolidJpeg(int w, int h, QColor color, bool progressive = false)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed
    // write still returns whatever bytes were written.
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

QByteArray Segment(uint8_t marker, const QByteArray& payload)
{
    // The JPEG length field counts its own two bytes but not the marker, so a 14-byte payload
    // gives 16. The value is written high byte first.
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + payload;
}

// A fixed APP0 segment, so every spliced file has APP1 at the known position 2 + kApp0.size().
const QByteArray kApp0 = Segment(0xE0, QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));

// A JPEG file made by Qt with `app1` (a payload) as its second segment, after a
// JFIF segment.
QByteArray WithApp1(const QByteArray& jpeg, const QByteArray& app1)
{
    // Qt's output may or may not begin with its own APP0. When byte 3 marks one, its length (bytes
    // 4 and 5) plus the 4 bytes before it gives where the rest begins, so that segment is dropped
    // in favour of kApp0. For example, a length of 16 gives at = 20. The input must hold at least
    // 6 bytes.
    int at = 2;
    if (uint8_t(jpeg[3]) == 0xE0)
        at = 4 + (uint8_t(jpeg[4]) << 8 | uint8_t(jpeg[5]));
    return jpeg.left(2) + kApp0 + Segment(0xE1, app1) + jpeg.mid(at);
}

// Values in one byte order.
struct Writer {
    bool intel;
    QByteArray bytes{};
    void U16(uint32_t v)
    {
        for (int i = 0; i < 2; ++i)
            bytes.append(char(v >> (intel ? 8 * i : 8 - 8 * i)));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.append(char(v >> (intel ? 8 * i : 24 - 8 * i)));
    }
};

// Symbolic values of IFD1 entries: the thumbnail's offset, length, length + 1.
constexpr int64_t kOffset = -1, kLength = -2, kLengthPlus1 = -3;

struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // Holds either a literal value or one of the negative symbols, which MakeBlock resolves once
    // it knows where the thumbnail sits.
    int64_t value;
};

// An Exif block (APP1 payload): the TIFF header, IFD0 with one entry, then IFD1
// and the thumbnail (the thumbnail first when `thumbnailFirst`).
struct Block {
    bool intel = false;
    // By default IFD1 holds tag 513 with the thumbnail's offset and tag 514 with its length, both
    // of type LONG (4).
    std::vector<Entry> entries = {{513, 4, 1, kOffset}, {514, 4, 1, kLength}};
    std::optional<uint32_t> ifd0{};      // IFD0's offset instead of the real one
    std::optional<uint16_t> ifd0Count{}; // IFD0's entry count instead of 1
    std::optional<uint32_t> ifd1{};      // the next-IFD offset instead of IFD1's
    bool thumbnailFirst = false;
    int cut = 0;    // bytes cut off the end
    char order = 0; // the byte-order letter instead of I or M
};

const QByteArray kThumb = QByteArray("\xFF\xD8 a thumbnail stands in here \xFF\xD9");

// The block and the thumbnail's offset from the TIFF header.
std::pair<QByteArray, uint32_t> MakeBlock(const Block& b)
{
    // Offsets count from the start of the TIFF header. The header takes 8 bytes, so IFD0 starts at
    // 8. An IFD is a 2-byte count, 12 bytes per entry and a 4-byte next-IFD offset, so IFD0 with
    // its one entry takes 18 bytes.
    const uint32_t ifd0 = 8, ifd0Size = 2 + 12 + 4;
    // With the default two entries, IFD1 takes 2 + 24 + 4 = 30 bytes.
    const uint32_t ifd1Size = 2 + 12 * uint32_t(b.entries.size()) + 4;
    const uint32_t ifd1 =
        b.thumbnailFirst ? ifd0 + ifd0Size + uint32_t(kThumb.size()) : ifd0 + ifd0Size;
    // In the default layout IFD1 starts at 26 and the thumbnail at 56. With thumbnailFirst the
    // thumbnail starts at 26 and IFD1 follows it.
    const uint32_t thumb = b.thumbnailFirst ? ifd0 + ifd0Size : ifd1 + ifd1Size;
    // Resolves the three symbols. Any other value passes through as written, including large ones
    // such as 0xFFFFFF00, which fit the int64 and then the uint32.
    const auto value = [&](int64_t v) {
        return v == kOffset        ? thumb
               : v == kLength      ? uint32_t(kThumb.size())
               : v == kLengthPlus1 ? uint32_t(kThumb.size() + 1)
                                   : uint32_t(v);
    };
    Writer w{b.intel};
    // A set `order` puts the same letter twice, for example XX, while the numbers still follow
    // `intel`.
    w.bytes = b.order ? QByteArray(2, b.order) : b.intel ? QByteArray("II") : QByteArray("MM");
    // 42 is the TIFF magic number that follows the byte-order mark.
    w.U16(42);
    w.U32(b.ifd0.value_or(ifd0));
    w.U16(b.ifd0Count.value_or(1));
    w.U16(0x0112); // Orientation SHORT 1
    w.U16(3);
    w.U32(1);
    w.U16(1);
    w.U16(0);
    // The next-IFD offset that leads to IFD1; the "no IFD1" case sets it to 0.
    w.U32(b.ifd1.value_or(ifd1));
    QByteArray ifd1Bytes;
    {
        Writer d{b.intel};
        d.U16(uint32_t(b.entries.size()));
        for (const Entry& e : b.entries) {
            d.U16(e.tag);
            d.U16(e.type);
            d.U32(e.count);
            // SHORT (3) and SSHORT (8) values take the first two bytes of the 4-byte value field,
            // followed by a zero pad. Every other type fills all four bytes. U16 keeps only the
            // low 16 bits of value()'s result.
            if (e.type == 3 || e.type == 8) {
                d.U16(value(e.value));
                d.U16(0);
            } else {
                d.U32(value(e.value));
            }
        }
        // IFD1's own next-IFD offset is 0, which ends the chain.
        d.U32(0);
        ifd1Bytes = d.bytes;
    }
    // Without thumbnailFirst the thumbnail's last byte is the block's last byte. With it, IFD1's
    // 4-byte next-IFD offset ends the block.
    w.bytes += b.thumbnailFirst ? kThumb + ifd1Bytes : ifd1Bytes + kThumb;
    // With thumbnailFirst, a cut of 3 leaves one byte of that offset, so the last entry ends 1
    // byte before the end. A cut of 4 makes the entry end exactly at the end.
    w.bytes.chop(b.cut);
    // The returned offset is relative to the TIFF header, which follows the 6-byte Exif prefix.
    return {QByteArray("Exif\0\0", 6) + w.bytes, thumb};
}

} // namespace

TEST(ExifReaders, FindExifThumbnailInCraftedBlocks)
{
    const struct {
        const char* name;
        Block block;
        bool found;
    } cases[] = {
        // The thumbnail's last byte is the block's last byte.
        {"Motorola order", {}, true},
        {"Intel order", {.intel = true}, true},
        {"offset SHORT, length LONG",
         {.entries = {{513, 3, 1, kOffset}, {514, 4, 1, kLength}}},
         true},
        {"SSHORT and SLONG, Intel",
         {.intel = true, .entries = {{514, 8, 1, kLength}, {513, 9, 1, kOffset}}},
         true},
        {"a count of 2 is skipped",
         {.entries = {{513, 4, 2, kOffset}, {514, 4, 1, kLength}}},
         false},
        {"a RATIONAL is skipped", {.entries = {{513, 5, 1, kOffset}, {514, 4, 1, kLength}}}, false},
        {"a skipped entry, then the right one",
         {.entries = {{513, 4, 2, 7}, {514, 4, 1, kLength}, {513, 4, 1, kOffset}}},
         true},
        {"other tags only", {.entries = {{259, 3, 1, 6}, {282, 4, 1, kOffset}}}, false},
        {"no IFD1", {.ifd1 = 0}, false},
        {"IFD1 without entries", {.entries = {}}, false},
        {"thumbnail length 0", {.entries = {{513, 4, 1, kOffset}, {514, 4, 1, 0}}}, false},
        {"thumbnail offset 0", {.entries = {{513, 4, 1, 0}, {514, 4, 1, kLength}}}, false},
        {"thumbnail one byte past the end",
         {.entries = {{513, 4, 1, kOffset}, {514, 4, 1, kLengthPlus1}}},
         false},
        {"thumbnail offset past the end",
         {.entries = {{513, 4, 1, 5000}, {514, 4, 1, kLength}}},
         false},
        {"IFD0 past the end", {.ifd0 = 5000}, false},
        {"IFD1 past the end", {.ifd1 = 5000}, false},
        {"IFD0 entries past the end", {.ifd0Count = 0xFFFF}, false},
        // 32-bit sums of these wrap around to small numbers.
        {"IFD0 offset near 2^32", {.ifd0 = 0xFFFFFFFE}, false},
        {"IFD0 offset near 2^32, Intel", {.intel = true, .ifd0 = 0xFFFFFFFF}, false},
        {"IFD1 offset near 2^32", {.ifd1 = 0xFFFFFFFD}, false},
        {"thumbnail offset + length wraps",
         {.entries = {{513, 4, 1, 0xFFFFFF00}, {514, 4, 1, 0x120}}},
         false},
        {"thumbnail length near 2^32",
         {.entries = {{513, 4, 1, kOffset}, {514, 4, 1, 0xFFFFFFF0}}},
         false},
        // IFD1 after the thumbnail: its last entry at the very end of the block.
        {"IFD1 entry ends 1 byte before the end", {.thumbnailFirst = true, .cut = 3}, true},
        {"IFD1 entry ends at the end", {.thumbnailFirst = true, .cut = 4}, false},
        {"byte order neither I nor M", {.order = 'X'}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [block, offset] = MakeBlock(c.block);
        // The block is also spliced into a real 16 by 16 file, so the search has to find APP1
        // behind the JFIF segment.
        const QByteArray file = WithApp1(SolidJpeg(16, 16, Qt::gray), block);
        // An APP1 payload, and a whole file holding it.
        for (const QByteArray& bytes : {block, file}) {
            const uint8_t* d = Data(bytes);
            size_t n = size_t(bytes.size());
            // The pointer and size are passed by reference. When a thumbnail is found they are
            // narrowed onto it.
            ASSERT_EQ(FindExifThumbnail(d, n), c.found);
            if (!c.found) {
                // When nothing is found, the pointer must be left where it started.
                EXPECT_EQ(d, Data(bytes)); // unchanged
                continue;
            }
            // The TIFF header starts 6 bytes past the first "Exif", so tiff + offset is where
            // MakeBlock placed the thumbnail.
            const uint8_t* tiff = Data(bytes) + bytes.indexOf("Exif") + 6;
            EXPECT_EQ(d, tiff + offset);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d), qsizetype(n)), kThumb);
        }
    }
}

TEST(ExifReaders, ExifHeaderNeeds31BytesAndSetsTheByteOrderOfTheCall)
{
    // The payload is "Exif", two more bytes and a byte-order mark, padded to 30 bytes. That is one
    // byte short of what CheckExifHeader accepts.
    QByteArray payload = QByteArray("Exif\0\0MM", 8) + QByteArray(22, '\0');
    ASSERT_EQ(payload.size(), 30);
    const uint8_t* d = Data(payload);
    size_t n = 30;
    // The order is preset to Intel, so the later check shows that the call itself set Motorola.
    ExifByteOrder order = ExifByteOrder::Intel;
    EXPECT_FALSE(CheckExifHeader(d, n, order));
    EXPECT_EQ(d, Data(payload));

    payload.append('\0');
    d = Data(payload);
    n = 31;
    ASSERT_TRUE(CheckExifHeader(d, n, order));
    EXPECT_EQ(order, ExifByteOrder::Motorola);
    // On success the pointer skips the 6-byte Exif prefix and n shrinks by the same 6, from 31 to
    // 25.
    EXPECT_EQ(d, Data(payload) + 6);
    EXPECT_EQ(n, 25u);

    payload[5] = 'x'; // not examined
    payload[6] = 'I';
    d = Data(payload);
    n = 31;
    ASSERT_TRUE(CheckExifHeader(d, n, order));
    EXPECT_EQ(order, ExifByteOrder::Intel);
    // Byte 3 becomes an upper-case F and the check fails, so the prefix must match exactly. n
    // still holds 31 from the call before.
    payload[3] = 'F';
    d = Data(payload);
    EXPECT_FALSE(CheckExifHeader(d, n, order));

    const uint8_t v[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // For the bytes 12 34, Intel reads the low byte first (0x3412) and Motorola the high byte
    // first (0x1234).
    EXPECT_EQ(ExifRead16(v, ExifByteOrder::Intel), 0x3412);
    EXPECT_EQ(ExifRead16(v, ExifByteOrder::Motorola), 0x1234);
    EXPECT_EQ(ExifRead32(v, ExifByteOrder::Intel), 0x78563412u);
    EXPECT_EQ(ExifRead32(v, ExifByteOrder::Motorola), 0x12345678u);
    // ReadBigEndian32 gives 0x3456789A from the same array: the four bytes after the first, most
    // significant first.
    EXPECT_EQ(ReadBigEndian32(v), 0x3456789Au);
}

TEST(ExifReaders, SegmentWalks)
{
    const QByteArray main = SolidJpeg(64, 48, Qt::darkGreen);
    const QByteArray block = MakeBlock({}).first;
    const QByteArray file = WithApp1(main, block);
    // The same file with the APP0 length field replaced.
    const auto app0Length = [&](int length) {
        QByteArray f = file;
        f[4] = char(length >> 8);
        f[5] = char(length);
        return f;
    };
    // The file cut right after the APP1 segment, then `more` bytes.
    const qsizetype app1End = 2 + kApp0.size() + 4 + block.size();
    // app1End counts SOI (2), kApp0, APP1's marker and length (4) and its payload, so
    // cutAfterApp1(0) ends the file exactly after APP1.
    const auto cutAfterApp1 = [&](int more) { return file.left(app1End + more); };
    QByteArray app1Length1 = file;
    // APP1's length field, right after its marker, is set to 1. That is less than the 2 bytes the
    // field itself takes.
    app1Length1[2 + kApp0.size() + 2] = 0;
    app1Length1[2 + kApp0.size() + 3] = 1;

    const struct {
        const char* name;
        QByteArray file;
        bool app1;     // found in the file
        bool inMemory; // found by the search in memory, which needs the payload only
        QSize size;
    } cases[] = {
        {"APP0, then APP1", file, true, true, QSize(64, 48)},
        {"APP1 ends 2 bytes before the end", cutAfterApp1(2), true, true, QSize(0, 0)},
        {"APP1 ends 1 byte before the end", cutAfterApp1(1), false, true, QSize(0, 0)},
        {"APP1 ends at the end", cutAfterApp1(0), false, true, QSize(0, 0)},
        {"segment length 0", app0Length(0), false, false, QSize(0, 0)},
        {"segment length 1", app0Length(1), false, false, QSize(0, 0)},
        {"APP1 of length 1", app1Length1, false, false, QSize(0, 0)},
        {"no SOI", QByteArray("\xFF\xD9") + file.mid(2), false, false, QSize(0, 0)},
        {"a fill byte before a marker", file.left(2) + '\xFF' + file.mid(2), false, false,
         QSize(0, 0)},
        {"empty", QByteArray(), false, false, QSize(0, 0)},
        {"SOI only", QByteArray("\xFF\xD8"), false, false, QSize(0, 0)},
        {"progressive", WithApp1(SolidJpeg(64, 48, Qt::darkGreen, true), block), true, true,
         QSize(64, 48)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As the cut cases show, ReadJpegSegment needs at least two bytes after the APP1 segment
        // to accept it. SeekJpegMarker needs only the payload itself.
        const auto app1 = ReadJpegSegment(Bytes(c.file), 0xE1);
        ASSERT_EQ(app1.has_value(), c.app1);
        if (app1) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(app1->data()), app1->size()), block);
        }
        // Only the whole file and the progressive one yield a size; every cut or broken case
        // expects 0 by 0.
        EXPECT_EQ(GetJpegSize(Bytes(c.file)), c.size);

        const uint8_t* d = Data(c.file);
        size_t n = size_t(c.file.size());
        // On success d and n are narrowed onto the payload of the first marker in kExifMarkerList;
        // otherwise both must come back unchanged.
        ASSERT_EQ(SeekJpegMarker(d, n, kExifMarkerList), c.inMemory);
        if (c.inMemory) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d), qsizetype(n)), block);
        } else {
            EXPECT_EQ(d, Data(c.file));
            EXPECT_EQ(n, size_t(c.file.size()));
        }
    }
    // The header bytes come with the frame header.
    const auto sof = ReadJpegFrameHeader(Bytes(file), kFrameMarkerList);
    // The frame header comes back with its marker bytes. Qt's baseline output uses 0xC0, and the
    // header's size is its length field plus those 2 marker bytes.
    ASSERT_TRUE(sof);
    EXPECT_EQ((*sof)[0], 0xFF);
    EXPECT_EQ((*sof)[1], 0xC0);
    EXPECT_EQ(size_t((*sof)[2] << 8 | (*sof)[3]) + 2, sof->size());
}

TEST(ExifReaders, FrameListHoldsEverySofMarker)
{
    // 0xC4, 0xC8 and 0xCC fall inside the 0xC0 to 0xCF range but are not frame markers, so the
    // list must leave them out.
    for (int m = 0xC0; m <= 0xCF; ++m)
        EXPECT_EQ(IsJpegMarkerInList(kFrameMarkerList, uint8_t(m)),
                  m != 0xC4 && m != 0xC8 && m != 0xCC)
            << m;
    EXPECT_TRUE(IsJpegMarkerInList(kExifMarkerList, 0xE1));
    EXPECT_FALSE(IsJpegMarkerInList(kExifMarkerList, 0xE0));
}

TEST(ExifReaders, ThumbnailsAreDecodedUpTo1024PixelsASide)
{
    const struct {
        int w, h;
        bool loaded;
    } cases[] = {
        {160, 120, true}, {1024, 8, true}, {8, 1024, true}, {1025, 8, false}, {8, 1025, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const QByteArray thumb = SolidJpeg(c.w, c.h, Qt::blue);
        ExifThumbInfo info;
        ASSERT_EQ(LoadPictureFromMemory(Data(thumb), size_t(thumb.size()), info), c.loaded);
        // Width and height are filled in even when the picture is too big to decode.
        EXPECT_EQ(info.nWidth, c.w);
        EXPECT_EQ(info.nHeight, c.h);
        if (!c.loaded) {
            EXPECT_TRUE(info.hBitmap.isNull());
            continue;
        }
        ASSERT_EQ(info.hBitmap.size(), QSize(c.w, c.h));
        const QColor centre = info.hBitmap.pixelColor(c.w / 2, c.h / 2);
        // Qt::blue is pure blue. JPEG rounding leaves red and green near zero, hence the loose
        // bounds.
        EXPECT_LT(centre.red() + centre.green(), 16);
        EXPECT_GT(centre.blue(), 240);
    }
    // No frame header: its size is unknown, nothing is decoded.
    ExifThumbInfo info;
    // kThumb has no frame header, so its size stays 0 and nothing is decoded.
    EXPECT_FALSE(LoadPictureFromMemory(Data(kThumb), size_t(kThumb.size()), info));
    EXPECT_EQ(info.nWidth, 0);
}

TEST(ExifReaders, ABigPictureBehindAMarkerWithoutLengthIsNotDecoded)
{
    // SOI, a TEM marker whose "length" spans a whole 1100 x 8 picture, then an
    // 8 x 8 one: the walk sees the small frame header, the decoder the big one.
    const QByteArray big = SolidJpeg(1100, 8, Qt::red).mid(2);
    const QByteArray small = SolidJpeg(8, 8, Qt::blue).mid(2);
    // The fake segment's length counts its own two bytes plus the whole big picture, so a walk by
    // segment lengths jumps straight to the small picture's headers.
    const int length = int(big.size()) + 2;
    const QByteArray thumb =
        QByteArray("\xFF\xD8\xFF\x01", 4) + char(length >> 8) + char(length) + big + small;
    CxImage decoded;
    // CxImage decodes the same bytes as 1100 pixels wide, which shows the crafted file really
    // holds the big picture first.
    ASSERT_TRUE(decoded.Decode(Data(thumb), size_t(thumb.size()), CXIMAGE_FORMAT_JPG));
    ASSERT_EQ(decoded.GetWidth(), 1100u);

    ExifThumbInfo info;
    // The walk reports width 8, yet nothing is decoded: what the decoder would produce is not what
    // the walk measured.
    EXPECT_FALSE(LoadPictureFromMemory(Data(thumb), size_t(thumb.size()), info));
    EXPECT_EQ(info.nWidth, 8);
    EXPECT_TRUE(info.hBitmap.isNull());
}

TEST(ExifReaders, CameraFilesInBothByteOrders)
{
    QTemporaryDir dir;
    for (const bool bigEndian : {false, true}) {
        // Each byte order is tried without a maker note and with one: Nikon for big-endian files,
        // Olympus for little-endian ones.
        for (const auto note : {CameraJpegOptions::MakerNote::None,
                                bigEndian ? CameraJpegOptions::MakerNote::Nikon
                                          : CameraJpegOptions::MakerNote::Olympus}) {
            SCOPED_TRACE(testing::Message()
                         << "big-endian " << bigEndian << ", maker note " << int(note));
            const QString path = dir.filePath(QStringLiteral("camera.jpg"));
            CameraJpegOptions options;
            options.width = 400;
            options.height = 300;
            options.bigEndian = bigEndian;
            options.makerNote = note;
            ASSERT_TRUE(MakeCameraJpeg(path, options));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray file = f.readAll();
            // The first "Exif" must be followed by the requested byte-order mark, which confirms
            // the generator wrote that order.
            EXPECT_EQ(file.indexOf(QByteArray(bigEndian ? "Exif\0\0MM" : "Exif\0\0II", 8)),
                      file.indexOf("Exif"));

            EXPECT_EQ(GetJpegSize(Bytes(file)), QSize(400, 300));
            ExifThumbInfo info;
            ASSERT_TRUE(LoadExifThumbnail(Bytes(file), info));
            EXPECT_EQ(info.nWidth, 160);
            EXPECT_EQ(info.nHeight, 120);
            EXPECT_EQ(info.hBitmap.size(), QSize(160, 120));

            // Without the thumbnail there is none to load.
            options.thumbnail = false;
            // The file is rewritten at the same path, and f is closed and reopened to read the new
            // contents. The reused info must be cleared by the failed load.
            ASSERT_TRUE(MakeCameraJpeg(path, options));
            f.close();
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_FALSE(LoadExifThumbnail(Bytes(f.readAll()), info));
            EXPECT_TRUE(info.hBitmap.isNull());
            EXPECT_EQ(info.nWidth, 0);
        }
    }
}

TEST(ExifReaders, AFileWhoseExifFollowsAPhotoshopSegment)
{
    QFile f(QStringLiteral(KADREL_FIXTURES_DIR "/jpeg-exif/iptc.jpg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    EXPECT_EQ(GetJpegSize(Bytes(file)), QSize(640, 480));

    const uint8_t* d = Data(file);
    size_t n = size_t(file.size());
    ASSERT_TRUE(FindExifThumbnail(d, n));
    EXPECT_EQ(n, 4535u); // IFD1's JPEGInterchangeFormatLength
    // The thumbnail starts 590 bytes after this fixture's TIFF header.
    EXPECT_EQ(d, Data(file) + file.indexOf("Exif") + 6 + 590);

    ExifThumbInfo info;
    ASSERT_TRUE(LoadExifThumbnail(Bytes(file), info));
    EXPECT_EQ(info.nWidth, 160);
    EXPECT_EQ(info.nHeight, 120);
    const QImage expected =
        QImage::fromData(QByteArray(reinterpret_cast<const char*>(d), qsizetype(n)), "JPG")
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(info.hBitmap.size(), expected.size());
    // Two decoders of the same data: the same picture within rounding.
    int far = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QColor a = info.hBitmap.pixelColor(x, y), b = expected.pixelColor(x, y);
            // A pixel counts as far when its red, green and blue differences add up to more than
            // 12.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                    std::abs(a.blue() - b.blue()) >
                12)
                ++far;
        }
    EXPECT_EQ(far, 0);
}

/*
 * Checks that decoders refuse a file whose header declares a huge image but whose data is far too
 * short, and that they refuse it before the pixels are allocated. Files that really do compress
 * that well must still decode. Small builders write minimal PNG, TIFF, GIF and JPEG streams by
 * hand. RefusedWithin decodes in a forked child and reads the child's peak resident memory, so a
 * large allocation shows even when the decode then fails.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <QByteArray>

#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"

namespace {

QByteArray Le16Bytes(uint32_t v)
{
    // Little-endian, low byte first; only the low 16 bits of v are written.
    const char b[2] = {char(v), char(v >> 8)};
    return QByteArray(b, 2);
}

QByteArray Le32Bytes(uint32_t v)
{
    return Le16Bytes(v & 0xFFFF) + Le16Bytes(v >> 16);
}

QByteArray Deflated(const QByteArray& raw)
{
    // compressBound gives the worst-case size, and the buffer is cut to the real length after
    // compress2 at level 9, the strongest.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 9),
              Z_OK);
    out.resize(qsizetype(size));
    return out;
}

// A 24-bit PNG of the size whose pixel data is `idat`.
QByteArray Png(uint32_t w, uint32_t h, const QByteArray& idat)
{
    // IHDR: width and height big-endian, then bit depth 8, colour type 2 (RGB), and zero
    // compression, filter and interlace.
    const QByteArray ihdr = Be32Bytes(w) + Be32Bytes(h) + QByteArray("\x08\x02\0\0\0", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) +
           PngChunk("IEND", {});
}

// An 8-bit grey TIFF, little-endian, in one strip holding `strip`.
QByteArray Tiff(uint32_t w, uint32_t h, uint16_t compression, const QByteArray& strip)
{
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {
        {256, 4, w},           {257, 4, h}, {258, 3, 8},
        {259, 3, compression}, {262, 3, 1}, {273, 4, 0}, // the strip's offset, filled in below
        {277, 3, 1},           {278, 4, h}, {279, 4, uint32_t(strip.size())},
    };
    const uint32_t count = sizeof entries / sizeof entries[0];
    // With 9 entries the strip starts at 8 (header) + 2 (count) + 108 (entries) + 4 (next-IFD
    // offset) = 122.
    const uint32_t dataOffset = 8 + 2 + count * 12 + 4;
    // II marks little-endian; the first IFD sits right after the 8-byte header.
    QByteArray out = QByteArray("II*\0", 4) + Le32Bytes(8) + Le16Bytes(count);
    for (const auto& e : entries) {
        // Each entry has a count of 1, so its value sits inline: a SHORT fills the first two bytes
        // of the 4-byte field and is padded with zero.
        out += Le16Bytes(e.tag) + Le16Bytes(e.type) + Le32Bytes(1);
        const uint32_t v = e.tag == 273 ? dataOffset : e.value;
        out += e.type == 3 ? Le16Bytes(v) + Le16Bytes(0) : Le32Bytes(v);
    }
    return out + Le32Bytes(0) + strip;
}

QByteArray Gif(uint32_t w, uint32_t h)
{
    // A two-colour global palette, then one frame of the declared size whose image data is a
    // single two-byte block.
    return QByteArray("GIF89a", 6) + Le16Bytes(w) + Le16Bytes(h) + QByteArray("\x80\0\0", 3) +
           QByteArray("\0\0\0\xff\xff\xff", 6) + QByteArray(",", 1) + Le32Bytes(0) + Le16Bytes(w) +
           Le16Bytes(h) + QByteArray("\0\x02\x02\x4c\x01\0;", 7);
}

// A grey baseline JPEG (default Huffman tables) with a few bytes of scan.
QByteArray Jpeg(uint32_t w, uint32_t h)
{
    QByteArray dqt = QByteArray("\xff\xdb\0\x43\0", 5) + QByteArray(64, '\x01');
    QByteArray sof = QByteArray("\xff\xc0\0\x0b\x08", 5) + char(h >> 8) + char(h) + char(w >> 8) +
                     char(w) + QByteArray("\x01\x01\x11\0", 4);
    QByteArray sos("\xff\xda\0\x08\x01\x01\0\0\x3f\0", 10);
    // The scan carries only 16 zero bytes, far fewer than the declared frame needs.
    return QByteArray("\xff\xd8", 2) + dqt + sof + sos + QByteArray(16, '\0') +
           QByteArray("\xff\xd9", 2);
}

long PeakKiB()
{
    // VmHWM is the process's peak resident size in kB. The result is -1 when no such line is read,
    // and RefusedWithin then counts the file as not refused.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Decodes in a child process; true when the decode failed with the child's
// peak memory grown by less than `limitMiB`.
bool RefusedWithin(const QByteArray& bytes, uint32_t format, long limitMiB)
{
    const pid_t child = fork();
    if (child == 0) {
        // Writing 5 to clear_refs resets the peak, so the VmHWM read afterwards measures only this
        // decode.
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts afresh
        const long before = PeakKiB();
        CxImage image;
        const bool decoded = DecodeBytes(bytes, image, format);
        const long grown = PeakKiB() - before;
        // _exit ends the child without running the test process's exit handlers; limitMiB is
        // turned into KiB to match VmHWM.
        _exit(before >= 0 && !decoded && grown < limitMiB * 1024 ? 0 : 1);
    }
    // A failed fork, or a child that crashes or is killed, counts as not refused.
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

TEST(DeclaredSize, AFileTooShortForItsPixelsIsRefusedBeforeTheyAreAllocated)
{
    const struct {
        const char* name;
        QByteArray bytes;
        uint32_t format;
    } cases[] = {
        {"PNG 16384 x 16384", Png(16384, 16384, Deflated(QByteArray(16, '\0'))),
         CXIMAGE_FORMAT_PNG},
        {"JPEG 16000 x 16000", Jpeg(16000, 16000), CXIMAGE_FORMAT_JPG},
        {"TIFF stored", Tiff(16000, 16000, 1, QByteArray(64, '\0')), CXIMAGE_FORMAT_TIF},
        {"TIFF deflate", Tiff(16000, 16000, 8, Deflated(QByteArray(4096, '\0'))),
         CXIMAGE_FORMAT_TIF},
        {"TIFF PackBits", Tiff(16000, 16000, 32773, QByteArray("\x81\0", 2).repeated(64)),
         CXIMAGE_FORMAT_TIF},
        {"GIF 16000 x 16000", Gif(16000, 16000), CXIMAGE_FORMAT_GIF},
    };
    // The declared sizes are 768 MiB for the 24-bit PNG and about 244 MiB for the 8-bit ones, far
    // above the 100 MiB allowed, so a decoder that allocates first fails the check.
    for (const auto& c : cases)
        EXPECT_TRUE(RefusedWithin(c.bytes, c.format, 100)) << c.name;
}

TEST(DeclaredSize, ImagesAtTheBestRatioOfTheirCompressionStillLoad)
{
    // Flat images that deflate at level 9 packs near its limit of 1032:1.
    constexpr uint32_t kW = 3000, kH = 3000;
    QByteArray rows;
    // Each PNG row is a zero filter byte plus 9000 zero bytes of RGB, 27,003,000 bytes in all.
    for (uint32_t y = 0; y < kH; ++y)
        rows += QByteArray(1 + kW * 3, '\0');
    const QByteArray pngData = Deflated(rows);
    // An integer ratio above 1000 shows the stream is near deflate's limit, so a size guard must
    // still accept it.
    EXPECT_GT(rows.size() / pngData.size(), 1000);
    CxImage png;
    ASSERT_TRUE(DecodeBytes(Png(kW, kH, pngData), png, CXIMAGE_FORMAT_PNG));
    EXPECT_EQ(png.GetWidth(), kW);

    const QByteArray samples(qsizetype(kW) * kH, '\0');
    const QByteArray tiffData = Deflated(samples);
    EXPECT_GT(samples.size() / tiffData.size(), 1000);
    CxImage tiff;
    ASSERT_TRUE(DecodeBytes(Tiff(kW, kH, 8, tiffData), tiff, CXIMAGE_FORMAT_TIF));
    EXPECT_EQ(tiff.GetHeight(), kH);

    // PackBits at its best: 128 bytes from every two (runs end with their row).
    constexpr uint32_t kRow = 128 * 24;
    CxImage packed;
    // 0x81 is a PackBits run of 128 copies of the next byte, 7. That makes 3072 * 3000 / 128 =
    // 72000 runs, 24 to each row.
    const QByteArray runs = QByteArray("\x81\x07", 2).repeated(qsizetype(kRow) * kH / 128);
    ASSERT_TRUE(DecodeBytes(Tiff(kRow, kH, 32773, runs), packed, CXIMAGE_FORMAT_TIF));
    EXPECT_EQ(packed.PixelIndexTop(5, 5), 7);

    // A flat grey JPEG of the kit's own making: a few bits a block.
    CxImage flat;
    ASSERT_TRUE(flat.Create(4000, 4000, 8));
    flat.SetGrayPalette();
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(flat.Encode(file, CXIMAGE_FORMAT_JPG));
    // ftell after the encode gives the file's length; the file is rewound before it is read back
    // whole.
    QByteArray jpeg(qsizetype(std::ftell(file)), '\0');
    std::rewind(file);
    ASSERT_EQ(std::fread(jpeg.data(), 1, size_t(jpeg.size()), file), size_t(jpeg.size()));
    std::fclose(file);
    CxImage back;
    EXPECT_TRUE(DecodeBytes(jpeg, back, CXIMAGE_FORMAT_JPG));
}

// The size estimate made before a load against the memory the load really
// holds: each file is loaded in a forked child whose peak resident size is
// reset first, so that what the decode touches (kit images, codec buffers and
// the libraries' own structures alike) is what is measured.
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <malloc.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "kit/hostile_files.h"
#include "support/address_space_limit.h"
#include "support/codec_test_util.h"
#include "support/resident_peak.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

QByteArray Be16Bytes(uint32_t v)
{
    const char b[2] = {char(v >> 8), char(v)};
    return QByteArray(b, 2);
}
QByteArray Le16Bytes(uint32_t v)
{
    const char b[2] = {char(v), char(v >> 8)};
    return QByteArray(b, 2);
}
QByteArray Le32Bytes(uint32_t v)
{
    return Le16Bytes(v & 0xFFFF) + Le16Bytes(v >> 16);
}

// The chunks of a PNG of zero samples, without its signature; `beforeData`
// goes between IHDR and IDAT.
QByteArray FlatPngChunks(uint32_t w, uint32_t h, int depth, int colorType,
                         const QByteArray& beforeData = {})
{
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    std::vector<uint8_t> row(1 + (size_t(w) * kChannels[colorType] * depth + 7) / 8, 0);
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    std::vector<uint8_t> out(1 << 16);
    QByteArray idat;
    for (uint32_t y = 0; y < h; ++y) {
        z.next_in = row.data();
        z.avail_in = uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, y + 1 == h ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<const char*>(out.data()),
                        qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    const QByteArray ihdr = Be32Bytes(w) + Be32Bytes(h) + QByteArray(1, char(depth)) +
                            QByteArray(1, char(colorType)) + QByteArray(3, '\0');
    return PngChunk("IHDR", ihdr) + beforeData + PngChunk("IDAT", idat) + PngChunk("IEND", {});
}

QByteArray FlatPng(uint32_t w, uint32_t h, int depth, int colorType,
                   const QByteArray& beforeData = {})
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + FlatPngChunks(w, h, depth, colorType, beforeData);
}

// An MNG whose MHDR declares `canvas` square, holding a `side` square RGBA PNG.
QByteArray MngWithPng(uint32_t canvas, uint32_t side)
{
    return QByteArray("\x8AMNG\r\n\x1A\n", 8) +
           PngChunk("MHDR", Be32Bytes(canvas) + Be32Bytes(canvas) + Be32Bytes(1000) + Be32Bytes(0) +
                                Be32Bytes(0) + Be32Bytes(0) + Be32Bytes(0)) +
           FlatPngChunks(side, side, 8, 6) + PngChunk("MEND", {});
}

// An icon of one entry, a `side` square RGBA PNG.
QByteArray IcoWithPng(uint32_t side)
{
    const QByteArray png = FlatPng(side, side, 8, 6);
    return Le16Bytes(0) + Le16Bytes(1) + Le16Bytes(1) + QByteArray(4, '\0') + Le16Bytes(1) +
           Le16Bytes(32) + Le32Bytes(uint32_t(png.size())) + Le32Bytes(22) + png;
}

// COD with precincts of 2 x 2 at every resolution: code blocks of one sample.
const QByteArray kTinyPrecincts =
    QByteArray("\x01\0\0\x01\0\x05\x04\x04\0\x01", 10) + QByteArray(6, '\x11');

// A code stream with its main header only (SIZ, COD, QCD) and an empty tile
// part: what OpenJPEG makes from the header is what counts. `cod` replaces
// the main header's COD body; `tileCod`, when given, is a COD of the tile-part.
QByteArray CodeStream(uint32_t w, uint32_t h, uint32_t tile, uint32_t components,
                      const QByteArray& mainCod = QByteArray("\0\0\0\x01\0\x05\x04\x04\0\x01", 10),
                      const QByteArray& tileCod = {})
{
    QByteArray siz = Be16Bytes(0) + Be32Bytes(w) + Be32Bytes(h) + Be32Bytes(0) + Be32Bytes(0) +
                     Be32Bytes(tile) + Be32Bytes(tile) + Be32Bytes(0) + Be32Bytes(0) +
                     Be16Bytes(components);
    for (uint32_t c = 0; c < components; ++c)
        siz += QByteArray("\x07\x01\x01", 3);
    const QByteArray qcd = QByteArray(1, 0x40) + QByteArray(16, 0x40);
    const auto segment = [](const char* marker, const QByteArray& body) {
        return QByteArray(marker, 2) + Be16Bytes(uint32_t(body.size()) + 2) + body;
    };
    const QByteArray inTile = tileCod.isEmpty() ? QByteArray() : segment("\xFF\x52", tileCod);
    const uint32_t tilePart = uint32_t(12 + inTile.size() + 2);
    return QByteArray("\xFF\x4F", 2) + segment("\xFF\x51", siz) + segment("\xFF\x52", mainCod) +
           segment("\xFF\x5C", qcd) +
           segment("\xFF\x90", Be16Bytes(0) + Be32Bytes(tilePart) + QByteArray("\0\x01", 2)) +
           inTile + QByteArray("\xFF\x93\xFF\xD9", 4);
}

QByteArray Box(const char* type, const QByteArray& body)
{
    return Be32Bytes(uint32_t(body.size()) + 8) + QByteArray(type, 4) + body;
}

// A JP2 around a grey code stream of `side` square whose palette box maps its
// one component to `columns` columns of 8 entries.
QByteArray Jp2WithPalette(const QByteArray& greyStream, uint32_t side, uint32_t columns)
{
    QByteArray pclr = Be16Bytes(8) + QByteArray(1, char(columns)) + QByteArray(int(columns), 7);
    for (int e = 0; e < 8; ++e)
        pclr += QByteArray(int(columns), char(e));
    QByteArray cmap;
    for (uint32_t c = 0; c < columns; ++c)
        cmap += Be16Bytes(0) + QByteArray(1, 1) + QByteArray(1, char(c));
    const QByteArray ihdr =
        Be32Bytes(side) + Be32Bytes(side) + Be16Bytes(1) + QByteArray("\x07\x07\0\0", 4);
    const QByteArray colr("\x01\0\0\0\0\0\x10", 7);
    return Box("jP  ", QByteArray("\x0D\x0A\x87\x0A", 4)) +
           Box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12)) +
           Box("jp2h",
               Box("ihdr", ihdr) + Box("colr", colr) + Box("pclr", pclr) + Box("cmap", cmap)) +
           Box("jp2c", greyStream);
}

// `segments` APP1 segments of 65533 bytes after the scan of a JPEG, which
// libjpeg reads on its way to the end.
QByteArray WithApp1Segments(QByteArray jpeg, int segments)
{
    const qsizetype end = jpeg.size() - 2;
    const QByteArray app1 = QByteArray("\xFF\xE1\xFF\xFF", 4) + QByteArray(65533, 'x');
    QByteArray all;
    for (int i = 0; i < segments; ++i)
        all += app1;
    return end < 2 ? QByteArray() : jpeg.insert(end, all);
}

// A placeable metafile of 100 x 100 pixels with one DIB pattern brush whose
// header says `side` square, 1 bit a pixel, with eight bytes of rows.
QByteArray WmfWithBrush(uint32_t side)
{
    QByteArray placeable = Le32Bytes(0x9AC6CDD7) + Le16Bytes(0) + Le16Bytes(0) + Le16Bytes(0) +
                           Le16Bytes(100) + Le16Bytes(100) + Le16Bytes(96) + Le32Bytes(0);
    uint16_t sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= uint16_t(uint8_t(placeable[i]) | uint8_t(placeable[i + 1]) << 8);
    placeable += Le16Bytes(sum);
    const QByteArray dib = Le32Bytes(40) + Le32Bytes(side) + Le32Bytes(side) + Le16Bytes(1) +
                           Le16Bytes(1) + QByteArray(24, '\0') + QByteArray(8, '\0') +
                           QByteArray(8, '\x55');
    const QByteArray brush = Le16Bytes(3) + Le16Bytes(0) + dib; // BS_DIBPATTERNPT, RGB colours
    const QByteArray record = Le32Bytes(uint32_t(6 + brush.size()) / 2) + Le16Bytes(0x0142) + brush;
    const QByteArray end = Le32Bytes(3) + Le16Bytes(0);
    const uint32_t words = uint32_t(18 + record.size() + end.size()) / 2;
    const QByteArray header = Le16Bytes(1) + Le16Bytes(9) + Le16Bytes(0x0300) + Le32Bytes(words) +
                              Le16Bytes(1) + Le32Bytes(uint32_t(record.size()) / 2) + Le16Bytes(0);
    return placeable + header + record + end;
}

// A baseline JPEG of a grey ramp, `components` of them in one scan each when
// `separateScans`, all in one scan otherwise; no subsampling.
QByteArray BaselineJpeg(uint32_t side, bool separateScans)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = side;
    cinfo.image_height = side;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    for (int c = 0; c < 3; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    jpeg_scan_info scans[3];
    if (separateScans) {
        for (int c = 0; c < 3; ++c)
            scans[c] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
        cinfo.scan_info = scans;
        cinfo.num_scans = 3;
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(side) * 3);
    while (cinfo.next_scanline < side) {
        for (uint32_t x = 0; x < side; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(x + cinfo.next_scanline);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// A file written by the kit's own encoder from a `side` square image.
QByteArray KitEncoded(uint32_t side, uint32_t bpp, bool alpha, uint32_t format, uint32_t option = 0)
{
    CxImage image;
    if (!image.Create(side, side, bpp) || (alpha && !image.AlphaCreate()))
        return {};
    for (uint32_t y = 0; y < side; ++y)
        std::memset(image.ScanLine(y), int(y & 0xFF), image.GetEffWidth());
    image.SetCodecOption(option, format);
    return EncodeBytes(image, format);
}

// The GIF the kit writes, with its logical screen declared `screen` square.
QByteArray GifWithScreen(uint32_t side, uint32_t screen)
{
    QByteArray gif = KitEncoded(side, 8, false, CXIMAGE_FORMAT_GIF, 2);
    if (gif.size() > 10)
        gif.replace(6, 4, Le16Bytes(screen) + Le16Bytes(screen));
    return gif;
}

struct Held {
    bool loaded = false;
    uint64_t bytes = 0; // the peak resident size during the load, above the start
};

// Loads the file in a forked child and reports the peak it reached.
std::optional<Held> MeasureLoad(const QString& path, uint32_t format)
{
    const std::optional<ResidentPeak> peak = PeakWhile([&] {
        CxImage image;
        return image.Load(path, format);
    });
    if (!peak)
        return std::nullopt;
    return Held{peak->done, peak->bytes};
}

std::optional<uint64_t> Estimate(const QByteArray& file, uint32_t format)
{
    const ReadFileAt read = [&file](uint64_t offset, uint8_t* out, size_t n) {
        if (offset > uint64_t(file.size()) || n > uint64_t(file.size()) - offset)
            return false;
        std::memcpy(out, file.constData() + offset, n);
        return true;
    };
    return CxImage::EstimateDecodeBytes(read, uint64_t(file.size()), format);
}

// The libraries' first use (the codec module, its libraries' tables) is paid
// before any measurement.
void WarmUp(const QString& folder)
{
    const struct {
        const char* name;
        QByteArray bytes;
        uint32_t format;
    } files[] = {
        {"w.gif", KitEncoded(8, 8, false, CXIMAGE_FORMAT_GIF), CXIMAGE_FORMAT_GIF},
        {"w.png", FlatPng(8, 8, 16, 2), CXIMAGE_FORMAT_PNG},
        {"w.jpg", BaselineJpeg(16, true), CXIMAGE_FORMAT_JPG},
        {"w.mng", MngWithPng(8, 8), CXIMAGE_FORMAT_MNG},
        {"w.j2k", KitEncoded(8, 24, false, CXIMAGE_FORMAT_JPC), CXIMAGE_FORMAT_JPC},
        {"w.ico", IcoWithPng(8), CXIMAGE_FORMAT_ICO},
        {"w.tga", KitEncoded(8, 24, true, CXIMAGE_FORMAT_TGA), CXIMAGE_FORMAT_TGA},
    };
    for (const auto& f : files) {
        const QString path = folder + "/" + f.name;
        CxImage image;
        if (WriteAll(path, f.bytes))
            (void)image.Load(path, f.format);
    }
}

} // namespace

TEST(DecodeMemory, TheEstimateCoversWhatTheLoadHoldsForEveryShape)
{
    if (!kResidentSizeIsTheHeap)
        GTEST_SKIP() << "the sanitizers' shadow memory is counted in the resident size";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WarmUp(dir.path());
    constexpr uint32_t kSide = 2048;
    const QByteArray trns = PngChunk("tRNS", QByteArray(6, '\0'));
    enum Outcome { Loads, Refused };
    const struct {
        const char* name; // the file's name: its extension is the format it is named as
        QByteArray bytes;
        uint32_t format;
        Outcome outcome;
    } cases[] = {
        // Headers that tell less than the decode holds.
        {"screen-1x1.gif", GifWithScreen(kSide, 1), CXIMAGE_FORMAT_GIF, Loads},
        {"mhdr-1x1.mng", MngWithPng(1, kSide), CXIMAGE_FORMAT_MNG, Loads},
        {"targa.wbmp", KitEncoded(kSide, 24, true, CXIMAGE_FORMAT_TGA), CXIMAGE_FORMAT_WBMP, Loads},
        {"icon.wbmp", IcoWithPng(kSide), CXIMAGE_FORMAT_WBMP, Loads},
        {"rgb16-trns.png", FlatPng(kSide, kSide, 16, 2, trns), CXIMAGE_FORMAT_PNG, Loads},
        {"separate-scans.jpg", BaselineJpeg(kSide, true), CXIMAGE_FORMAT_JPG, Loads},
        {"tiles-1x1.j2k", CodeStream(255, 257, 1, 1), CXIMAGE_FORMAT_JPC, Refused},
        {"tiles-1x1-100-components.j2k", CodeStream(255, 257, 1, 100), CXIMAGE_FORMAT_JPC, Refused},
        // What the libraries allocate beyond what the header shows.
        {"palette-255-columns.jp2",
         Jp2WithPalette(KitEncoded(256, 8, false, CXIMAGE_FORMAT_JPC), 256, 255),
         CXIMAGE_FORMAT_JP2, Refused},
        {"precincts-2.j2k", CodeStream(512, 512, 512, 1, kTinyPrecincts), CXIMAGE_FORMAT_JPC,
         Refused},
        {"precincts-2-in-tile-part.j2k",
         CodeStream(512, 512, 512, 1, QByteArray("\0\0\0\x01\0\x05\x04\x04\0\x01", 10),
                    kTinyPrecincts),
         CXIMAGE_FORMAT_JPC, Refused},
        {"brush-4096.wmf", WmfWithBrush(4096), CXIMAGE_FORMAT_WMF, Refused},
        {"frames-300000.gif", ManyFrameGif(300000), CXIMAGE_FORMAT_GIF, Loads},
        {"app1-segments.jpg", WithApp1Segments(BaselineJpeg(64, false), 160), CXIMAGE_FORMAT_JPG,
         Loads},
        // Ordinary files, which the estimate must not overstate either.
        {"plain.gif", GifWithScreen(kSide, kSide), CXIMAGE_FORMAT_GIF, Loads},
        {"plain.mng", MngWithPng(kSide, kSide), CXIMAGE_FORMAT_MNG, Loads},
        {"plain.tga", KitEncoded(kSide, 24, true, CXIMAGE_FORMAT_TGA), CXIMAGE_FORMAT_TGA, Loads},
        {"plain.ico", IcoWithPng(kSide), CXIMAGE_FORMAT_ICO, Loads},
        {"rgb16.png", FlatPng(kSide, kSide, 16, 2), CXIMAGE_FORMAT_PNG, Loads},
        {"rgba.png", FlatPng(kSide, kSide, 8, 6), CXIMAGE_FORMAT_PNG, Loads},
        {"baseline.jpg", BaselineJpeg(kSide, false), CXIMAGE_FORMAT_JPG, Loads},
        {"progressive.jpg", KitEncoded(kSide, 24, false, CXIMAGE_FORMAT_JPG, 16),
         CXIMAGE_FORMAT_JPG, Loads},
        {"plain.j2k", KitEncoded(1024, 24, false, CXIMAGE_FORMAT_JPC), CXIMAGE_FORMAT_JPC, Loads},
    };
    // Allocator rounding, a row or two of a library's, the page tables.
    constexpr uint64_t kSlack = 6 * kMiB;
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(WriteAll(path, c.bytes)) << c.name;
        const std::optional<uint64_t> estimate = Estimate(c.bytes, c.format);
        ASSERT_TRUE(estimate.has_value()) << c.name;
        const std::optional<Held> held = MeasureLoad(path, c.format);
        ASSERT_TRUE(held.has_value()) << c.name;
        const uint64_t file = uint64_t(c.bytes.size());
        if (c.outcome == Refused) {
            EXPECT_FALSE(held->loaded) << c.name;
            EXPECT_EQ(*estimate, file) << c.name;
            EXPECT_LE(held->bytes, file + kSlack) << c.name;
            continue;
        }
        EXPECT_TRUE(held->loaded) << c.name;
        EXPECT_LE(held->bytes, *estimate + kSlack)
            << c.name << ": held " << held->bytes / kMiB << " MiB, estimated " << *estimate / kMiB
            << " MiB";
        // Not a figure made large enough for anything.
        EXPECT_LE(*estimate, 3 * held->bytes + kSlack)
            << c.name << ": held " << held->bytes / kMiB << " MiB, estimated " << *estimate / kMiB
            << " MiB";
    }
}

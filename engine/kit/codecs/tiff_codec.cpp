// TIFF through libtiff: reading through a ReadFileAt (the file itself, or bytes
// in memory), writing to the caller's FILE*.
// Bilevel, grey and palette pages keep their indices; every other layout
// (RGB, YCbCr/JPEG, CMYK, Lab, 16-bit, alpha, planar) goes through libtiff's
// RGBA reader and becomes BGR with an alpha plane where the file has one.
// Rows are taken in stored order, then the Orientation tag is applied, as
// libtiff's RGBA reader would and viewers do; what is written is top-left.
#include "engine/kit/codecs/tiff_codec.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <tiffio.h>
#include <unordered_set>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/declared_size.h"
#include "engine/kit/orientation.h"

namespace {

// libtiff's diagnostics are swallowed: the program reports nothing. Errors
// are remembered so that a write that went wrong is not taken for success.
int OnDiagnostic(TIFF*, void* user, const char*, const char*, va_list)
{
    if (user)
        *static_cast<bool*>(user) = true;
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct OpenOptions {
    TIFFOpenOptions* opts;
    explicit OpenOptions(bool* failed) : opts(TIFFOpenOptionsAlloc())
    {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, OnDiagnostic, failed);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, nullptr);
        // Bounds a single allocation that a hostile header could ask for.
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(CxImage::kMaxPixels * 4));
    }
    ~OpenOptions() { TIFFOpenOptionsFree(opts); }
    OpenOptions(const OpenOptions&) = delete;
    OpenOptions& operator=(const OpenOptions&) = delete;
};

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// --- reading through a ReadFileAt ---

std::atomic<uint64_t> g_fileReads{0};

bool CountedRead(const ReadFileAt& read, uint64_t offset, uint8_t* out, size_t n)
{
    g_fileReads.fetch_add(1, std::memory_order_relaxed);
    return read(offset, out, n);
}

struct Source {
    ReadFileAt read;
    toff_t size;
    toff_t pos = 0;
};

tmsize_t SourceRead(thandle_t h, void* buf, tmsize_t n)
{
    auto* s = static_cast<Source*>(h);
    if (n <= 0 || s->pos >= s->size)
        return 0;
    const toff_t count = std::min(toff_t(n), s->size - s->pos);
    if (!CountedRead(s->read, s->pos, static_cast<uint8_t*>(buf), size_t(count)))
        return 0;
    s->pos += count;
    return tmsize_t(count);
}

tmsize_t SourceWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t SourceSeek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<Source*>(h);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return toff_t(-1);
    const toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
    s->pos = base + off;
    return s->pos;
}

int SourceClose(thandle_t)
{
    return 0;
}

toff_t SourceSize(thandle_t h)
{
    return static_cast<Source*>(h)->size;
}

int NoMap(thandle_t, void**, toff_t*)
{
    return 0;
}
void NoUnmap(thandle_t, void*, toff_t) {}

// Opened "rm": every read goes through the source, none through a mapping.
TIFF* OpenSource(Source* source, const OpenOptions& options)
{
    return TIFFClientOpenExt("source", "rm", source, SourceRead, SourceWrite, SourceSeek,
                             SourceClose, SourceSize, NoMap, NoUnmap, options.opts);
}

// The offsets of a file's directories as libtiff counts them: in the order
// the chain links them, ending at one whose entry count or link cannot be
// read (not counted) and before one met already. At most `limit`; `more`
// tells whether the chain goes on past them. Nothing when the header is no
// TIFF's.
std::optional<std::vector<uint64_t>> DirectoryOffsets(const ReadFileAt& read, size_t limit,
                                                      bool* more)
{
    *more = false;
    uint8_t h[16];
    if (!CountedRead(read, 0, h, 8) || !TiffCodec().probe(h, 8))
        return std::nullopt;
    const bool intel = h[0] == 'I';
    const bool big = (intel ? h[2] : h[3]) == 43;
    const auto u16 = [intel](const uint8_t* p) { return Get16(p, intel); };
    const auto u32 = [intel](const uint8_t* p) { return Get32(p, intel); };
    const auto u64 = [&](const uint8_t* p) {
        return intel ? uint64_t(u32(p)) | (uint64_t(u32(p + 4)) << 32)
                     : (uint64_t(u32(p)) << 32) | u32(p + 4);
    };
    const size_t countSize = big ? 8 : 2, entrySize = big ? 20 : 12, offsetSize = big ? 8 : 4;
    uint64_t next;
    if (big) {
        if (!CountedRead(read, 8, h + 8, 8))
            return std::nullopt;
        next = u64(h + 8);
    } else {
        next = u32(h + 4);
    }
    std::vector<uint64_t> offsets;
    std::unordered_set<uint64_t> seen;
    while (next != 0) {
        if (offsets.size() == limit) {
            *more = true;
            break;
        }
        uint8_t number[8], link[8];
        if (!CountedRead(read, next, number, countSize))
            break;
        const uint64_t count = big ? u64(number) : u16(number);
        if (count > 0xFFFF)
            break;
        if (!CountedRead(read, next + countSize + count * entrySize, link, offsetSize))
            break;
        offsets.push_back(next);
        seen.insert(next);
        next = big ? u64(link) : u32(link);
        if (seen.count(next))
            break; // libtiff takes a link back for the end of the chain
    }
    return offsets;
}

// --- writing to a FILE* (the caller owns and closes it) ---

struct FileSink {
    FILE* file;
    off_t base;
};

tmsize_t FileRead(thandle_t h, void* buf, tmsize_t n)
{
    return tmsize_t(std::fread(buf, 1, size_t(n), static_cast<FileSink*>(h)->file));
}

tmsize_t FileWrite(thandle_t h, void* buf, tmsize_t n)
{
    const size_t written = std::fwrite(buf, 1, size_t(n), static_cast<FileSink*>(h)->file);
    return written == size_t(n) ? n : -1;
}

toff_t FileSeek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<FileSink*>(h);
    const off_t target = whence == SEEK_SET ? s->base + off_t(off) : off_t(off);
    if (fseeko(s->file, target, whence) != 0)
        return toff_t(-1);
    return toff_t(ftello(s->file) - s->base);
}

int FileClose(thandle_t)
{
    return 0;
}

toff_t FileSize(thandle_t h)
{
    auto* s = static_cast<FileSink*>(h);
    std::fflush(s->file);
    struct stat st;
    if (fstat(fileno(s->file), &st) != 0)
        return 0;
    return toff_t(st.st_size - s->base);
}

// Drops the SubfileType and PageNumber entries of the directory at `at`, in
// place: the entries after them move up, the freed bytes at its end are
// zeroed. Both hold their values in the entry itself.
bool DropPageTags(FileSink& sink, const ReadFileAt& read, uint64_t at, bool intel)
{
    uint8_t number[2];
    if (!read(at, number, 2))
        return false;
    // The entries and the next directory's offset after them.
    std::vector<uint8_t> entries(size_t(Get16(number, intel)) * 12 + 4);
    if (!read(at + 2, entries.data(), entries.size()))
        return false;
    std::vector<uint8_t> kept(2);
    for (size_t e = 0; e + 4 < entries.size(); e += 12) {
        const uint16_t tag = Get16(entries.data() + e, intel);
        if (tag != TIFFTAG_SUBFILETYPE && tag != TIFFTAG_PAGENUMBER)
            kept.insert(kept.end(), entries.begin() + ptrdiff_t(e),
                        entries.begin() + ptrdiff_t(e + 12));
    }
    Put16(kept.data(), uint16_t((kept.size() - 2) / 12), intel);
    kept.insert(kept.end(), entries.end() - 4, entries.end());
    kept.resize(entries.size() + 2, 0);
    return fseeko(sink.file, sink.base + off_t(at), SEEK_SET) == 0 && WriteBytes(sink.file, kept);
}

// Makes the page tags of the classic TIFF of `pages` pages written through
// `sink` tell the pages made, in place: every PageNumber entry's count (the
// entry holds both numbers itself), or for one page neither tag, as a file
// of one page is written.
bool MendPageTags(FileSink& sink, int pages)
{
    const ReadFileAt read = [&sink](uint64_t offset, uint8_t* out, size_t n) {
        return fseeko(sink.file, sink.base + off_t(offset), SEEK_SET) == 0 &&
               std::fread(out, 1, n, sink.file) == n;
    };
    uint8_t head[4];
    bool more = false;
    const std::optional<std::vector<uint64_t>> offsets =
        DirectoryOffsets(read, size_t(pages), &more);
    if (!offsets || more || offsets->size() != size_t(pages) || !read(0, head, 4))
        return false;
    const bool intel = head[0] == 'I';
    if ((intel ? head[2] : head[3]) != 42) // not classic: its entries are laid out otherwise
        return false;
    if (pages == 1)
        return DropPageTags(sink, read, offsets->front(), intel);
    uint8_t value[2];
    Put16(value, uint16_t(pages), intel); // 16 bits, as WritePage gives it
    for (const uint64_t at : *offsets) {
        uint8_t number[2];
        if (!read(at, number, 2))
            return false;
        std::vector<uint8_t> entries(size_t(Get16(number, intel)) * 12);
        if (!read(at + 2, entries.data(), entries.size()))
            return false;
        for (size_t e = 0; e < entries.size(); e += 12) {
            const uint8_t* entry = entries.data() + e;
            if (Get16(entry, intel) != TIFFTAG_PAGENUMBER ||
                Get16(entry + 2, intel) != TIFF_SHORT || Get32(entry + 4, intel) != 2)
                continue;
            if (fseeko(sink.file, sink.base + off_t(at + 2 + e + 10), SEEK_SET) != 0 ||
                !WriteBytes(sink.file, value, 2))
                return false;
        }
    }
    return true;
}

// --- decoding ---

struct PageInfo {
    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISBLACK, sampleFormat = 1;
};

// The page's layout, as every road of the decode reads it. False for a page
// without sides, or larger than the kit takes.
bool ReadPageInfo(TIFF* tif, PageInfo* out)
{
    PageInfo p;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height))
        return false;
    if (p.width == 0 || p.height == 0 || p.width > CxImage::kMaxSide ||
        p.height > CxImage::kMaxSide || uint64_t(p.width) * p.height > CxImage::kMaxPixels)
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
        p.photometric = p.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    *out = p;
    return true;
}

// The page's samples against the file's size at the best ratio of its
// compression. Fax codes take a bit a row or more; compressions without a
// useful bound (JPEG, ZSTD, ...) pass.
bool FileCanHoldPage(TIFF* tif, const PageInfo& p, size_t fileBytes)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    uint64_t samples = (uint64_t(p.width) * p.spp * p.bps + 7) / 8 * p.height;
    // Subsampled chroma stores as few as 18 samples for 16 pixels.
    if (p.photometric == PHOTOMETRIC_YCBCR)
        samples /= 4;
    switch (compression) {
    case COMPRESSION_NONE:
        return CanHoldPixels(fileBytes, samples, 1);
    case COMPRESSION_PACKBITS:
        return CanHoldPixels(fileBytes, samples, kPackBitsBestRatio);
    case COMPRESSION_LZW:
        return CanHoldPixels(fileBytes, samples, kLzwBestRatio);
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return CanHoldPixels(fileBytes, samples, kDeflateBestRatio);
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return CanHoldPixels(fileBytes, p.height, 8);
    default:
        return true;
    }
}

bool IsIndexed(const PageInfo& p)
{
    if (p.spp != 1 || p.sampleFormat != SAMPLEFORMAT_UINT)
        return false;
    if (p.photometric == PHOTOMETRIC_PALETTE)
        return p.bps == 1 || p.bps == 2 || p.bps == 4 || p.bps == 8;
    if (p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE)
        return p.bps == 1 || p.bps == 2 || p.bps == 4 || p.bps == 8 || p.bps == 16;
    return false;
}

uint32_t ModelDepth(uint16_t bps)
{
    return bps == 2 ? 4 : bps == 16 ? 8 : bps;
}

void SetIndexedPalette(TIFF* tif, const PageInfo& p, CxImage& img)
{
    const uint32_t n = img.GetNumColors();
    if (p.photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
            return; // leave the grey ramp
        const uint32_t entries = 1u << p.bps;
        // Some writers store 8-bit values in the 16-bit colour map.
        bool eightBit = true;
        for (uint32_t i = 0; i < entries; ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255)
                eightBit = false;
        const auto level = [eightBit](uint16_t v) { return uint8_t(eightBit ? v : v / 257); };
        for (uint32_t i = 0; i < entries && i < n; ++i)
            img.SetPaletteColor(uint8_t(i), {level(b[i]), level(g[i]), level(r[i]), 0});
        return;
    }
    const uint32_t levels = p.bps == 2 ? 4 : n;
    for (uint32_t i = 0; i < levels; ++i) {
        uint8_t v = uint8_t(i * 255 / (levels - 1));
        if (p.photometric == PHOTOMETRIC_MINISWHITE)
            v = uint8_t(255 - v);
        img.SetPaletteColor(uint8_t(i), {v, v, v, 0});
    }
}

// Copies `count` samples of one stored row, starting at column x0, into the model.
void PutIndexedRow(const uint8_t* src, const PageInfo& p, CxImage& img, uint32_t y, uint32_t x0,
                   uint32_t count)
{
    uint8_t* dst = img.ScanLine(y);
    switch (p.bps) {
    case 1:
    case 4:
    case 8:
        // Same packing as the model; x0 is a multiple of 16 (tile widths are).
        std::memcpy(dst + size_t(x0) * p.bps / 8, src, (size_t(count) * p.bps + 7) / 8);
        break;
    case 2:
        for (uint32_t x = 0; x < count; ++x)
            img.SetPixelIndexTop(x0 + x, y, uint8_t((src[x >> 2] >> (6 - 2 * (x & 3))) & 3));
        break;
    case 16: {
        for (uint32_t x = 0; x < count; ++x) {
            uint16_t v;
            std::memcpy(&v, src + 2 * x, 2); // libtiff hands samples in host order
            dst[x0 + x] = uint8_t(v >> 8);
        }
        break;
    }
    default:
        break;
    }
}

// Hands every stored row (or the part of it a tile holds) to put(src, y, x0, count).
template <typename Put> bool ForEachStoredRow(TIFF* tif, const PageInfo& p, Put put)
{
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileSize = TIFFTileSize(tif);
        const tmsize_t rowSize = TIFFTileRowSize(tif);
        if (tw == 0 || th == 0 || tileSize <= 0 || rowSize <= 0 ||
            size_t(rowSize) * th > size_t(tileSize))
            return false;
        std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
        for (uint32_t ty = 0; ty < p.height; ty += th) {
            for (uint32_t tx = 0; tx < p.width; tx += tw) {
                const tmsize_t got = TIFFReadEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, 0),
                                                         tile.data(), tileSize);
                if (got < 0)
                    return false;
                std::memset(tile.data() + got, 0, size_t(tileSize - got));
                const uint32_t cols = std::min(tw, p.width - tx);
                const uint32_t rows = std::min(th, p.height - ty);
                for (uint32_t r = 0; r < rows; ++r)
                    put(tile.data() + size_t(r) * size_t(rowSize), ty + r, tx, cols);
            }
        }
        return true;
    }
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > p.height)
        rowsPerStrip = p.height;
    const tmsize_t stripSize = TIFFStripSize(tif);
    const tmsize_t rowSize = TIFFScanlineSize(tif);
    if (stripSize <= 0 || rowSize <= 0)
        return false;
    std::vector<uint8_t> strip(static_cast<size_t>(stripSize));
    for (uint32_t y0 = 0; y0 < p.height; y0 += rowsPerStrip) {
        const tmsize_t got =
            TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, 0), strip.data(), stripSize);
        if (got < 0)
            return false;
        std::memset(strip.data() + got, 0, size_t(stripSize - got));
        const uint32_t rows = std::min(rowsPerStrip, p.height - y0);
        for (uint32_t r = 0; r < rows && size_t(r + 1) * size_t(rowSize) <= size_t(stripSize); ++r)
            put(strip.data() + size_t(r) * size_t(rowSize), y0 + r, 0, p.width);
    }
    return true;
}

bool ReadIndexed(TIFF* tif, const PageInfo& p, CxImage& img)
{
    if (!img.Create(p.width, p.height, ModelDepth(p.bps)))
        return false;
    SetIndexedPalette(tif, p, img);
    return ForEachStoredRow(tif, p, [&](const uint8_t* src, uint32_t y, uint32_t x0, uint32_t n) {
        PutIndexedRow(src, p, img, y, x0, n);
    });
}

// 8-bit RGB or RGBA, interleaved: read straight, without libtiff's RGBA
// reader, which would premultiply (and so lose) the colour under low alpha.
enum class AlphaKind { None, Straight, Premultiplied };

bool DirectRgb(TIFF* tif, const PageInfo& p, AlphaKind* alpha)
{
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (p.photometric != PHOTOMETRIC_RGB || p.bps != 8 || (p.spp != 3 && p.spp != 4) ||
        planar != PLANARCONFIG_CONTIG || p.sampleFormat != SAMPLEFORMAT_UINT ||
        compression == COMPRESSION_OJPEG)
        return false;
    *alpha = AlphaKind::None;
    if (p.spp == 4) {
        uint16_t count = 0;
        uint16_t* kinds = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0)
            *alpha = AlphaKind::Premultiplied; // as libtiff takes a bare fourth sample
        else if (kinds[0] == EXTRASAMPLE_UNASSALPHA)
            *alpha = AlphaKind::Straight;
        else if (kinds[0] == EXTRASAMPLE_ASSOCALPHA)
            *alpha = AlphaKind::Premultiplied;
    }
    return true;
}

uint8_t Unpremultiply(uint32_t c, uint32_t a)
{
    return uint8_t(std::min(255u, (c * 255 + a / 2) / a));
}

bool ReadRgbDirect(TIFF* tif, const PageInfo& p, AlphaKind alpha, CxImage& img)
{
    if (!img.Create(p.width, p.height, 24))
        return false;
    if (alpha != AlphaKind::None && !img.AlphaCreate())
        return false;
    const uint32_t spp = p.spp;
    return ForEachStoredRow(tif, p, [&](const uint8_t* src, uint32_t y, uint32_t x0, uint32_t n) {
        uint8_t* dst = img.ScanLine(y) + size_t(x0) * 3;
        uint8_t* a = alpha != AlphaKind::None ? img.AlphaLine(y) + x0 : nullptr;
        for (uint32_t x = 0; x < n; ++x, src += spp, dst += 3) {
            uint32_t r = src[0], g = src[1], b = src[2];
            if (a) {
                const uint32_t av = src[3];
                a[x] = uint8_t(av);
                if (alpha == AlphaKind::Premultiplied && av != 0 && av != 255) {
                    r = Unpremultiply(r, av);
                    g = Unpremultiply(g, av);
                    b = Unpremultiply(b, av);
                }
            }
            dst[0] = uint8_t(b);
            dst[1] = uint8_t(g);
            dst[2] = uint8_t(r);
        }
    });
}

struct RgbaReader {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaReader()
    {
        if (begun)
            TIFFRGBAImageEnd(&img);
    }
};

bool ReadRgba(TIFF* tif, const PageInfo& p, CxImage& out)
{
    char message[1024];
    if (!TIFFRGBAImageOK(tif, message))
        return false;
    RgbaReader reader;
    if (!TIFFRGBAImageBegin(&reader.img, tif, 1, message))
        return false;
    reader.begun = true;
    // Ask for the file's own orientation: rows arrive in stored order, unflipped.
    reader.img.req_orientation = reader.img.orientation;
    if (!out.Create(p.width, p.height, 24))
        return false;
    const bool alpha = reader.img.alpha != 0;
    if (alpha && !out.AlphaCreate())
        return false;

    // Whole strips or tile rows at a time, so nothing is decoded twice.
    uint32_t band = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    if (band == 0 || band > p.height)
        band = p.height;
    std::vector<uint32_t> raster(size_t(p.width) * band);
    for (uint32_t y0 = 0; y0 < p.height; y0 += band) {
        const uint32_t rows = std::min(band, p.height - y0);
        reader.img.row_offset = int(y0);
        reader.img.col_offset = 0;
        if (!TIFFRGBAImageGet(&reader.img, raster.data(), p.width, rows))
            return false;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* src = raster.data() + size_t(r) * p.width;
            uint8_t* dst = out.ScanLine(y0 + r);
            uint8_t* a = alpha ? out.AlphaLine(y0 + r) : nullptr;
            for (uint32_t x = 0; x < p.width; ++x) {
                const uint32_t v = src[x];
                uint32_t red = TIFFGetR(v), green = TIFFGetG(v), blue = TIFFGetB(v);
                if (a) {
                    // libtiff hands premultiplied colour; the model keeps it straight.
                    const uint32_t av = TIFFGetA(v);
                    a[x] = uint8_t(av);
                    if (av != 0 && av != 255) {
                        red = std::min(255u, (red * 255 + av / 2) / av);
                        green = std::min(255u, (green * 255 + av / 2) / av);
                        blue = std::min(255u, (blue * 255 + av / 2) / av);
                    }
                }
                dst[3 * x] = uint8_t(blue);
                dst[3 * x + 1] = uint8_t(green);
                dst[3 * x + 2] = uint8_t(red);
            }
        }
    }
    return true;
}

void ReadResolution(TIFF* tif, CxImage& img)
{
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER)
        return;
    const double factor = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    const auto dpi = [factor](float v) { return int32_t(std::lround(v * factor)); };
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && std::isfinite(xres) && xres >= 1 &&
        xres * factor < 1e6)
        img.SetXDPI(dpi(xres));
    if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && std::isfinite(yres) && yres >= 1 &&
        yres * factor < 1e6)
        img.SetYDPI(dpi(yres));
}

// Decodes the current directory of tif, a file of `fileBytes`, into image.
bool DecodePage(TIFF* tif, size_t fileBytes, CxImage& image)
{
    PageInfo p;
    if (!ReadPageInfo(tif, &p) || !FileCanHoldPage(tif, p, fileBytes))
        return false;
    AlphaKind alpha = AlphaKind::None;
    bool ok;
    if (IsIndexed(p))
        ok = ReadIndexed(tif, p, image);
    else if (DirectRgb(tif, p, &alpha))
        ok = ReadRgbDirect(tif, p, alpha, image);
    else
        ok = ReadRgba(tif, p, image);
    if (!ok)
        return false;
    ReadResolution(tif, image);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!kit::TurnUpright(image, orientation))
        return false;
    if (orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT) {
        // Rows became columns: so did the resolutions.
        const int32_t xdpi = image.GetXDPI();
        image.SetXDPI(image.GetYDPI());
        image.SetYDPI(xdpi);
    }
    return true;
}

// The pages of one TIFF, its directories walked once: each page is reached by
// its offset, never by counting the directories before it.
class TiffPages final : public PageDecoder {
public:
    TiffPages(const ReadFileAt& read, uint64_t fileBytes)
        : m_options(&m_failed), m_source{read, toff_t(fileBytes)}
    {
        bool more = false;
        std::optional<std::vector<uint64_t>> offsets =
            DirectoryOffsets(m_source.read, kMaxPages, &more);
        // A file of more pages than a conversion can keep is refused.
        if (!offsets || offsets->empty() || more)
            return;
        m_offsets = std::move(*offsets);
        m_tif.reset(OpenSource(&m_source, m_options));
        m_unread = 0; // opening reads the first directory
    }

    bool decode(CxImage& image) override
    {
        const int32_t frame = image.GetFrame();
        if (!m_tif || frame < 0 || size_t(frame) >= m_offsets.size())
            return false;
        // A directory is read afresh for every decode: decoding may change
        // its fields (the JPEG colour mode).
        const bool ready = frame == m_unread;
        m_unread = -1;
        if (!ready && !TIFFSetSubDirectory(m_tif.get(), m_offsets[size_t(frame)]))
            return false;
        if (!DecodePage(m_tif.get(), size_t(m_source.size), image))
            return false;
        image.SetNumFrames(int32_t(m_offsets.size()));
        return true;
    }

private:
    // Beyond this many pages a file is not read.
    static constexpr size_t kMaxPages = size_t(1) << 20;

    bool m_failed = false;
    OpenOptions m_options;
    Source m_source;
    std::vector<uint64_t> m_offsets;
    TiffHandle m_tif;
    int32_t m_unread = -1; // the page whose directory is read and not yet decoded
};

// --- what a decode holds ---

uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

uint64_t SaturatingTimes(uint64_t a, uint64_t b)
{
    return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

struct PageCost {
    uint64_t image = 0;   // the page as the model keeps it
    uint64_t working = 0; // held only while it decodes
};

// What DecodePage holds for the current directory, from the file's real
// structure: the page itself; libtiff's stored strip or tile and its strip
// tables; one strip or tile decoded; the RGBA reader's band of rows; the copy
// a turn makes; the decompressors' state. Nothing for a page the decode
// refuses before it allocates.
PageCost CostOfPage(TIFF* tif, uint64_t fileBytes)
{
    // LZW's table or zlib's window, libjpeg's state, the RGBA reader's maps.
    constexpr uint64_t kCodecState = uint64_t(256) << 10;
    PageCost cost;
    PageInfo p;
    if (!ReadPageInfo(tif, &p) || !FileCanHoldPage(tif, p, size_t(fileBytes)))
        return cost;
    const uint64_t pixels = uint64_t(p.width) * p.height;
    AlphaKind alpha = AlphaKind::None;
    bool rgbaReader = false;
    if (IsIndexed(p)) {
        cost.image = (uint64_t(p.width) * ModelDepth(p.bps) + 7) / 8 * p.height + 1024;
    } else if (DirectRgb(tif, p, &alpha)) {
        cost.image = pixels * (alpha == AlphaKind::None ? 3 : 4);
    } else {
        char message[1024];
        if (!TIFFRGBAImageOK(tif, message))
            return cost;
        rgbaReader = true;
        cost.image = pixels * 4; // colour, and alpha where the reader finds one
    }

    const bool tiled = TIFFIsTiled(tif);
    uint64_t chunkWidth = p.width, chunkRows = p.height;
    if (tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        chunkWidth = tw;
        chunkRows = th;
    } else {
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        if (rowsPerStrip != 0 && rowsPerStrip < p.height)
            chunkRows = rowsPerStrip;
    }
    // Every sample of the chunk's rows, planes side by side: never below
    // libtiff's own figure, whatever the subsampling.
    const uint64_t rowBytes = (SaturatingTimes(chunkWidth, uint64_t(p.spp) * p.bps) + 7) / 8;
    const tmsize_t libtiffChunk = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    uint64_t decoding = std::max(SaturatingTimes(rowBytes, chunkRows),
                                 uint64_t(std::max<tmsize_t>(libtiffChunk, 0)));
    if (rgbaReader) // whole strips or tile rows of 32-bit pixels
        decoding = SaturatingAdd(decoding,
                                 uint64_t(p.width) * std::min<uint64_t>(chunkRows, p.height) * 4);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG)
        // A progressive stream keeps the chunk's coefficients, 16 bits each.
        decoding = SaturatingAdd(
            decoding, SaturatingTimes(SaturatingTimes(chunkWidth, chunkRows), uint64_t(p.spp) * 2));
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation == ORIENTATION_BOTRIGHT || orientation >= ORIENTATION_LEFTTOP)
        decoding = std::max(decoding, cost.image); // the turned copy, beside the page

    // libtiff reads a stored strip or tile whole, at most what the file holds.
    const uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t stored = 0;
    for (uint32_t i = 0; i < chunks; ++i)
        stored = std::max(stored, TIFFGetStrileByteCount(tif, i));
    stored = std::min(stored, fileBytes) + 1024;
    // The strip tables, and a colour map of 16-bit entries with the reader's copy.
    uint64_t tables = uint64_t(chunks) * 16;
    if (p.photometric == PHOTOMETRIC_PALETTE && p.bps <= 16)
        tables += uint64_t(6 + 8) << p.bps;
    cost.working = SaturatingAdd(SaturatingAdd(decoding, stored), tables + kCodecState);
    return cost;
}

// --- encoding ---

enum class Layout { Grey, Palette, Rgb, Rgba };

bool IsBilevel(const CxImage& img)
{
    return img.GetBpp() == 1 && !img.AlphaIsValid() && img.IsGrayScale();
}

uint16_t ChooseCompression(const CxImage& img, Layout layout, uint32_t requested)
{
    const bool bilevel = IsBilevel(img);
    switch (requested) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
        return uint16_t(requested);
    case COMPRESSION_JPEG:
        // JPEG takes 8-bit grey or 24-bit colour; anything else stays lossless.
        if ((layout == Layout::Rgb) || (layout == Layout::Grey && img.GetBpp() == 8))
            return COMPRESSION_JPEG;
        return COMPRESSION_LZW;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return bilevel ? uint16_t(requested) : uint16_t(COMPRESSION_LZW);
    default:
        // Our choice: Group 4 for black and white, LZW for the rest.
        return bilevel ? uint16_t(COMPRESSION_CCITTFAX4) : uint16_t(COMPRESSION_LZW);
    }
}

bool IsCcitt(uint16_t c)
{
    return c == COMPRESSION_CCITTRLE || c == COMPRESSION_CCITTFAX3 || c == COMPRESSION_CCITTFAX4;
}

bool WritePage(TIFF* tif, const CxImage& img, uint32_t requested, int index, int count)
{
    Layout layout;
    if (img.GetBpp() == 24)
        layout = img.AlphaIsValid() ? Layout::Rgba : Layout::Rgb;
    else if (img.AlphaIsValid())
        layout = Layout::Rgba; // TIFF palettes carry no alpha
    else
        layout = img.IsGrayScale() ? Layout::Grey : Layout::Palette;
    const uint16_t compression = ChooseCompression(img, layout, requested);
    // Fax readers expect 0 = white.
    const bool invert = IsCcitt(compression);
    const uint16_t spp = layout == Layout::Rgba ? 4 : layout == Layout::Rgb ? 3 : 1;
    const uint16_t bps = spp == 1 ? uint16_t(img.GetBpp()) : 8;
    const uint32_t w = img.GetWidth(), h = img.GetHeight();

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (layout == Layout::Rgba) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (compression == COMPRESSION_JPEG) {
        int quality = img.GetJpegQuality();
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, quality < 1 ? 1 : quality > 100 ? 100 : quality);
        if (layout == Layout::Rgb) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        }
    } else if (layout == Layout::Rgb || layout == Layout::Rgba) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    } else if (layout == Layout::Grey) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     invert ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        const uint32_t n = img.GetNumColors();
        std::vector<uint16_t> map(size_t(n) * 3);
        for (uint32_t i = 0; i < n; ++i) {
            const RGBQUAD c = img.GetPaletteColor(uint8_t(i));
            map[i] = uint16_t(c.rgbRed * 257);
            map[n + i] = uint16_t(c.rgbGreen * 257);
            map[2 * n + i] = uint16_t(c.rgbBlue * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    if ((compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
         compression == COMPRESSION_DEFLATE) &&
        (layout == Layout::Rgb || layout == Layout::Rgba || (layout == Layout::Grey && bps == 8)))
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(img.GetXDPI() < 1 ? 96 : img.GetXDPI()));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(img.GetYDPI() < 1 ? 96 : img.GetYDPI()));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (count > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(index), uint16_t(count));
    }

    // libtiff may change the row it is handed (predictors work in place), so
    // every row goes through our own buffer.
    const size_t rowBytes = (size_t(w) * bps * spp + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = img.ScanLine(y);
        if (layout == Layout::Rgb) {
            for (uint32_t x = 0; x < w; ++x) {
                row[3 * x] = src[3 * x + 2];
                row[3 * x + 1] = src[3 * x + 1];
                row[3 * x + 2] = src[3 * x];
            }
        } else if (layout == Layout::Rgba) {
            const uint8_t* a = img.AlphaLine(y);
            for (uint32_t x = 0; x < w; ++x) {
                const RGBQUAD c = img.PixelColorTop(x, y);
                row[4 * x] = c.rgbRed;
                row[4 * x + 1] = c.rgbGreen;
                row[4 * x + 2] = c.rgbBlue;
                row[4 * x + 3] = a[x];
            }
        } else {
            std::memcpy(row.data(), src, rowBytes);
            if (invert)
                for (uint8_t& b : row)
                    b = uint8_t(~b);
        }
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}

class TiffFormat final : public ImageCodec {
public:
    TiffFormat()
    {
        // Diagnostics without a handle go to the global handlers: silence them too.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }

    uint32_t formatId() const override { return CXIMAGE_FORMAT_TIF; }

    bool probe(const uint8_t* d, size_t size) const override
    {
        if (size < 4)
            return false;
        return (d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
               (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43));
    }

    // Its directories usually follow the pages: read from the file.
    std::optional<uint64_t> estimateDecodeBytes(const uint8_t*, size_t, const ReadFileAt& read,
                                                uint64_t fileBytes, bool everyPage) const override
    {
        return PeekTiffPagesBytes(read, fileBytes, everyPage);
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        TiffPages pages(MemoryReader(data, size), size);
        return pages.decode(image);
    }

    // Its pages are read strip by strip: a file of any size is never held whole.
    bool readsFromFile() const override { return true; }

    std::unique_ptr<PageDecoder> openFile(const ReadFileAt& read, uint64_t fileBytes) const override
    {
        return std::make_unique<TiffPages>(read, fileBytes);
    }

    bool canWrite() const override { return true; }

    bool encode(const CxImage& image, FILE* file) const override
    {
        CxImage* const page = const_cast<CxImage*>(&image);
        return EncodeTiffPages(file, &page, 1, image.GetCodecOption(CXIMAGE_FORMAT_TIF));
    }
};

} // namespace

uint64_t TiffFileReads()
{
    return g_fileReads.load(std::memory_order_relaxed);
}

std::optional<uint64_t> PeekTiffPagesBytes(const ReadFileAt& read, uint64_t fileBytes,
                                           bool everyPage)
{
    // Beyond this many pages the directories are not read: no figure.
    constexpr size_t kMaxPagesRead = 4096;
    bool more = false;
    const std::optional<std::vector<uint64_t>> offsets =
        DirectoryOffsets(read, everyPage ? kMaxPagesRead : 1, &more);
    if (!offsets || offsets->empty() || (everyPage && more))
        return std::nullopt;
    // The directories read as the decode reads them: by libtiff, with its rules
    // for repeated tags, defaults and strip tables.
    bool failed = false;
    OpenOptions options(&failed);
    Source source{read, toff_t(fileBytes)};
    TiffHandle tif(OpenSource(&source, options));
    if (!tif)
        return std::nullopt;
    // Pages are read one after another, each let go before the next: the
    // largest counts.
    uint64_t most = 0;
    for (size_t i = 0; i < offsets->size(); ++i) {
        if (i > 0 && !TIFFSetSubDirectory(tif.get(), (*offsets)[i]))
            continue; // the decode leaves that page out
        const PageCost cost = CostOfPage(tif.get(), fileBytes);
        most = std::max(most, SaturatingAdd(cost.image, cost.working));
    }
    return most;
}

bool EncodeTiffPages(FILE* file, CxImage* const* pages, int count, uint32_t compression)
{
    if (!pages)
        return false;
    TiffPageWriter writer(file, compression, count);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i)
        ok = pages[i] && writer.Add(*pages[i]);
    return writer.Finish() && ok;
}

struct TiffPageWriter::State {
    bool failed = false;
    OpenOptions options{&failed};
    FileSink sink;
    TIFF* tif = nullptr;
    uint32_t compression;
    int expected;
    int added = 0;
    bool broken = false;

    State(FILE* file, uint32_t requested, int count)
        : sink{file, file ? ftello(file) : 0}, compression(requested), expected(count)
    {
        if (sink.base < 0)
            sink.base = 0;
    }
};

TiffPageWriter::TiffPageWriter(FILE* file, uint32_t compression, int expected)
    : m_state(std::make_unique<State>(file, compression, expected))
{
    if (!file || expected <= 0) {
        m_state->broken = true;
        return;
    }
    TiffCodec(); // installs the silent global handlers
    State& s = *m_state;
    s.tif = TIFFClientOpenExt("output", "w", &s.sink, FileRead, FileWrite, FileSeek, FileClose,
                              FileSize, NoMap, NoUnmap, s.options.opts);
    s.broken = s.tif == nullptr;
}

TiffPageWriter::~TiffPageWriter()
{
    if (m_state->tif)
        TIFFClose(m_state->tif);
}

bool TiffPageWriter::Add(const CxImage& page)
{
    State& s = *m_state;
    if (s.broken || s.added == s.expected || !page.IsValid())
        return false;
    s.broken = !WritePage(s.tif, page, s.compression, s.added, s.expected);
    if (!s.broken)
        ++s.added;
    return !s.broken;
}

bool TiffPageWriter::Finish()
{
    State& s = *m_state;
    if (!s.tif)
        return false;
    TIFFClose(s.tif);
    s.tif = nullptr;
    bool ok = !s.broken && !s.failed && s.added > 0;
    // Pages announced but never added: the page tags tell the pages made.
    if (ok && s.expected > 1 && s.added != s.expected)
        ok = MendPageTags(s.sink, s.added);
    return std::fflush(s.sink.file) == 0 && ok;
}

const ImageCodec& TiffCodec()
{
    static const TiffFormat codec;
    return codec;
}

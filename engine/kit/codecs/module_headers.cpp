// What the module codecs take to decode a file, from its head: read here so
// that estimating never loads the module (camera raw, which needs LibRaw to
// find its sizes, is asked of the module itself).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/image_bytes.h"
#include "engine/kit/codecs/module_codecs.h"

namespace {

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// The code stream's SIZ segment, which follows SOC.
struct Siz {
    uint64_t xsiz, ysiz, xo, yo, tileW, tileH, tileXo, tileYo;
    uint32_t components;
    const uint8_t* comps; // Ssiz, XRsiz, YRsiz of each
};

bool ReadSiz(const uint8_t* d, size_t size, Siz* s)
{
    constexpr size_t kFixed = 4 + 38; // SOC, SIZ marker, Lsiz ... Csiz
    if (size < kFixed || Be16(d) != 0xFF4F || Be16(d + 2) != 0xFF51)
        return false;
    const uint8_t* siz = d + 4;
    *s = Siz{Be32(siz + 4),  Be32(siz + 8),  Be32(siz + 12), Be32(siz + 16), Be32(siz + 20),
             Be32(siz + 24), Be32(siz + 28), Be32(siz + 32), Be16(siz + 36), siz + 38};
    if (s->xsiz <= s->xo || s->ysiz <= s->yo || s->tileW == 0 || s->tileH == 0 ||
        s->tileXo > s->xo || s->tileYo > s->yo || s->components == 0 ||
        size < kFixed + 3 * size_t(s->components))
        return false;
    for (uint32_t c = 0; c < s->components; ++c)
        if (s->comps[3 * c + 1] == 0 || s->comps[3 * c + 2] == 0)
            return false;
    return true;
}

uint64_t Tiles(const Siz& s)
{
    return CeilDiv(s.xsiz - s.tileXo, s.tileW) * CeilDiv(s.ysiz - s.tileYo, s.tileH);
}

// OpenJPEG makes its coding parameters for every tile and every component of
// each when it reads the main header, and its tile and code-block structures
// while it decodes: measured with OpenJPEG 2.5, 9 to 10 KB a tile, 1.1 KB a
// tile component and some 30 bytes a code block. A file is refused when its
// tiles average under 32 x 32 pixels or it has more than 131072 tile
// components: real files tile with 256 to 1024 pixels a side (or not at all),
// and an image at the kit's largest size in 256 x 256 tiles stays within both
// bounds with 32 components.
constexpr uint64_t kTileBytes = 12 * 1024;
constexpr uint64_t kTileComponentBytes = 2 * 1024;
constexpr uint64_t kCodeBlockBytes = 64;
constexpr uint64_t kSmallestTileArea = 32 * 32;
constexpr uint64_t kMostTileComponents = 131072;

bool Refused(const Siz& s)
{
    const uint64_t tiles = Tiles(s);
    const uint64_t width = s.xsiz - s.xo, height = s.ysiz - s.yo;
    return !KitCanHold(width, height) ||
           (tiles > 1 && tiles > width * height / kSmallestTileArea) ||
           tiles * s.components > kMostTileComponents;
}

// Code blocks under 4 x 4 samples, which precincts of 2 x 2 or less make,
// wherever a COD or COC segment stands: the main header and every tile-part
// header. OpenJPEG makes its structures for every code block, so such a file
// of a few kilobytes takes as much as one per sample; no encoder writes them.
bool TinyCodeBlocks(const uint8_t* d, size_t size, uint32_t components)
{
    // COD: Scod, SGcod (4), then SPcod; COC: Ccoc (1 or 2), Scoc, SPcoc. SPcod
    // and SPcoc: levels, width and height exponents less 2, style, transform,
    // and with bit 0 of the style byte one precinct byte a resolution.
    const auto tiny = [&](size_t pos, size_t end) {
        const bool cod = d[pos + 1] == 0x52;
        const size_t c = components > 256 ? 2 : 1;
        const uint8_t style = cod ? d[pos + 4] : d[pos + 4 + c];
        const size_t at = cod ? pos + 9 : pos + 5 + c;
        if (!(style & 1) || at + 5 > end)
            return false;
        const int width = d[at + 1] + 2, height = d[at + 2] + 2;
        for (size_t r = 0; at + 5 + r < end && r <= d[at]; ++r) {
            // A precinct of resolution 1 and above holds code blocks of half its side.
            const int less = r > 0 ? 1 : 0, p = d[at + 5 + r];
            if (std::min(width, (p & 15) - less) < 2 || std::min(height, (p >> 4) - less) < 2)
                return true;
        }
        return false;
    };
    size_t pos = 4 + size_t(Be16(d + 4)), tilePart = 0;
    uint64_t tilePartLength = 0;
    while (pos + 4 <= size && d[pos] == 0xFF) {
        const uint8_t marker = d[pos + 1];
        if (marker == 0x93) { // SOD: the tile-part's data runs to the next tile-part
            if (tilePartLength == 0 || tilePartLength > size - tilePart ||
                tilePart + tilePartLength <= pos)
                break;
            pos = size_t(tilePart + tilePartLength);
            continue;
        }
        const size_t length = Be16(d + pos + 2);
        if (marker == 0xD9 || length < 2 || length > size - pos - 2)
            break;
        if ((marker == 0x52 || marker == 0x53) && tiny(pos, pos + 2 + length))
            return true;
        if (marker == 0x90) { // SOT: Lsot, Isot, Psot (the tile-part's length), ...
            if (length < 10)
                break;
            tilePart = pos;
            tilePartLength = Be32(d + pos + 6);
        }
        pos += 2 + length;
    }
    return false;
}

// The smallest code block and the most decomposition levels of the main
// header's COD and COC segments (precincts can make code blocks smaller);
// where the head does not reach them, the smallest and the most there are.
void CodeBlocks(const uint8_t* d, size_t size, size_t pos, uint32_t components, uint64_t* area,
                uint64_t* levels)
{
    uint32_t widthLog = 2, heightLog = 2, most = 32; // what nothing read gives
    bool found = false;
    while (pos + 4 <= size && d[pos] == 0xFF && d[pos + 1] != 0x90) {
        const uint8_t marker = d[pos + 1];
        const size_t length = Be16(d + pos + 2);
        if (length < 2 || length > size - pos - 2)
            break;
        // COD: Scod, SGcod (4), then SPcod; COC: Ccoc (1 or 2), Scoc, SPcoc.
        const size_t at = marker == 0x52 ? pos + 9 : pos + 5 + (components > 256 ? 2 : 1);
        if ((marker == 0x52 || marker == 0x53) && at + 5 <= pos + 2 + length) {
            const uint8_t style = marker == 0x52 ? d[pos + 4] : d[at - 1];
            uint32_t w = d[at + 1] + 2, h = d[at + 2] + 2;
            if (style & 1) // precinct sizes follow, one byte a resolution
                for (size_t p = at + 5; p < pos + 2 + length; ++p) {
                    w = std::min<uint32_t>(w, std::max(1, (d[p] & 15) - 1));
                    h = std::min<uint32_t>(h, std::max(1, (d[p] >> 4) - 1));
                }
            widthLog = found ? std::min(widthLog, w) : w;
            heightLog = found ? std::min(heightLog, h) : h;
            most = found ? std::max<uint32_t>(most, d[at]) : d[at];
            found = true;
        }
        pos += 2 + length;
    }
    *area = uint64_t(1) << (std::min<uint32_t>(widthLog, 10) + std::min<uint32_t>(heightLog, 10));
    *levels = std::min<uint32_t>(most, 32);
}

// OpenJPEG holds every component's samples as 32-bit integers, and while a
// tile decodes its own buffers of the same kind; the kit's image (colour and
// alpha) is made from them before they go.
bool CodeStreamBytes(const uint8_t* d, size_t size, uint32_t paletteColumns, uint64_t* bytes)
{
    Siz s;
    if (!ReadSiz(d, size, &s))
        return false;
    if (Refused(s) || TinyCodeBlocks(d, size, s.components)) {
        *bytes = 0; // refused before the library allocates anything
        return true;
    }
    uint64_t samples = 0, tileSamples = 0, finest = 0;
    for (uint32_t c = 0; c < s.components; ++c) {
        const uint64_t dx = s.comps[3 * c + 1], dy = s.comps[3 * c + 2];
        const uint64_t area =
            (CeilDiv(s.xsiz, dx) - CeilDiv(s.xo, dx)) * (CeilDiv(s.ysiz, dy) - CeilDiv(s.yo, dy));
        samples += area;
        tileSamples += CeilDiv(std::min(s.tileW, s.xsiz - s.xo), dx) *
                       CeilDiv(std::min(s.tileH, s.ysiz - s.yo), dy);
        finest = std::max(finest, area);
    }
    uint64_t blockArea = 0, levels = 0;
    CodeBlocks(d, size, 4 + size_t(Be16(d + 4)), s.components, &blockArea, &levels);
    // Every band of every tile component has a code block at least; the
    // bands of all resolutions together cover the samples about once.
    const uint64_t tiles = Tiles(s);
    const uint64_t blocks = 2 * samples / blockArea + tiles * s.components * (3 * levels + 1);
    // A palette makes a plane of each of its columns from the component it maps.
    *bytes = (samples + tileSamples + paletteColumns * finest) * 4 + finest * 4 +
             blocks * kCodeBlockBytes + tiles * (kTileBytes + kTileComponentBytes * s.components);
    return true;
}

// The code stream of a JP2 file, which sits in its jp2c box after the header
// boxes; false when `size` bytes do not reach it.
bool FindCodeStream(const uint8_t* data, size_t size, const uint8_t** stream, size_t* left)
{
    size_t pos = 0;
    while (pos + 8 <= size) {
        uint64_t length = Be32(data + pos);
        size_t header = 8;
        if (length == 1) {
            if (pos + 16 > size)
                return false;
            length = (uint64_t(Be32(data + pos + 8)) << 32) | Be32(data + pos + 12);
            header = 16;
        }
        if (std::memcmp(data + pos + 4, "jp2c", 4) == 0) {
            *stream = data + pos + header;
            *left = size - pos - header;
            return true;
        }
        if (length < header) // 0: the box runs to the end of the file
            return false;
        if (length > size - pos)
            return false;
        pos += size_t(length);
    }
    return false;
}

// The columns of the palette box (pclr) in the JP2 header box, 0 without one.
// OpenJPEG makes a plane of the image's size of each, up to 255 of them; a
// palette gives colours and alpha, four columns at most.
constexpr uint32_t kMostPaletteColumns = 4;

uint32_t PaletteColumns(const uint8_t* data, size_t size)
{
    size_t pos = 0, end = size;
    while (pos + 8 <= end) {
        const uint64_t length = Be32(data + pos);
        if (length < 8 || length > end - pos) // 0 and 1 are the code stream's or unusual
            return 0;
        if (std::memcmp(data + pos + 4, "jp2h", 4) == 0) {
            end = pos + size_t(length); // its boxes
            pos += 8;
            continue;
        }
        if (std::memcmp(data + pos + 4, "pclr", 4) == 0)
            return length >= 8 + 3 ? data[pos + 8 + 2] : 0; // NE (2 bytes), NPC
        pos += size_t(length);
    }
    return 0;
}

} // namespace

bool Jpeg2000Refused(const uint8_t* data, size_t size, bool boxed)
{
    const uint8_t* stream = data;
    size_t left = size;
    Siz s;
    return (boxed && !FindCodeStream(data, size, &stream, &left)) || !ReadSiz(stream, left, &s) ||
           Refused(s) || TinyCodeBlocks(stream, left, s.components) ||
           (boxed && PaletteColumns(data, size) > kMostPaletteColumns);
}

bool PeekJpcBytes(const uint8_t* data, size_t size, uint64_t* bytes)
{
    return CodeStreamBytes(data, size, 0, bytes);
}

bool PeekJp2Bytes(const uint8_t* data, size_t size, uint64_t* bytes)
{
    const uint8_t* stream = nullptr;
    size_t left = 0;
    if (!FindCodeStream(data, size, &stream, &left))
        return false;
    const uint32_t columns = PaletteColumns(data, size);
    if (columns > kMostPaletteColumns) {
        *bytes = 0; // refused before the library allocates anything
        return true;
    }
    return CodeStreamBytes(stream, left, columns, bytes);
}

// MHDR's frame (or a JNG's JHDR) is the canvas: ours, the RGBA rows libmng
// draws into and the kit's image copied out. Beside it libmng keeps every
// image object a chunk defines (twice over while it is made: measured with
// libmng 1.0.10, eight bytes a pixel of an 8-bit RGBA PNG; and a JNG's JPEG
// coefficients while it decodes), clones and magnifications of them, and
// a copy of every chunk it reads. Every chunk header of the file is walked:
// the canvas can be small and the images inside it large. An object the kit
// could not hold refuses the file (0).
std::optional<uint64_t> PeekMngFileBytes(const ReadFileAt& read, uint64_t fileBytes)
{
    uint8_t head[24];
    if (fileBytes < 24 || !read(0, head, 24) || !ProbeMng(head, 24))
        return std::nullopt;
    const bool jng = head[1] == 'J';
    if (std::memcmp(head + 12, jng ? "JHDR" : "MHDR", 4) != 0)
        return std::nullopt;
    const uint64_t canvasW = Be32(head + 16), canvasH = Be32(head + 20);
    if (!KitCanHold(canvasW, canvasH))
        return 0; // refused before anything is drawn
    // A file of very many chunks is left without a figure rather than walked.
    constexpr uint32_t kMostChunks = 1 << 20;
    uint64_t objects = 0, largest = 0, largestArea = 0;
    uint64_t pos = 8;
    bool end = false;
    for (uint32_t n = 0; n < kMostChunks && !end; ++n) {
        if (fileBytes - pos < 12)
            break; // the end, or a tail libmng refuses
        uint8_t chunk[28] = {};
        if (!read(pos, chunk, size_t(std::min<uint64_t>(fileBytes - pos, sizeof chunk))))
            return std::nullopt;
        const uint64_t length = Be32(chunk);
        const auto is = [&chunk](const char* name) { return std::memcmp(chunk + 4, name, 4) == 0; };
        end = is(jng ? "IEND" : "MEND");
        uint64_t w = 0, h = 0, perPixel = 0;
        if ((is("IHDR") || is("BASI")) && length >= 9) {
            w = Be32(chunk + 8), h = Be32(chunk + 12);
            perPixel = chunk[16] > 8 ? 16 : 8; // the object, and the rows it is made from
        } else if (is("JHDR") && length >= 8) {
            w = Be32(chunk + 8), h = Be32(chunk + 12);
            perPixel = 16 + 6;
        } else if (is("CLON") && largest > 0) {
            objects += largest;
        } else if (is("MAGN") && largest > 0) {
            // MX, MY, ML, MR, MT, MB: up to 65535 times each way.
            static constexpr struct {
                size_t at;
                bool x;
            } kFactors[] = {{5, true}, {7, false}, {9, true}, {11, true}, {13, false}, {15, false}};
            uint64_t mx = 1, my = 1;
            for (const auto& f : kFactors)
                if (f.at + 2 <= length)
                    (f.x ? mx : my) = std::max<uint64_t>(f.x ? mx : my, Be16(chunk + 8 + f.at));
            if (largestArea * mx * my > CxImage::kMaxPixels)
                return 0;
            objects += largest * mx * my;
        }
        if (perPixel) {
            if (!KitCanHold(w, h))
                return 0;
            objects += w * h * perPixel;
            largest = std::max(largest, w * h * perPixel);
            largestArea = std::max(largestArea, w * h);
        }
        if (objects > fileBytes + (uint64_t(1) << 40))
            return 0; // far past anything the kit makes
        if (length > fileBytes - pos - 12)
            break;
        pos += length + 12;
    }
    return canvasW * canvasH * (4 + 4 + 4) + objects + fileBytes;
}

namespace {

// Only the placeable header gives the size drawn, from its bounding box in
// units per inch, at the 96 dots per inch of the renderer.
bool DrawnSize(const uint8_t* data, size_t size, uint64_t* width, uint64_t* height)
{
    if (size < 22 || Le32(data) != 0x9AC6CDD7)
        return false;
    const auto side = [](uint16_t from, uint16_t to) {
        return uint64_t(std::abs(int32_t(int16_t(to)) - int32_t(int16_t(from))));
    };
    const uint64_t inch = Le16(data + 14);
    if (inch == 0)
        return false;
    *width = CeilDiv(side(Le16(data + 6), Le16(data + 10)) * 96, inch);
    *height = CeilDiv(side(Le16(data + 8), Le16(data + 12)) * 96, inch);
    return true;
}

// Where the device-independent bitmap of a record starts, after its fixed
// fields, for the records libwmf reads one from; 0 for others.
size_t BitmapAt(uint16_t function)
{
    switch (function) {
    case 0x0142: // DIBCREATEPATTERNBRUSH: style, colour usage
        return 6 + 4;
    case 0x0940: // DIBBITBLT: raster operation, six coordinates
        return 6 + 16;
    case 0x0B41: // DIBSTRETCHBLT: raster operation, eight coordinates
        return 6 + 20;
    case 0x0F43: // STRETCHDIB: raster operation, colour usage, eight coordinates
        return 6 + 22;
    case 0x0D33: // SETDIBTODEV: colour usage, eight fields
        return 6 + 18;
    default:
        return 0;
    }
}

// What libwmf holds of one bitmap while it decodes and draws it.
constexpr uint64_t kWmfBitmapBytesPerPixel = 8;

} // namespace

// libwmf makes each record's bitmap at the size its header says before it
// reads a row of it, so the header is held to what the record can carry: an
// uncompressed bitmap's rows lie in the record; a compressed one (each pair
// of bytes of a run gives 255 pixels at most) is no larger than the picture
// or 256 pixels a byte. Pattern brushes are kept until deleted; a drawn
// bitmap goes once drawn.
std::optional<uint64_t> WmfBitmapBytes(const uint8_t* data, size_t size)
{
    uint64_t canvasW = 0, canvasH = 0;
    const bool placed = DrawnSize(data, size, &canvasW, &canvasH);
    const size_t meta = placed ? 22 : 0;
    if (size < meta + 18)
        return 0;
    uint64_t brushes = 0, largest = 0;
    size_t pos = meta + size_t(Le16(data + meta + 2)) * 2;
    while (pos + 6 <= size) {
        const uint64_t bytes = uint64_t(Le32(data + pos)) * 2;
        const uint16_t function = Le16(data + pos + 4);
        if (bytes < 6 || function == 0 || bytes > size - pos)
            break;
        const size_t at = BitmapAt(function);
        if (at != 0 && at + 16 <= bytes) {
            const uint8_t* h = data + pos + at;
            const uint64_t room = bytes - at;
            const uint32_t headerBytes = Le32(h);
            uint64_t w = 0, ht = 0, bits = 0, compression = 0;
            if (headerBytes == 12) { // core header
                w = Le16(h + 4), ht = Le16(h + 6), bits = Le16(h + 10);
            } else if (headerBytes >= 40 && room >= 20) {
                w = uint64_t(std::abs(int64_t(int32_t(Le32(h + 4)))));
                ht = uint64_t(std::abs(int64_t(int32_t(Le32(h + 8)))));
                bits = Le16(h + 14), compression = Le32(h + 16);
            } else {
                return std::nullopt;
            }
            if (!KitCanHold(w, ht) || bits > 32)
                return std::nullopt;
            const bool packed = compression == 0 || compression == 3;
            if (packed && headerBytes + (w * bits + 31) / 32 * 4 * ht > room)
                return std::nullopt;
            if (!packed && w * ht > std::max(canvasW * canvasH, 256 * room))
                return std::nullopt;
            const uint64_t held = w * ht * kWmfBitmapBytesPerPixel;
            if (function == 0x0142)
                brushes += held;
            else
                largest = std::max(largest, held);
        }
        pos += size_t(bytes);
    }
    return brushes + largest;
}

// gd draws on a 32-bit canvas, which becomes a PNG that is decoded again; the
// bitmaps of the records the head holds besides.
bool PeekWmfBytes(const uint8_t* data, size_t size, uint64_t* bytes)
{
    uint64_t drawnWidth = 0, drawnHeight = 0;
    if (!DrawnSize(data, size, &drawnWidth, &drawnHeight))
        return false;
    const std::optional<uint64_t> bitmaps = WmfBitmapBytes(data, size);
    *bytes = KitCanHold(drawnWidth, drawnHeight) && bitmaps
                 ? drawnWidth * drawnHeight * (4 + 4 + 4) + *bitmaps
                 : 0;
    return true;
}

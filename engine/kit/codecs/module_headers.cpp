// What the module codecs take to decode a file, from its head: read here so
// that estimating never loads the module (camera raw, which needs LibRaw to
// find its sizes, is asked of the module itself).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/image_bytes.h"
#include "engine/kit/codecs/module_codecs.h"

namespace {

uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

// The code stream's SIZ segment, which follows SOC: OpenJPEG holds every
// component's samples as 32-bit integers, and while a tile decodes its own
// buffers of the same kind; the kit's image (colour and alpha) is made from
// them before they go.
bool CodeStreamBytes(const uint8_t* d, size_t size, uint64_t* bytes)
{
    constexpr size_t kFixed = 4 + 38; // SOC, SIZ marker, Lsiz ... Csiz
    if (size < kFixed || Be16(d) != 0xFF4F || Be16(d + 2) != 0xFF51)
        return false;
    const uint8_t* siz = d + 4;
    const uint64_t xsiz = Be32(siz + 4), ysiz = Be32(siz + 8);
    const uint64_t xo = Be32(siz + 12), yo = Be32(siz + 16);
    const uint64_t tileW = Be32(siz + 20), tileH = Be32(siz + 24);
    const uint32_t components = Be16(siz + 36);
    if (xsiz <= xo || ysiz <= yo || tileW == 0 || tileH == 0 || components == 0 ||
        size < kFixed + 3 * size_t(components))
        return false;
    if (!KitCanHold(xsiz - xo, ysiz - yo)) {
        *bytes = 0; // refused before the library allocates the components
        return true;
    }
    uint64_t samples = 0, tileSamples = 0, finest = 0;
    for (uint32_t c = 0; c < components; ++c) {
        const uint8_t* comp = siz + 38 + 3 * c;
        const uint64_t dx = comp[1], dy = comp[2];
        if (dx == 0 || dy == 0)
            return false;
        const uint64_t area =
            (CeilDiv(xsiz, dx) - CeilDiv(xo, dx)) * (CeilDiv(ysiz, dy) - CeilDiv(yo, dy));
        samples += area;
        tileSamples +=
            CeilDiv(std::min(tileW, xsiz - xo), dx) * CeilDiv(std::min(tileH, ysiz - yo), dy);
        finest = std::max(finest, area);
    }
    *bytes = (samples + tileSamples) * 4 + finest * 4;
    return true;
}

} // namespace

bool PeekJpcBytes(const uint8_t* data, size_t size, uint64_t* bytes)
{
    return CodeStreamBytes(data, size, bytes);
}

// The code stream sits in the jp2c box, after the header boxes.
bool PeekJp2Bytes(const uint8_t* data, size_t size, uint64_t* bytes)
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
        if (std::memcmp(data + pos + 4, "jp2c", 4) == 0)
            return CodeStreamBytes(data + pos + header, size - pos - header, bytes);
        if (length < header) // 0: the box runs to the end of the file
            return false;
        if (length > size - pos)
            return false;
        pos += size_t(length);
    }
    return false;
}

// MHDR's frame (or JNG's JHDR) is the canvas; libmng keeps the decoded
// objects beside it, and the kit's image (colour and alpha) is copied out.
bool PeekMngBytes(const uint8_t* data, size_t size, uint64_t* bytes)
{
    if (size < 24 || !ProbeMng(data, size))
        return false;
    const char* chunk = data[1] == 'M' ? "MHDR" : "JHDR";
    if (std::memcmp(data + 12, chunk, 4) != 0)
        return false;
    const uint64_t width = Be32(data + 16), height = Be32(data + 20);
    *bytes = KitCanHold(width, height) ? width * height * (4 + 4 + 4) : 0;
    return true;
}

// Only the placeable header gives the size drawn, from its bounding box in
// units per inch, at the 96 dots per inch of the renderer: gd draws on a
// 32-bit canvas, which becomes a PNG that is decoded again.
bool PeekWmfBytes(const uint8_t* data, size_t size, uint64_t* bytes)
{
    if (size < 22 || Le32(data) != 0x9AC6CDD7)
        return false;
    const auto side = [](uint16_t from, uint16_t to) {
        return uint64_t(std::abs(int32_t(int16_t(to)) - int32_t(int16_t(from))));
    };
    const uint64_t width = side(Le16(data + 6), Le16(data + 10));
    const uint64_t height = side(Le16(data + 8), Le16(data + 12));
    const uint64_t inch = Le16(data + 14);
    if (inch == 0)
        return false;
    const uint64_t drawnWidth = CeilDiv(width * 96, inch), drawnHeight = CeilDiv(height * 96, inch);
    *bytes = KitCanHold(drawnWidth, drawnHeight) ? drawnWidth * drawnHeight * (4 + 4 + 4) : 0;
    return true;
}

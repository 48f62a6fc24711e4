// GIF: read with giflib, written by our own encoder.
//
// Reading: the selected frame (the first unless another is asked for) is
// placed at its offset on an image of the logical screen's size; the area the
// frame does not cover gets the transparent index when the frame has one,
// else the screen's background index. Earlier frames are not composited.
//
// Writing: GIF89a with one global colour table and, when the image has
// transparency, a graphic control extension. The image data is one of three
// code streams that every LZW decoder reads:
//   0 LZW           ordinary LZW compression;
//   1 uncompressed  one literal code per pixel, with a clear code before the
//                   decoder's table would widen the codes;
//   2 RLE           runs of one index sent as the table entries that repeating
//                   that index builds up in the decoder (a, aa, aaa, ...), so a
//                   run of n pixels takes about sqrt(2n) codes.
// 24-bit images with at most 256 colours keep them exactly; others are
// reduced with libimagequant with Floyd-Steinberg dithering. Pixels whose
// alpha is below 128 (or that have the transparent colour) become transparent.
#include <algorithm>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/color_quantize.h"
#include "engine/kit/codecs/declared_size.h"
#include "engine/kit/codecs/image_bytes.h"

namespace {

// --- reading ---

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length)
{
    auto* src = static_cast<MemoryReader*>(gif->UserData);
    if (length <= 0)
        return 0;
    const size_t n = std::min(size_t(length), src->size - src->pos);
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

bool SkipImageData(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR)
        return false;
    while (block)
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// Frames are counted up to this many, the wanted one among them: an animation
// runs to a few thousand, and a file of millions of empty frames is not walked
// to its end.
constexpr int32_t kMostFrames = 65536;

// giflib keeps a record of every frame it has read (its descriptor and a copy
// of its colour table): let each go once read, so that one is held, not all.
void ForgetFrameRecords(GifFileType* gif)
{
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
}

// LZW codes are 3 bits or more and each yields at most 4096 pixels.
constexpr uint64_t kGifBestRatio = 4096 * 8 / 3 + 1;

bool DecodeFrame(GifFileType* gif, const GraphicsControlBlock& gcb, size_t fileBytes, CxImage& img)
{
    const GifImageDesc& desc = gif->Image;
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0)
        return false;
    const uint32_t fw = uint32_t(desc.Width), fh = uint32_t(desc.Height);
    if (!CanHoldPixels(fileBytes, uint64_t(fw) * fh, kGifBestRatio))
        return false;
    // A frame that does not fit the logical screen is shown alone, at its own size.
    uint32_t width = uint32_t(gif->SWidth), height = uint32_t(gif->SHeight);
    uint32_t left = uint32_t(desc.Left), top = uint32_t(desc.Top);
    if (left + fw > width || top + fh > height) {
        width = fw;
        height = fh;
        left = top = 0;
    }
    if (uint64_t(width) * height > CxImage::kMaxPixels)
        return false;

    // The frame's rows are kept as they arrive; the buffer only grows with
    // data actually decoded, so a header cannot make us allocate much.
    std::vector<uint8_t> rows;
    std::vector<uint32_t> rowOf;
    static const uint32_t kStart[4] = {0, 4, 2, 1};
    static const uint32_t kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    uint32_t used = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const uint32_t start = desc.Interlace ? kStart[pass] : 0;
        const uint32_t step = desc.Interlace ? kStep[pass] : 1;
        for (uint32_t row = start; row < fh; row += step) {
            const size_t at = rows.size();
            rows.resize(at + fw);
            if (DGifGetLine(gif, rows.data() + at, desc.Width) == GIF_ERROR)
                return false;
            rowOf.push_back(row);
            for (size_t i = at; i < at + fw; ++i)
                used = std::max<uint32_t>(used, uint32_t(rows[i]) + 1);
        }
    }

    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    RGBQUAD palette[256]{};
    uint32_t colours = 0;
    if (map && map->Colors) {
        colours = uint32_t(std::clamp(map->ColorCount, 0, 256));
        for (uint32_t i = 0; i < colours; ++i)
            palette[i] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    }
    const int trans = gcb.TransparentColor;
    const bool covered = width == fw && height == fh;
    // Outside the frame: transparent when the frame has transparency, else the
    // screen's background colour when the table holds it, else index 0.
    uint8_t fill = 0;
    if (trans >= 0)
        fill = uint8_t(trans);
    else if (uint32_t(gif->SBackGroundColor) < colours)
        fill = uint8_t(gif->SBackGroundColor);
    used = std::max(used, colours);
    if (!covered)
        used = std::max<uint32_t>(used, uint32_t(fill) + 1);
    if (trans >= 0)
        used = std::max<uint32_t>(used, uint32_t(trans) + 1);

    // The smallest depth of the model that holds every index.
    const uint32_t bpp = used <= 2 ? 1 : used <= 16 ? 4 : 8;
    if (!img.Create(width, height, bpp))
        return false;
    // Without any colour table the indices show as the depth's grey ramp.
    if (colours > 0)
        img.SetPalette(palette, img.GetNumColors());
    if (!covered && fill != 0) {
        const uint8_t pattern = bpp == 1   ? (fill & 1 ? 0xFF : 0)
                                : bpp == 4 ? uint8_t((fill & 15) * 0x11)
                                           : fill;
        std::memset(img.ScanLine(0), pattern, img.GetSize());
    }
    for (size_t k = 0; k < rowOf.size(); ++k) {
        const uint8_t* src = rows.data() + k * fw;
        const uint32_t y = top + rowOf[k];
        if (bpp == 8) {
            std::memcpy(img.ScanLine(y) + left, src, fw);
        } else {
            for (uint32_t x = 0; x < fw; ++x)
                img.SetPixelIndexTop(left + x, y, src[x]);
        }
    }
    img.SetTransIndex(trans >= 0 ? trans : -1);
    return true;
}

// --- writing: the code stream ---

class CodeWriter {
public:
    explicit CodeWriter(FILE* file) : m_file(file) {}

    void Put(uint32_t code, int width)
    {
        m_acc |= code << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            Byte(uint8_t(m_acc));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }

    bool Finish()
    {
        if (m_bits > 0)
            Byte(uint8_t(m_acc));
        m_acc = 0;
        m_bits = 0;
        FlushBlock();
        m_ok = m_ok && std::fputc(0, m_file) != EOF;
        return m_ok;
    }

private:
    void Byte(uint8_t b)
    {
        m_block[1 + m_length++] = b;
        if (m_length == 255)
            FlushBlock();
    }

    void FlushBlock()
    {
        if (m_length == 0)
            return;
        m_block[0] = uint8_t(m_length);
        m_ok =
            m_ok && std::fwrite(m_block, 1, size_t(m_length) + 1, m_file) == size_t(m_length) + 1;
        m_length = 0;
    }

    FILE* m_file;
    uint32_t m_acc = 0;
    int m_bits = 0;
    uint8_t m_block[256];
    int m_length = 0;
    bool m_ok = true;
};

// The code numbering and widths an LZW decoder keeps, advanced exactly as the
// decoder will: every data code but the last adds one table entry, codes widen
// when the next entry needs another bit, and the table is cleared before entry
// 4095.
class CodeStream {
public:
    CodeStream(CodeWriter& out, int minCodeSize)
        : m_out(out), m_minCodeSize(minCodeSize), m_clear(1u << minCodeSize), m_end(m_clear + 1)
    {
        Reset();
        m_out.Put(m_clear, m_width);
    }

    static constexpr uint32_t kMaxCode = 4095;

    void Data(uint32_t code)
    {
        m_out.Put(code, m_width);
        if (m_next >= (1u << m_width) && m_width < 12)
            ++m_width;
    }

    // After a data code that more pixels follow: the decoder's next entry.
    // False when the table was full and a clear code was sent instead.
    bool AddEntry()
    {
        if (m_next >= kMaxCode) {
            Clear();
            return false;
        }
        ++m_next;
        return true;
    }

    void Clear()
    {
        m_out.Put(m_clear, m_width);
        Reset();
    }

    void End() { m_out.Put(m_end, m_width); }

    uint32_t NextCode() const { return m_next; }
    uint32_t FirstFree() const { return m_end + 1; }

private:
    void Reset()
    {
        m_next = m_end + 1;
        m_width = m_minCodeSize + 1;
    }

    CodeWriter& m_out;
    int m_minCodeSize;
    uint32_t m_clear, m_end;
    uint32_t m_next = 0;
    int m_width = 0;
};

void EncodeLzw(const std::vector<uint8_t>& pixels, CodeStream& s)
{
    // Open addressing on (prefix code << 8 | index).
    constexpr uint32_t kSize = 8192;
    std::vector<uint32_t> keys(kSize);
    std::vector<uint16_t> codes(kSize);
    const auto slot = [&](uint32_t key) {
        uint32_t h = (key * 2654435761u) >> 19;
        while (keys[h] != 0 && keys[h] != key + 1)
            h = (h + 1) & (kSize - 1);
        return h;
    };
    uint32_t prefix = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const uint32_t key = (prefix << 8) | pixels[i];
        const uint32_t h = slot(key);
        if (keys[h] != 0) {
            prefix = codes[h];
            continue;
        }
        s.Data(prefix);
        const uint32_t code = s.NextCode();
        if (s.AddEntry()) {
            keys[h] = key + 1;
            codes[h] = uint16_t(code);
        } else {
            std::fill(keys.begin(), keys.end(), 0);
        }
        prefix = pixels[i];
    }
    s.Data(prefix);
}

void EncodeUncompressed(const std::vector<uint8_t>& pixels, CodeStream& s, int minCodeSize)
{
    // After this many codes following a clear the decoder would widen its codes.
    const size_t limit = (size_t(1) << minCodeSize) - 2;
    size_t sinceClear = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (sinceClear == limit) {
            s.Clear();
            sinceClear = 0;
        }
        s.Data(pixels[i]);
        ++sinceClear;
        if (i + 1 < pixels.size())
            s.AddEntry();
    }
}

void EncodeRle(const std::vector<uint8_t>& pixels, CodeStream& s)
{
    // runs[c][n]: the code of n repetitions of index c (n >= 2); lengths
    // 2..size-1 are all present, because each new entry is one longer than a
    // code that was sent.
    std::vector<std::vector<uint16_t>> runs(256);
    std::vector<uint8_t> touched;
    const auto resetRuns = [&] {
        for (uint8_t c : touched)
            runs[c].clear();
        touched.clear();
    };
    bool pending = false; // the entry that the last code started
    uint32_t pendingCode = 0;
    int prevColour = -1;
    size_t prevLength = 0;

    size_t i = 0;
    while (i < pixels.size()) {
        const uint8_t c = pixels[i];
        size_t run = 1;
        while (i + run < pixels.size() && pixels[i + run] == c)
            ++run;
        i += run;
        while (run > 0) {
            std::vector<uint16_t>& table = runs[c];
            const size_t longest = table.empty() ? 1 : table.size() - 1;
            size_t length = std::min(run, longest);
            uint32_t code = length == 1 ? c : table[length];
            // The entry still pending is c repeated prevLength + 1 times; the
            // decoder accepts it before it is complete (the KwKwK case).
            const bool extends = pending && prevColour == c;
            if (extends && prevLength + 1 <= run && prevLength + 1 > length) {
                length = prevLength + 1;
                code = pendingCode;
            }
            if (extends && prevLength + 1 >= table.size()) {
                if (table.empty())
                    touched.push_back(c);
                table.resize(prevLength + 2);
                table[prevLength + 1] = uint16_t(pendingCode);
            }
            s.Data(code);
            run -= length;
            const bool more = run > 0 || i < pixels.size();
            pending = false;
            if (!more)
                break;
            pendingCode = s.NextCode();
            if (s.AddEntry()) {
                pending = true;
                prevColour = c;
                prevLength = length;
            } else {
                resetRuns();
            }
        }
    }
}

// --- writing: colours ---

using Indexed = IndexedImage;

// Palette images keep their palette; a transparent index is added (or an
// unused one taken) for an alpha plane. False when all 256 are in use.
bool FromPalette(const CxImage& img, Indexed& out)
{
    const uint32_t w = img.GetWidth(), h = img.GetHeight();
    out.pixels.resize(size_t(w) * h);
    out.colours = img.GetNumColors();
    std::memcpy(out.palette, img.GetPalette(), out.colours * sizeof(RGBQUAD));
    bool used[256] = {};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t i = img.PixelIndexTop(x, y);
            out.pixels[size_t(y) * w + x] = i;
            used[i] = true;
        }
    if (img.GetTransIndex() >= 0 && uint32_t(img.GetTransIndex()) < out.colours)
        out.transparent = img.GetTransIndex();
    if (!img.AlphaIsValid())
        return true;
    if (out.transparent < 0) {
        if (out.colours < 256) {
            out.transparent = int(out.colours);
            out.palette[out.colours++] = {0, 0, 0, 0};
        } else {
            for (int i = 0; i < 256 && out.transparent < 0; ++i)
                if (!used[i])
                    out.transparent = i;
            if (out.transparent < 0)
                return false;
        }
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* a = img.AlphaLine(y);
        for (uint32_t x = 0; x < w; ++x)
            if (a[x] < 128)
                out.pixels[size_t(y) * w + x] = uint8_t(out.transparent);
    }
    return true;
}

// Exact palette when the image has at most 256 colours (transparency counted).
bool ExactColours(const CxImage& img, Indexed& out)
{
    const uint32_t w = img.GetWidth(), h = img.GetHeight();
    constexpr uint32_t kSize = 1024;
    uint32_t keys[kSize] = {}; // colour + 1; 0 = empty; 0x1000000 + 1 = transparent
    uint8_t values[kSize];
    out.pixels.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = img.ScanLine(y);
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + 3 * size_t(x);
            const bool transparent = IsTransparentPixel(img, x, y);
            const uint32_t key =
                (transparent ? 0x1000000u : (p[0] | (p[1] << 8) | (p[2] << 16))) + 1;
            uint32_t slot = (key * 2654435761u) >> 22;
            while (keys[slot] != 0 && keys[slot] != key)
                slot = (slot + 1) & (kSize - 1);
            if (keys[slot] == 0) {
                if (out.colours == 256)
                    return false;
                keys[slot] = key;
                values[slot] = uint8_t(out.colours);
                out.palette[out.colours] =
                    transparent ? RGBQUAD{0, 0, 0, 0} : RGBQUAD{p[0], p[1], p[2], 0};
                if (transparent)
                    out.transparent = int(out.colours);
                ++out.colours;
            }
            out.pixels[size_t(y) * w + x] = values[slot];
        }
    }
    return true;
}

bool WriteGif(const CxImage& img, const Indexed& ix, uint32_t option, FILE* file)
{
    int tableBits = 1;
    while ((1u << tableBits) < ix.colours)
        ++tableBits;
    const int minCodeSize = std::max(2, tableBits);

    std::vector<uint8_t> head = {'G', 'I', 'F', '8', '9', 'a'};
    AppendLe16(head, img.GetWidth());
    AppendLe16(head, img.GetHeight());
    head.push_back(uint8_t(0x80 | ((tableBits - 1) << 4) | (tableBits - 1)));
    head.push_back(0); // background index
    head.push_back(0); // no aspect ratio
    for (uint32_t i = 0; i < (1u << tableBits); ++i) {
        const RGBQUAD c = i < ix.colours ? ix.palette[i] : RGBQUAD{};
        head.insert(head.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
    }
    if (ix.transparent >= 0)
        head.insert(head.end(), {0x21, 0xF9, 0x04, 0x01, 0, 0, uint8_t(ix.transparent), 0});
    head.push_back(0x2C);
    AppendLe16(head, 0);
    AppendLe16(head, 0);
    AppendLe16(head, img.GetWidth());
    AppendLe16(head, img.GetHeight());
    head.push_back(0); // no local table, not interlaced
    head.push_back(uint8_t(minCodeSize));
    if (!WriteBytes(file, head))
        return false;

    CodeWriter out(file);
    CodeStream stream(out, minCodeSize);
    if (option == 1)
        EncodeUncompressed(ix.pixels, stream, minCodeSize);
    else if (option == 2)
        EncodeRle(ix.pixels, stream);
    else
        EncodeLzw(ix.pixels, stream);
    stream.End();
    return out.Finish() && std::fputc(0x3B, file) != EOF;
}

class GifFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_GIF; }

    bool probe(const uint8_t* d, size_t size) const override
    {
        return size >= 6 && std::memcmp(d, "GIF8", 4) == 0 && (d[4] == '7' || d[4] == '9') &&
               d[5] == 'a';
    }

    // The first frame, found by walking the blocks before it: its rows as they
    // arrive (a vector that may have doubled), then the image of the screen,
    // or of the frame where that does not fit the screen.
    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        if (size < 13 || !probe(d, size))
            return false;
        const uint64_t screenW = Le16(d + 6), screenH = Le16(d + 8);
        size_t pos = 13;
        if (d[10] & 0x80)
            pos += size_t(3) << ((d[10] & 7) + 1);
        while (pos < size) {
            if (d[pos] == 0x2C) {
                if (pos + 10 > size)
                    return false;
                const uint64_t left = Le16(d + pos + 1), top = Le16(d + pos + 3);
                const uint64_t fw = Le16(d + pos + 5), fh = Le16(d + pos + 7);
                const bool fits = left + fw <= screenW && top + fh <= screenH;
                const uint64_t w = fits ? screenW : fw, h = fits ? screenH : fh;
                *bytes = KitCanHold(w, h) ? ImageBytes(w, h, 8) + fw * fh * 2 + fh * 8 : 0;
                return true;
            }
            if (d[pos] != 0x21) { // the trailer or junk: no frame is decoded
                *bytes = 0;
                return true;
            }
            pos += 2; // introducer and label, then sub-blocks up to an empty one
            while (pos < size && d[pos] != 0)
                pos += size_t(d[pos]) + 1;
            ++pos;
        }
        return false;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        MemoryReader reader{data, size, 0};
        int error = 0;
        GifHandle gif(DGifOpen(&reader, ReadFromMemory, &error));
        if (!gif)
            return false;
        const int32_t wanted = image.GetFrame();
        if (wanted < 0 || wanted >= kMostFrames)
            return false;
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        int32_t frames = 0;
        bool decoded = false;
        for (bool done = false; !done && frames < kMostFrames;) {
            GifRecordType type;
            if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
                break; // a damaged tail after the wanted frame still counts
            switch (type) {
            case IMAGE_DESC_RECORD_TYPE:
                if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                    done = true;
                ForgetFrameRecords(gif.get());
                if (done)
                    break;
                if (frames == wanted) {
                    if (!DecodeFrame(gif.get(), gcb, size, image))
                        return false;
                    decoded = true;
                    ++frames;
                } else if (SkipImageData(gif.get())) {
                    ++frames;
                } else {
                    done = true;
                }
                gcb = GraphicsControlBlock{};
                gcb.TransparentColor = NO_TRANSPARENT_COLOR;
                break;
            case EXTENSION_RECORD_TYPE: {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
                    done = true;
                    break;
                }
                if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                    DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                while (ext && !done)
                    done = DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR;
                break;
            }
            case TERMINATE_RECORD_TYPE:
            default:
                done = true;
                break;
            }
        }
        if (!decoded)
            return false;
        image.SetNumFrames(frames);
        return true;
    }

    bool canWrite() const override { return true; }

    bool encode(const CxImage& image, FILE* file) const override
    {
        if (image.GetWidth() > 65535 || image.GetHeight() > 65535)
            return false;
        auto ix = std::make_unique<Indexed>();
        bool ok = image.GetBpp() <= 8 && FromPalette(image, *ix);
        if (!ok && image.GetBpp() == 24) {
            ix = std::make_unique<Indexed>();
            ok = ExactColours(image, *ix);
        }
        if (!ok) {
            ix = std::make_unique<Indexed>();
            ok = QuantizeColours(image, *ix);
        }
        return ok && WriteGif(image, *ix, image.GetCodecOption(CXIMAGE_FORMAT_GIF), file);
    }
};

} // namespace

const ImageCodec& GifCodec()
{
    static const GifFormat codec;
    return codec;
}

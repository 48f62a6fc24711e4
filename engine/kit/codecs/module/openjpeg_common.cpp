/*
 * Decodes raw JPEG 2000 codestreams or boxed JP2 files held in memory into a CxImage, and encodes
 * a CxImage losslessly to a FILE. Both directions run OpenJPEG's stream callbacks over a Memory
 * record, whose single position serves reads, writes, skips and seeks. Decoding refuses input
 * early, bounds the grid from the header, decodes, then samples every component through a Plane
 * onto the grid of the finest component, converting sYCC or CMYK to BGR and choosing an alpha
 * component. Encoding fills one or three 8-bit components plus optional alpha, encodes into a
 * vector and writes it out only once the stream is destroyed.
 */
#include "engine/kit/codecs/module/openjpeg_common.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <openjpeg.h>
#include <vector>

#include "engine/kit/codecs/module_codecs.h"

namespace {

void Quiet(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
    void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

// Every message handler is replaced with a no-op, so the library prints nothing during decoding or
// encoding.
void Silence(opj_codec_t* codec)
{
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// A byte buffer that OpenJPEG reads or writes through its stream callbacks.
struct Memory {
    // Only `in` is set for decoding and only `out` for encoding; callbacks tell the two modes
    // apart by which one is non-null.
    const uint8_t* in = nullptr;
    std::vector<uint8_t>* out = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // Returning (OPJ_SIZE_T)-1 reports end of data to OpenJPEG. Otherwise a short read is allowed:
    // size 100, pos 90, 64 requested copies 10.
    if (m->pos >= m->size)
        return OPJ_SIZE_T(-1);
    const size_t n = std::min<size_t>(bytes, m->size - m->pos);
    std::memcpy(buffer, m->in + m->pos, n);
    m->pos += n;
    return n;
}

OPJ_SIZE_T WriteMemory(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // Growing to pos + bytes, not appending, lets a write after a backward seek overwrite earlier
    // output in place; any gap left by a forward skip is zero-filled by resize.
    if (m->out->size() < m->pos + bytes)
        m->out->resize(m->pos + bytes);
    std::memcpy(m->out->data() + m->pos, buffer, bytes);
    m->pos += bytes;
    return bytes;
}

OPJ_OFF_T SkipMemory(OPJ_OFF_T bytes, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // Forward skips stop at the input's end when reading and are effectively unbounded when
    // writing. Backward skips stop at position 0, and the distance actually moved is returned.
    const size_t limit = m->out ? SIZE_MAX / 2 : m->size;
    if (bytes < 0) {
        const size_t back = std::min<size_t>(size_t(-bytes), m->pos);
        m->pos -= back;
        return -OPJ_OFF_T(back);
    }
    const size_t n = std::min<size_t>(size_t(bytes), limit - std::min(limit, m->pos));
    m->pos += n;
    return OPJ_OFF_T(n);
}

OPJ_BOOL SeekMemory(OPJ_OFF_T to, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // When writing, any non-negative position is accepted, since WriteMemory grows the vector to
    // reach it.
    if (to < 0 || (m->in && size_t(to) > m->size))
        return OPJ_FALSE;
    m->pos = size_t(to);
    return OPJ_TRUE;
}

// Only the pointer to memory is stored, with no free function, so memory must outlive the returned
// stream. Input streams are also told the total length.
StreamPtr MakeStream(Memory* memory, bool input)
{
    StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE));
    if (!stream)
        return nullptr;
    opj_stream_set_user_data(stream.get(), memory, nullptr);
    if (input) {
        opj_stream_set_user_data_length(stream.get(), memory->size);
        opj_stream_set_read_function(stream.get(), ReadMemory);
    } else {
        opj_stream_set_write_function(stream.get(), WriteMemory);
    }
    opj_stream_set_skip_function(stream.get(), SkipMemory);
    opj_stream_set_seek_function(stream.get(), SeekMemory);
    return stream;
}

// One component's samples brought to 0..255, read at image position (x, y)
// with subsampled components repeated.
struct Plane {
    const opj_image_comp_t* comp = nullptr;
    int32_t shift = 0;            // right shift for precisions above 8
    int32_t offset = 0;           // added to signed samples
    int32_t max = 255;            // largest sample after the offset
    std::vector<uint32_t> column; // sample index of each x

    // Output pixel x sits at grid position (ox + x) * dxMin; oy, dyMin likewise.
    uint32_t oy = 0, dyMin = 1;

    void Prepare(const opj_image_comp_t& c, uint32_t width, uint32_t ox, uint32_t dxMin,
                 uint32_t oyStart, uint32_t dyMinAll)
    {
        oy = oyStart;
        dyMin = dyMinAll;
        comp = &c;
        // Precision is clamped to 1..31 so every shift below stays within 32 bits.
        const int32_t prec = int32_t(std::clamp<uint32_t>(c.prec, 1, 31));
        // Signed samples are moved to start at zero: with 8 signed bits, -128..127 becomes 0..255.
        offset = c.sgnd ? int32_t(1u << (prec - 1)) : 0;
        max = int32_t((1u << prec) - 1);
        // Deep samples keep their top 8 bits: precision 12 gives shift 4, mapping 0..4095 to
        // 0..255.
        shift = prec > 8 ? prec - 8 : 0;
        column.resize(width);
        for (uint32_t x = 0; x < width; ++x) {
            // The output column is scaled onto the grid, divided by this component's step and made
            // relative to its origin. With dxMin 1, dx 2 and x0 0, x = 5 reads sample 2, so each
            // chroma sample serves two pixels.
            const int64_t cx = int64_t(uint64_t(ox + x) * dxMin / c.dx) - int64_t(c.x0);
            column[x] = uint32_t(std::clamp<int64_t>(cx, 0, int64_t(c.w) - 1));
        }
    }

    const int32_t* Row(uint32_t y) const
    {
        const int64_t cy = int64_t(uint64_t(oy + y) * dyMin / comp->dy) - int64_t(comp->y0);
        return comp->data + size_t(std::clamp<int64_t>(cy, 0, int64_t(comp->h) - 1)) * comp->w;
    }

    uint8_t At(const int32_t* row, uint32_t x) const
    {
        const int32_t v = std::clamp(row[column[x]] + offset, 0, max);
        if (shift)
            return uint8_t(v >> shift);
        // Precisions below 8 are stretched with rounding: with precision 4, v = 15 gives 255 and v
        // = 7 gives (1785 + 7) / 15 = 119.
        return max == 255 ? uint8_t(v) : uint8_t((v * 255 + max / 2) / max);
    }
};

uint8_t Clamp8(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

bool DecodeJpeg2000(const uint8_t* data, size_t size, bool boxed, CxImage& image)
{
    if (Jpeg2000Refused(data, size, boxed))
        return false;
    // boxed selects the JP2 file decoder; otherwise the input is read as a bare codestream.
    CodecPtr codec(opj_create_decompress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return false;
    Silence(codec.get());
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    if (!opj_setup_decoder(codec.get(), &params))
        return false;
    Memory memory;
    memory.in = data;
    memory.size = size;
    StreamPtr stream = MakeStream(&memory, true);
    if (!stream)
        return false;
    opj_image_t* raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw)) {
        // raw is not yet owned by a smart pointer, so it is released here directly.
        opj_image_destroy(raw);
        return false;
    }
    ImagePtr header(raw);
    // These checks come before the subtraction on the next line, which would otherwise wrap
    // around.
    if (header->x1 <= header->x0 || header->y1 <= header->y0 || header->numcomps == 0)
        return false;
    const uint32_t gridWidth = header->x1 - header->x0, gridHeight = header->y1 - header->y0;
    // The library allocates every component in full: bound them before decoding.
    if (gridWidth > CxImage::kMaxSide || gridHeight > CxImage::kMaxSide ||
        uint64_t(gridWidth) * gridHeight > CxImage::kMaxPixels ||
        uint64_t(gridWidth) * gridHeight * header->numcomps > CxImage::kMaxPixels * 4)
        return false;
    if (!opj_decode(codec.get(), stream.get(), header.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return false;
    const opj_image_t& img = *header;
    const uint32_t n = img.numcomps;
    uint32_t dxMin = UINT32_MAX, dyMin = UINT32_MAX;
    for (uint32_t i = 0; i < n; ++i) {
        // Each component needs data, a nonzero size and nonzero steps, because Plane divides by dx
        // and dy and clamps to w - 1 and h - 1.
        if (!img.comps[i].data || img.comps[i].w == 0 || img.comps[i].h == 0 ||
            img.comps[i].dx == 0 || img.comps[i].dy == 0)
            return false;
        dxMin = std::min(dxMin, img.comps[i].dx);
        dyMin = std::min(dyMin, img.comps[i].dy);
    }
    // The image takes the size of its finest sampled component; coarser ones
    // (chroma of 4:2:0 files) are repeated to fill it.
    const auto ceilDiv = [](uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) + b - 1) / b); };
    // Grid bounds are divided by the finest step, rounding up: x0 3, x1 10 and dxMin 2 give ox 2
    // and width 5 - 2 = 3.
    const uint32_t ox = ceilDiv(img.x0, dxMin), oy = ceilDiv(img.y0, dyMin);
    const uint32_t width = ceilDiv(img.x1, dxMin) - ox, height = ceilDiv(img.y1, dyMin) - oy;
    if (width == 0 || height == 0)
        return false;

    // Grey with or without alpha, or three colour components with or without alpha.
    const bool colour = n >= 3;
    const uint32_t colourComps = colour ? 3 : 1;
    // With four components in CMYK, the fourth is K rather than alpha, so the fallback below skips
    // it.
    const bool cmyk = img.color_space == OPJ_CLRSPC_CMYK && n >= 4;
    const bool sycc = img.color_space == OPJ_CLRSPC_SYCC && colour;
    int alphaIndex = -1;
    // The last component after the colour ones that is flagged as alpha wins. Without a flag, two-
    // or four-component images take their last component as alpha.
    for (uint32_t i = colourComps; i < n; ++i)
        if (img.comps[i].alpha)
            alphaIndex = int(i);
    if (alphaIndex < 0 && !cmyk && (n == 2 || n == 4))
        alphaIndex = int(n - 1);

    std::vector<Plane> planes(n);
    for (uint32_t i = 0; i < n; ++i)
        planes[i].Prepare(img.comps[i], width, ox, dxMin, oy, dyMin);
    CxImage out;
    if (!out.Create(width, height, colour ? 24 : 8,
                    boxed ? CXIMAGE_FORMAT_JP2 : CXIMAGE_FORMAT_JPC))
        return false;
    if (alphaIndex >= 0 && !out.AlphaCreate())
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* dst = out.ScanLine(y);
        const int32_t* r0 = planes[0].Row(y);
        if (!colour) {
            for (uint32_t x = 0; x < width; ++x)
                dst[x] = planes[0].At(r0, x);
        } else {
            const int32_t* r1 = planes[1].Row(y);
            const int32_t* r2 = planes[2].Row(y);
            const int32_t* r3 = cmyk ? planes[3].Row(y) : nullptr;
            for (uint32_t x = 0; x < width; ++x) {
                int r = planes[0].At(r0, x), g = planes[1].At(r1, x), b = planes[2].At(r2, x);
                if (sycc) {
                    // Fixed-point conversion with 16 fractional bits; neutral chroma (cb = cr = 0)
                    // gives r = g = b = yy, and out-of-range results are clamped by Clamp8.
                    const int cb = g - 128, cr = b - 128, yy = r;
                    r = yy + (cr * 91881 >> 16);
                    g = yy - ((cb * 22554 + cr * 46802) >> 16);
                    b = yy + (cb * 116130 >> 16);
                } else if (cmyk) {
                    // Colour and K are both inverted: C = 0 and K = 0 give 255, and K = 255 gives
                    // 0 whatever the colour.
                    const int k = 255 - planes[3].At(r3, x);
                    r = (255 - r) * k / 255;
                    g = (255 - g) * k / 255;
                    b = (255 - b) * k / 255;
                }
                // CxImage rows hold bytes in blue, green, red order.
                dst[x * 3] = Clamp8(b);
                dst[x * 3 + 1] = Clamp8(g);
                dst[x * 3 + 2] = Clamp8(r);
            }
        }
        if (alphaIndex >= 0) {
            const Plane& a = planes[size_t(alphaIndex)];
            const int32_t* ra = a.Row(y);
            uint8_t* alpha = out.AlphaLine(y);
            for (uint32_t x = 0; x < width; ++x)
                alpha[x] = a.At(ra, x);
        }
    }
    image.Transfer(out);
    image.SetNumFrames(1);
    return true;
}

bool EncodeJpeg2000(const CxImage& image, FILE* file, bool boxed)
{
    const uint32_t w = image.GetWidth(), h = image.GetHeight();
    // Grey output is chosen only for images of at most 8 bits whose every palette entry has equal
    // red, green and blue.
    bool grey = image.GetBpp() <= 8;
    for (uint32_t i = 0; grey && i < image.GetNumColors(); ++i) {
        const RGBQUAD c = image.GetPaletteColor(uint8_t(i));
        grey = c.rgbRed == c.rgbGreen && c.rgbGreen == c.rgbBlue;
    }
    const bool alpha = image.AlphaIsValid();
    const uint32_t colourComps = grey ? 1 : 3;
    const uint32_t n = colourComps + (alpha ? 1 : 0);
    // Four entries cover the largest case: three colour components plus alpha.
    opj_image_cmptparm_t parms[4];
    std::memset(parms, 0, sizeof parms);
    for (uint32_t i = 0; i < n; ++i) {
        parms[i].dx = parms[i].dy = 1;
        parms[i].w = w;
        parms[i].h = h;
        parms[i].prec = 8;
        parms[i].sgnd = 0;
    }
    ImagePtr img(opj_image_create(n, parms, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
    if (!img)
        return false;
    img->x0 = img->y0 = 0;
    img->x1 = w;
    img->y1 = h;
    if (alpha)
        img->comps[n - 1].alpha = 1;
    for (uint32_t y = 0; y < h; ++y) {
        const size_t base = size_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            const RGBQUAD c = image.PixelColorTop(x, y);
            if (grey) {
                // For grey images red equals green and blue, so red alone is stored.
                img->comps[0].data[base + x] = c.rgbRed;
            } else {
                img->comps[0].data[base + x] = c.rgbRed;
                img->comps[1].data[base + x] = c.rgbGreen;
                img->comps[2].data[base + x] = c.rgbBlue;
            }
        }
        if (alpha) {
            const uint8_t* a = image.AlphaLine(y);
            for (uint32_t x = 0; x < w; ++x)
                img->comps[n - 1].data[base + x] = a[x];
        }
    }

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.tcp_rates[0] = 0; // no rate limit: lossless with the reversible wavelet
    params.cp_disto_alloc = 1;
    params.irreversible = 0;
    // The smallest resolution level must keep at least one pixel.
    int levels = 1;
    // One more level is added for each halving of the shorter side, capped at 6. A shorter side of
    // 20 halves through 10, 5, 2 and 1, giving 5 levels.
    for (uint32_t side = std::min(w, h); side > 1 && levels < 6; side >>= 1)
        ++levels;
    params.numresolution = levels;
    // The multi-component transform is used only when there are three colour components.
    params.tcp_mct = grey ? 0 : 1;

    CodecPtr codec(opj_create_compress(boxed ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return false;
    Silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &params, img.get()))
        return false;
    std::vector<uint8_t> bytes;
    Memory memory;
    memory.out = &bytes;
    StreamPtr stream = MakeStream(&memory, false);
    if (!stream || !opj_start_compress(codec.get(), img.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return false;
    stream.reset(); // flushes what the stream still buffers
    // Empty output counts as failure, as does any short write to the file.
    return !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

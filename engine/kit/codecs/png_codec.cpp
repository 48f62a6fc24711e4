// PNG through libpng. Palette and grey files keep their indices (2-bit ones
// widen to 4 bits, the model has no 2-bit depth); colour files become BGR
// rows, alpha goes to the alpha plane, 16-bit samples are cut to 8. Gamma is
// left alone.
//
// libpng reports fatal errors by longjmp to the setjmp in RunDecode/RunEncode;
// those functions and what they call while libpng is active keep no objects
// with destructors on the stack. Buffers belong to the caller's frame.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/declared_size.h"
#include "engine/kit/library_charge.h"

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* src = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > src->size - src->pos)
        png_error(png, "read past end");
    std::memcpy(out, src->data + src->pos, length);
    src->pos += length;
}

[[noreturn]] void OnError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

int32_t DpiFromMetres(png_uint_32 perMetre)
{
    return int32_t(std::lround(perMetre * 0.0254));
}

// How the decoded rows are laid out before they reach the model.
enum class Layout {
    Direct,    // rows as the model stores them: 1/4/8-bit indices or BGR
    TwoBit,    // 2-bit indices, widened to 4 bits
    GreyAlpha, // grey + alpha pairs
    BgrAlpha,  // BGRA quads
};

struct DecodeJob {
    MemoryReader reader;
    CxImage* image;
    std::vector<uint8_t>* buffer; // whole decoded image when the layout is not Direct
    Layout layout;
    bool complete; // every row read: a damaged tail after the image is forgiven
};

// Partial alpha in a palette's tRNS goes to the alpha plane; a single fully
// transparent entry (all others opaque) becomes the transparent index.
void ApplyPaletteTransparency(CxImage& img, const png_bytep alpha, int count)
{
    int transparent = -1;
    bool partial = false;
    for (int i = 0; i < count; ++i) {
        if (alpha[i] == 0 && transparent < 0)
            transparent = i;
        else if (alpha[i] != 255)
            partial = true;
    }
    if (!partial) {
        img.SetTransIndex(transparent);
        return;
    }
    uint8_t table[256];
    std::memset(table, 255, sizeof table);
    for (int i = 0; i < count && i < 256; ++i)
        table[i] = alpha[i];
    if (!img.AlphaCreate())
        return;
    for (uint32_t y = 0; y < img.GetHeight(); ++y) {
        uint8_t* a = img.AlphaLine(y);
        for (uint32_t x = 0; x < img.GetWidth(); ++x)
            a[x] = table[img.PixelIndexTop(x, y)];
    }
}

// Moves a decoded buffer of a non-direct layout into the model.
bool Unpack(Layout layout, const std::vector<uint8_t>& buffer, size_t rowBytes, CxImage& img)
{
    const uint32_t w = img.GetWidth();
    if (layout != Layout::TwoBit && !img.AlphaCreate())
        return false;
    for (uint32_t y = 0; y < img.GetHeight(); ++y) {
        const uint8_t* src = buffer.data() + rowBytes * y;
        uint8_t* dst = img.ScanLine(y);
        switch (layout) {
        case Layout::TwoBit:
            for (uint32_t x = 0; x < w; ++x)
                img.SetPixelIndexTop(x, y, uint8_t((src[x >> 2] >> (6 - 2 * (x & 3))) & 3));
            break;
        case Layout::GreyAlpha: {
            uint8_t* a = img.AlphaLine(y);
            for (uint32_t x = 0; x < w; ++x) {
                dst[x] = src[2 * x];
                a[x] = src[2 * x + 1];
            }
            break;
        }
        case Layout::BgrAlpha: {
            uint8_t* a = img.AlphaLine(y);
            for (uint32_t x = 0; x < w; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
                a[x] = src[4 * x + 3];
            }
            break;
        }
        case Layout::Direct:
            break;
        }
    }
    return true;
}

// libpng's allocations (its structures, rows and zlib's state), charged to
// the decode's allowance while they are held; each block carries its size.
constexpr size_t kSizeField = alignof(std::max_align_t);

png_voidp ChargedMalloc(png_structp png, png_alloc_size_t bytes)
{
    auto* charge = static_cast<LibraryCharge*>(png_get_mem_ptr(png));
    if (bytes > SIZE_MAX - kSizeField || !charge->Take(bytes + kSizeField))
        return nullptr;
    auto* block = static_cast<uint8_t*>(std::malloc(bytes + kSizeField));
    if (!block) {
        charge->Give(bytes + kSizeField);
        return nullptr;
    }
    std::memcpy(block, &bytes, sizeof bytes);
    return block + kSizeField;
}

void ChargedFree(png_structp png, png_voidp pointer)
{
    if (!pointer)
        return;
    uint8_t* block = static_cast<uint8_t*>(pointer) - kSizeField;
    png_alloc_size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    std::free(block);
    static_cast<LibraryCharge*>(png_get_mem_ptr(png))->Give(bytes + kSizeField);
}

bool RunDecode(png_structp png, png_infop info, DecodeJob* job)
{
    if (setjmp(png_jmpbuf(png)))
        return job->complete;
    CxImage& img = *job->image;
    png_set_read_fn(png, &job->reader, ReadFromMemory);
    png_set_user_limits(png, CxImage::kMaxSide, CxImage::kMaxSide);
    // Text, profiles and other metadata are skipped unread; a chunk we do
    // read may not make libpng allocate more than this.
    static const png_byte kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0hIST\0sCAL\0pCAL";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 9);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (uint64_t(width) * height > CxImage::kMaxPixels)
        return false;
    // Each row is stored with its filter byte, deflated.
    const uint64_t storedRow = (uint64_t(width) * png_get_channels(png, info) * depth + 7) / 8 + 1;
    if (!CanHoldPixels(job->reader.size, storedRow * height, kDeflateBestRatio))
        return false;

    png_bytep trnsAlpha = nullptr;
    int trnsCount = 0;
    png_color_16p trnsColor = nullptr;
    const bool hasTrns =
        png_get_tRNS(png, info, &trnsAlpha, &trnsCount, &trnsColor) != 0 && trnsCount >= 0;

    Layout& layout = job->layout;
    uint32_t bpp = 24;
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_GRAY:
        if (depth == 16) {
            png_set_strip_16(png);
            if (hasTrns) {
                // A 16-bit transparent grey cannot be an 8-bit index exactly.
                png_set_tRNS_to_alpha(png);
                layout = Layout::GreyAlpha;
            }
            bpp = 8;
        } else if (depth == 2) {
            layout = Layout::TwoBit;
            bpp = 4;
        } else {
            bpp = uint32_t(depth);
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_strip_16(png);
        layout = Layout::GreyAlpha;
        bpp = 8;
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_strip_16(png);
        png_set_bgr(png);
        if (hasTrns && depth == 16) {
            png_set_tRNS_to_alpha(png);
            layout = Layout::BgrAlpha;
        }
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_strip_16(png);
        png_set_bgr(png);
        layout = Layout::BgrAlpha;
        break;
    default:
        return false;
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (!img.Create(width, height, bpp))
        return false;

    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &palette, &count))
            return false;
        RGBQUAD colors[256]{};
        for (int i = 0; i < count && i < 256; ++i)
            colors[i] = {palette[i].blue, palette[i].green, palette[i].red, 0};
        img.SetPalette(colors, 256);
    } else if (colorType == PNG_COLOR_TYPE_GRAY && depth == 2) {
        for (uint8_t i = 0; i < 4; ++i)
            img.SetPaletteColor(i, {uint8_t(i * 85), uint8_t(i * 85), uint8_t(i * 85), 0});
    }

    png_uint_32 resX = 0, resY = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX > 0 &&
        resY > 0) {
        img.SetXDPI(DpiFromMetres(resX));
        img.SetYDPI(DpiFromMetres(resY));
    }

    if (layout == Layout::Direct) {
        // Each pass hands over whole rows; libpng fills in the pass's pixels.
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < height; ++y)
                png_read_row(png, img.ScanLine(y), nullptr);
    } else {
        const size_t rowBytes = png_get_rowbytes(png, info);
        job->buffer->assign(rowBytes * height, 0);
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < height; ++y)
                png_read_row(png, job->buffer->data() + rowBytes * y, nullptr);
    }
    if (layout != Layout::Direct &&
        !Unpack(layout, *job->buffer, job->buffer->size() / height, img))
        return false;
    if ((layout == Layout::Direct || layout == Layout::TwoBit) && hasTrns) {
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            ApplyPaletteTransparency(img, trnsAlpha, trnsCount);
        else if (colorType == PNG_COLOR_TYPE_GRAY && trnsColor)
            img.SetTransIndex(trnsColor->gray & ((1 << depth) - 1));
        else if (colorType == PNG_COLOR_TYPE_RGB && trnsColor) {
            img.SetTransIndex(0);
            img.SetTransColor(
                {uint8_t(trnsColor->blue), uint8_t(trnsColor->green), uint8_t(trnsColor->red), 0});
        }
    }
    job->complete = true;
    png_read_end(png, nullptr);
    return true;
}

struct EncodeJob {
    const CxImage* image;
    FILE* file;
    std::vector<uint8_t>* row;
};

enum class WriteAs { Palette, Grey, Rgb, Rgba, PaletteTrns };

// Palette + alpha plane: tRNS can say it when every index keeps one alpha
// value; otherwise the image goes out as RGBA.
bool PaletteAlphaTable(const CxImage& img, uint8_t table[256])
{
    bool seen[256] = {};
    for (uint32_t y = 0; y < img.GetHeight(); ++y) {
        const uint8_t* a = img.AlphaLine(y);
        for (uint32_t x = 0; x < img.GetWidth(); ++x) {
            const uint8_t i = img.PixelIndexTop(x, y);
            if (!seen[i]) {
                seen[i] = true;
                table[i] = a[x];
            } else if (table[i] != a[x]) {
                return false;
            }
        }
    }
    for (int i = 0; i < 256; ++i)
        if (!seen[i])
            table[i] = 255;
    return true;
}

const uint8_t* EncodeRow(const EncodeJob* job, WriteAs as, uint32_t y)
{
    const CxImage& img = *job->image;
    if (as != WriteAs::Rgba)
        return img.ScanLine(y);
    uint8_t* out = job->row->data();
    const uint8_t* a = img.AlphaLine(y);
    for (uint32_t x = 0; x < img.GetWidth(); ++x) {
        const RGBQUAD c = img.PixelColorTop(x, y);
        out[4 * x] = c.rgbBlue;
        out[4 * x + 1] = c.rgbGreen;
        out[4 * x + 2] = c.rgbRed;
        out[4 * x + 3] = a[x];
    }
    return out;
}

bool RunEncode(png_structp png, png_infop info, const EncodeJob* job, WriteAs as,
               const uint8_t* alphaTable)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const CxImage& img = *job->image;
    png_init_io(png, job->file);
    const int interlace =
        img.GetCodecOption(CXIMAGE_FORMAT_PNG) == 1 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;
    const int depth = as == WriteAs::Rgb || as == WriteAs::Rgba ? 8 : int(img.GetBpp());
    const int colorType = as == WriteAs::Grey   ? PNG_COLOR_TYPE_GRAY
                          : as == WriteAs::Rgb  ? PNG_COLOR_TYPE_RGB
                          : as == WriteAs::Rgba ? PNG_COLOR_TYPE_RGB_ALPHA
                                                : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, img.GetWidth(), img.GetHeight(), depth, colorType, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    if (as == WriteAs::Palette || as == WriteAs::PaletteTrns) {
        png_color palette[256];
        const uint32_t n = img.GetNumColors();
        for (uint32_t i = 0; i < n; ++i) {
            const RGBQUAD c = img.GetPaletteColor(uint8_t(i));
            palette[i] = {c.rgbRed, c.rgbGreen, c.rgbBlue};
        }
        png_set_PLTE(png, info, palette, int(n));
        if (as == WriteAs::PaletteTrns) {
            // tRNS may stop after the last entry that is not opaque.
            int count = int(n);
            while (count > 0 && alphaTable[count - 1] == 255)
                --count;
            if (count > 0)
                png_set_tRNS(png, info, alphaTable, count, nullptr);
        } else if (img.GetTransIndex() >= 0 && uint32_t(img.GetTransIndex()) < n) {
            png_byte table[256];
            std::memset(table, 255, sizeof table);
            table[img.GetTransIndex()] = 0;
            png_set_tRNS(png, info, table, img.GetTransIndex() + 1, nullptr);
        }
    } else if (as == WriteAs::Grey && img.GetTransIndex() >= 0 &&
               uint32_t(img.GetTransIndex()) < img.GetNumColors()) {
        png_color_16 grey{};
        grey.gray = png_uint_16(img.GetTransIndex());
        png_set_tRNS(png, info, nullptr, 0, &grey);
    } else if (as == WriteAs::Rgb && img.GetTransIndex() >= 0) {
        const RGBQUAD c = img.GetTransColor();
        png_color_16 rgb{};
        rgb.red = c.rgbRed;
        rgb.green = c.rgbGreen;
        rgb.blue = c.rgbBlue;
        png_set_tRNS(png, info, nullptr, 0, &rgb);
    }

    const auto perMetre = [](int32_t dpi) {
        return png_uint_32(std::lround((dpi < 1 ? 96 : dpi) / 0.0254));
    };
    png_set_pHYs(png, info, perMetre(img.GetXDPI()), perMetre(img.GetYDPI()), PNG_RESOLUTION_METER);
    png_write_info(png, info);
    if (as == WriteAs::Rgb || as == WriteAs::Rgba)
        png_set_bgr(png);
    // With Adam7 each pass takes every whole row and picks its own pixels.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < img.GetHeight(); ++y)
            png_write_row(png, const_cast<png_bytep>(EncodeRow(job, as, y)));
    png_write_end(png, info);
    return true;
}

class PngFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_PNG; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
    }

    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        if (size < 26 || !probe(d, size) || std::memcmp(d + 12, "IHDR", 4) != 0)
            return false;
        const uint64_t width = Be32(d + 16), pixels = width * Be32(d + 20);
        const uint8_t depth = d[24], colorType = d[25];
        // A 16-bit colour file with tRNS is expanded to RGBA as well; where
        // the head ends before IDAT, it may have one.
        bool expanded = colorType == PNG_COLOR_TYPE_RGB_ALPHA;
        if (colorType == PNG_COLOR_TYPE_RGB && depth == 16) {
            expanded = true;
            for (size_t pos = 8; pos + 8 <= size;) {
                const uint8_t* type = d + pos + 4;
                if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
                    expanded = false;
                    break;
                }
                if (std::memcmp(type, "tRNS", 4) == 0)
                    break;
                const uint64_t length = Be32(d + pos);
                if (length > size - pos - 8)
                    break;
                pos += size_t(length) + 12;
            }
        }
        // Expanded rows (BGRA, or grey and alpha at half that) are read whole
        // before they are split into the colour image and its alpha plane;
        // libpng keeps two rows of the file's own depth.
        *bytes = pixels * (expanded ? 8 : 4) + width * 16;
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        LibraryCharge charge; // outlives libpng's structures
        // Released also when a buffer of ours cannot be had and the decode throws.
        struct ReadStructs {
            png_structp png = nullptr;
            png_infop info = nullptr;
            ~ReadStructs()
            {
                if (png)
                    png_destroy_read_struct(&png, &info, nullptr);
            }
        } structs;
        structs.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning,
                                               &charge, ChargedMalloc, ChargedFree);
        if (!structs.png)
            return false;
        structs.info = png_create_info_struct(structs.png);
        if (!structs.info)
            return false;
        std::vector<uint8_t> buffer;
        DecodeJob job{{data, size, 0}, &image, &buffer, Layout::Direct, false};
        const bool ok = RunDecode(structs.png, structs.info, &job);
        if (ok)
            image.SetNumFrames(1);
        return ok;
    }

    bool canWrite() const override { return true; }

    bool encode(const CxImage& image, FILE* file) const override
    {
        WriteAs as = WriteAs::Rgb;
        uint8_t alphaTable[256];
        if (image.GetBpp() <= 8) {
            if (image.AlphaIsValid())
                as = PaletteAlphaTable(image, alphaTable) ? WriteAs::PaletteTrns : WriteAs::Rgba;
            else
                as = image.IsGrayScale() ? WriteAs::Grey : WriteAs::Palette;
        } else if (image.AlphaIsValid()) {
            as = WriteAs::Rgba;
        }
        png_structp png =
            png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
        if (!png)
            return false;
        png_infop info = png_create_info_struct(png);
        if (!info) {
            png_destroy_write_struct(&png, nullptr);
            return false;
        }
        std::vector<uint8_t> row;
        if (as == WriteAs::Rgba)
            row.resize(size_t(image.GetWidth()) * 4);
        const EncodeJob job{&image, file, &row};
        const bool ok = RunEncode(png, info, &job, as, alphaTable);
        png_destroy_write_struct(&png, &info);
        return ok;
    }
};

} // namespace

const ImageCodec& PngCodec()
{
    static const PngFormat codec;
    return codec;
}

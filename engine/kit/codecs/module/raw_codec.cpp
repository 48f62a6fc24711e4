// Camera raw files through LibRaw: demosaiced with the camera's white balance
// into 8-bit sRGB, turned as the camera recorded. Read only.
#include <cstring>
#include <libraw/libraw.h>
#include <memory>

#include "engine/kit/codecs/library_threads.h"
#include "engine/kit/codecs/module/module_formats.h"
#include "engine/kit/codecs/module_codecs.h"

namespace {

void QuietData(void*, const char*, const int) {}
void QuietMemory(void*, const char*, const char*) {}

struct RawDeleter {
    void operator()(libraw_data_t* p) const { libraw_close(p); }
};
struct ProcessedDeleter {
    void operator()(libraw_processed_image_t* p) const { libraw_dcraw_clear_mem(p); }
};

using RawHandle = std::unique_ptr<libraw_data_t, RawDeleter>;

// LibRaw opened on `data`, with its messages silenced; null when the bytes are
// no raw file it can read. LibRaw only reads the buffer.
RawHandle OpenRaw(const uint8_t* data, size_t size)
{
    if (!ProbeRaw(data, size))
        return nullptr;
    RawHandle raw(libraw_init(0));
    if (!raw)
        return nullptr;
    libraw_set_dataerror_handler(raw.get(), QuietData, nullptr);
    libraw_set_memerror_handler(raw.get(), QuietMemory, nullptr);
    if (libraw_open_buffer(raw.get(), const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS)
        return nullptr;
    return raw;
}

class RawFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_RAW; }

    bool probe(const uint8_t* data, size_t size) const override { return ProbeRaw(data, size); }

    // LibRaw finds the sizes from the head alone for many cameras; where it
    // cannot, there is no figure. It holds the raw samples (16 bits each, four
    // to a pixel when not a colour mosaic), then four 16-bit channels a pixel
    // while it processes, then its 8-bit output, copied to the kit's image.
    bool peekDecodeBytes(const uint8_t* head, size_t size, uint64_t* bytes) const override
    {
        const RawHandle raw = OpenRaw(head, size);
        if (!raw)
            return false;
        const libraw_image_sizes_t& sizes = raw->sizes;
        const uint64_t rawPixels = uint64_t(sizes.raw_width) * sizes.raw_height;
        const uint64_t pixels = uint64_t(sizes.width) * sizes.height;
        if (rawPixels == 0 || pixels == 0)
            return false;
        *bytes = rawPixels * (raw->idata.filters ? 2 : 8) + pixels * (8 + 3 + 3);
        return true;
    }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        const RawHandle raw = OpenRaw(data, size);
        if (!raw)
            return false;
        const libraw_image_sizes_t& sizes = raw->sizes;
        if (sizes.raw_width == 0 || sizes.raw_height == 0 || sizes.width == 0 ||
            sizes.height == 0 ||
            uint64_t(sizes.raw_width) * sizes.raw_height > CxImage::kMaxPixels ||
            uint64_t(sizes.width) * sizes.height > CxImage::kMaxPixels)
            return false;
        raw->params.output_bps = 8;
        raw->params.output_color = 1; // sRGB
        raw->params.use_camera_wb = 1;
        KeepLibraryWorkOnThisThread(); // LibRaw's demosaicing uses OpenMP
        if (libraw_unpack(raw.get()) != LIBRAW_SUCCESS ||
            libraw_dcraw_process(raw.get()) != LIBRAW_SUCCESS)
            return false;
        int error = 0;
        std::unique_ptr<libraw_processed_image_t, ProcessedDeleter> processed(
            libraw_dcraw_make_mem_image(raw.get(), &error));
        if (!processed || error != LIBRAW_SUCCESS || processed->type != LIBRAW_IMAGE_BITMAP ||
            processed->bits != 8 || (processed->colors != 3 && processed->colors != 1))
            return false;
        const uint32_t w = processed->width, h = processed->height, colours = processed->colors;
        if (uint64_t(w) * h * colours > processed->data_size)
            return false;
        CxImage out;
        if (!out.Create(w, h, colours == 3 ? 24 : 8, CXIMAGE_FORMAT_RAW))
            return false;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* src = processed->data + size_t(y) * w * colours;
            uint8_t* dst = out.ScanLine(y);
            if (colours == 1) {
                std::memcpy(dst, src, w);
                continue;
            }
            for (uint32_t x = 0; x < w; ++x, src += 3) {
                dst[x * 3] = src[2];
                dst[x * 3 + 1] = src[1];
                dst[x * 3 + 2] = src[0];
            }
        }
        image.Transfer(out);
        image.SetNumFrames(1);
        return true;
    }
};

} // namespace

const ImageCodec& ModuleRawCodec()
{
    static const RawFormat codec;
    return codec;
}

// Windows metafiles, rendered by libwmf's gd device at 96 dots per inch and
// handed over as a PNG.
// Enhanced metafiles (EMF) have no renderer here and are not claimed.
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/module/module_formats.h"
#include "engine/kit/codecs/module_codecs.h"
#include "engine/kit/library_charge.h"

// After Qt's headers (through codec.h): libwmf defines macros such as U16.
#include <libwmf/api.h>
#include <libwmf/gd.h>

namespace {

constexpr double kDpi = 96.0;

// libwmf makes no promise about use from several threads at once (its gd
// layer and font handling keep caches), so one metafile is rendered at a time.
std::mutex g_renderLock;

int CollectPng(void* context, char* buffer, int length)
{
    if (length > 0) {
        auto* png = static_cast<std::vector<uint8_t>*>(context);
        png->insert(png->end(), buffer, buffer + length);
    }
    return length;
}

// libwmf allocates the largest record the header announces before reading
// any: a header announcing more than the file holds is refused here.
bool HeaderFitsFile(const uint8_t* data, size_t size)
{
    const size_t meta = Le32(data) == 0x9AC6CDD7 ? 22 : 0;
    if (size < meta + 18)
        return false;
    const uint64_t largestRecord = uint64_t(Le32(data + meta + 12)) * 2;
    return largestRecord <= size - meta;
}

struct Api {
    wmfAPI* api = nullptr;
    ~Api()
    {
        if (api)
            wmf_api_destroy(api);
    }
};

class WmfFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_WMF; }

    bool probe(const uint8_t* data, size_t size) const override { return ProbeWmf(data, size); }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        if (!probe(data, size) || !HeaderFitsFile(data, size) || size > size_t(INT32_MAX))
            return false;
        // The bitmaps libwmf will make, charged to the decode before it makes them.
        const std::optional<uint64_t> bitmaps = WmfBitmapBytes(data, size);
        LibraryCharge charge;
        if (!bitmaps || !charge.Take(*bitmaps))
            return false;
        const std::lock_guard<std::mutex> lock(g_renderLock);
        wmfAPI_Options options{};
        options.function = wmf_gd_function;
        const unsigned long flags =
            WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
        Api session;
        if (wmf_api_create(&session.api, flags, &options) != wmf_E_None || !session.api)
            return false;
        wmfAPI* api = session.api;
        // libwmf only reads through this pointer.
        if (wmf_mem_open(api, const_cast<uint8_t*>(data), long(size)) != wmf_E_None)
            return false;
        wmfD_Rect bbox{};
        unsigned int width = 0, height = 0;
        if (wmf_scan(api, 0, &bbox) != wmf_E_None ||
            wmf_display_size(api, &width, &height, kDpi, kDpi) != wmf_E_None)
            return false;
        if (width == 0 || height == 0 || width > CxImage::kMaxSide || height > CxImage::kMaxSide ||
            uint64_t(width) * height > CxImage::kMaxPixels)
            return false;
        // The device hands over a raw gd image only to leak it (its release is
        // not exported), so it writes a PNG into our buffer and frees its own.
        std::vector<uint8_t> png;
        wmf_gd_t* device = WMF_GD_GetData(api);
        if (!(device->flags & WMF_GD_SUPPORTS_PNG))
            return false;
        device->type = wmf_gd_png;
        device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
        device->sink.context = &png;
        device->sink.function = CollectPng;
        device->file = nullptr;
        device->bbox = bbox;
        device->width = width;
        device->height = height;
        if (wmf_play(api, 0, &bbox) != wmf_E_None)
            return false;
        wmf_api_destroy(api); // writes the PNG
        session.api = nullptr;
        CxImage out;
        if (png.empty() || !PngCodec().decode(png.data(), png.size(), out) ||
            out.GetWidth() != width || out.GetHeight() != height)
            return false;
        image.Transfer(out);
        image.SetNumFrames(1);
        image.SetXDPI(int32_t(kDpi));
        image.SetYDPI(int32_t(kDpi));
        return true;
    }
};

} // namespace

const ImageCodec& ModuleWmfCodec()
{
    static const WmfFormat codec;
    return codec;
}

// MNG and JNG through libmng: the first frame, rendered onto an RGBA canvas.
#include <algorithm>
#include <cstdio> // before libmng.h, whose jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <libmng.h>
#include <unordered_set>
#include <vector>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/module/module_formats.h"
#include "engine/kit/codecs/module_codecs.h"

namespace {

struct Session {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> canvas;  // RGBA rows
    std::vector<uint8_t> scratch; // where lines go once the budget is spent
    bool refreshed = false;
    bool stopped = false; // we ended the display on purpose
    int ends = 0;         // times the end of the stream was reached
    // Lines handed out; an animation that loops without delays never asks for
    // a timer, so the drawing is stopped (at its next refresh) after this many.
    uint64_t linesLeft = 0;
};

Session& Of(mng_handle h)
{
    return *static_cast<Session*>(mng_get_userdata(h));
}

// The blocks of the decode running on this thread: libmng loses some of its
// own on error paths, so whatever is left after its cleanup is freed here.
thread_local std::unordered_set<void*>* t_blocks = nullptr;

// libmng expects zeroed memory from its allocator.
mng_ptr MNG_DECL Allocate(mng_size_t bytes)
{
    void* p = std::calloc(1, bytes);
    if (p && t_blocks) {
        try {
            t_blocks->insert(p);
        } catch (...) {
            std::free(p);
            return MNG_NULL;
        }
    }
    return p;
}

void MNG_DECL Free(mng_ptr p, mng_size_t)
{
    if (t_blocks)
        t_blocks->erase(p);
    std::free(p);
}

struct BlockScope {
    std::unordered_set<void*> blocks;
    BlockScope() { t_blocks = &blocks; }
    ~BlockScope()
    {
        t_blocks = nullptr;
        for (void* p : blocks)
            std::free(p);
    }
};

mng_bool MNG_DECL OpenStream(mng_handle)
{
    return MNG_TRUE;
}
mng_bool MNG_DECL CloseStream(mng_handle)
{
    return MNG_TRUE;
}

mng_bool MNG_DECL ReadData(mng_handle h, mng_ptr buffer, mng_uint32 length, mng_uint32p read)
{
    Session& s = Of(h);
    const size_t n = std::min<size_t>(length, s.size - s.pos);
    std::memcpy(buffer, s.data + s.pos, n);
    s.pos += n;
    *read = mng_uint32(n);
    return MNG_TRUE;
}

mng_bool MNG_DECL ProcessHeader(mng_handle h, mng_uint32 width, mng_uint32 height)
{
    Session& s = Of(h);
    if (width == 0 || height == 0 || width > CxImage::kMaxSide || height > CxImage::kMaxSide ||
        uint64_t(width) * height > CxImage::kMaxPixels || !s.canvas.empty())
        return MNG_FALSE;
    s.width = width;
    s.height = height;
    s.canvas.assign(size_t(width) * height * 4, 0);
    s.scratch.assign(size_t(width) * 4, 0);
    s.linesLeft = uint64_t(height) * 64;
    return MNG_TRUE;
}

mng_ptr MNG_DECL CanvasLine(mng_handle h, mng_uint32 line)
{
    // The library writes to what it gets without checking: never hand out null.
    Session& s = Of(h);
    if (line >= s.height || s.linesLeft == 0) {
        s.linesLeft = 0;
        return s.scratch.data();
    }
    --s.linesLeft;
    return s.canvas.data() + size_t(line) * s.width * 4;
}

// A refresh after the budget is spent ends the display with an error.
mng_bool MNG_DECL Refresh(mng_handle h, mng_uint32, mng_uint32, mng_uint32, mng_uint32)
{
    Session& s = Of(h);
    if (s.linesLeft == 0) {
        s.stopped = true;
        return MNG_FALSE;
    }
    s.refreshed = true;
    return MNG_TRUE;
}

// The end of the stream: a repetition of the whole animation (TERM), which
// may draw nothing, is never needed for the first frame.
mng_bool MNG_DECL StreamEnd(mng_handle h, mng_uint32, mng_uint32)
{
    Session& s = Of(h);
    if (s.ends++ == 0)
        return MNG_TRUE;
    s.stopped = true;
    return MNG_FALSE;
}

mng_uint32 MNG_DECL TickCount(mng_handle)
{
    return 0;
}

// The first frame is complete when the library asks to wait for the next.
mng_bool MNG_DECL SetTimer(mng_handle, mng_uint32)
{
    return MNG_TRUE;
}

mng_bool MNG_DECL Error(mng_handle, mng_int32, mng_int8, mng_chunkid, mng_uint32, mng_int32,
                        mng_int32, mng_pchar)
{
    return MNG_FALSE;
}

// libmng replays a loop without an image in it for as long as the loop says,
// calling back nothing that could stop it. Such files are refused up front:
// each LOOP ... ENDL span, and the file as a whole, must hold an image.
bool EveryLoopDrawsSomething(const uint8_t* data, size_t size)
{
    std::vector<bool> drawn; // one entry a loop still open
    bool any = false;
    for (size_t pos = 8; pos + 8 <= size;) {
        const uint32_t length = Be32(data + pos);
        const uint8_t* type = data + pos + 4;
        const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
        if (is("IHDR") || is("JHDR") || is("BASI") || is("DHDR") || is("PAST") || is("SHOW")) {
            any = true;
            std::fill(drawn.begin(), drawn.end(), true);
        } else if (is("LOOP")) {
            drawn.push_back(false);
        } else if (is("ENDL")) {
            if (!drawn.empty()) {
                if (!drawn.back())
                    return false;
                drawn.pop_back();
            }
        } else if (is("MEND")) {
            break;
        }
        if (length > size - pos - 8 || size - pos - 8 - length < 4)
            break;
        pos += size_t(length) + 12;
    }
    return any;
}

class MngFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_MNG; }

    bool probe(const uint8_t* data, size_t size) const override { return ProbeMng(data, size); }

    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        if (!probe(data, size) || !EveryLoopDrawsSomething(data, size))
            return false;
        // libmng makes every image object a chunk declares, whatever the
        // canvas: they are held to the kit's limits as the canvas is.
        if (PeekMngFileBytes(MemoryReader(data, size), size) == uint64_t(0))
            return false;
        BlockScope scope;
        Session s;
        s.data = data;
        s.size = size;
        mng_handle h = mng_initialize(&s, Allocate, Free, MNG_NULL);
        if (h == MNG_NULL)
            return false;
        mng_retcode rc = MNG_NOERROR;
        if (mng_setcb_errorproc(h, Error) || mng_setcb_openstream(h, OpenStream) ||
            mng_setcb_closestream(h, CloseStream) || mng_setcb_readdata(h, ReadData) ||
            mng_setcb_processheader(h, ProcessHeader) || mng_setcb_getcanvasline(h, CanvasLine) ||
            mng_setcb_refresh(h, Refresh) || mng_setcb_gettickcount(h, TickCount) ||
            mng_setcb_settimer(h, SetTimer) || mng_setcb_processmend(h, StreamEnd) ||
            mng_set_canvasstyle(h, MNG_CANVAS_RGBA8))
            rc = MNG_APPMISCERROR;
        if (rc == MNG_NOERROR)
            rc = mng_readdisplay(h);
        mng_cleanup(&h);
        // Ended by us after a frame was shown: that frame is the result.
        const bool shown =
            rc == MNG_NOERROR || rc == MNG_NEEDTIMERWAIT || (s.stopped && s.refreshed);
        if (!shown || s.canvas.empty())
            return false;

        CxImage out;
        if (!out.Create(s.width, s.height, 24, CXIMAGE_FORMAT_MNG))
            return false;
        bool translucent = false;
        for (size_t i = 3; i < s.canvas.size() && !translucent; i += 4)
            translucent = s.canvas[i] != 255;
        if (translucent && !out.AlphaCreate())
            return false;
        for (uint32_t y = 0; y < s.height; ++y) {
            const uint8_t* src = s.canvas.data() + size_t(y) * s.width * 4;
            uint8_t* dst = out.ScanLine(y);
            for (uint32_t x = 0; x < s.width; ++x, src += 4) {
                dst[x * 3] = src[2];
                dst[x * 3 + 1] = src[1];
                dst[x * 3 + 2] = src[0];
            }
            if (translucent) {
                uint8_t* alpha = out.AlphaLine(y);
                src = s.canvas.data() + size_t(y) * s.width * 4;
                for (uint32_t x = 0; x < s.width; ++x)
                    alpha[x] = src[x * 4 + 3];
            }
        }
        image.Transfer(out);
        image.SetNumFrames(1);
        return true;
    }
};

} // namespace

const ImageCodec& ModuleMngCodec()
{
    static const MngFormat codec;
    return codec;
}

/*
 * Holds the CxImage model: the pixel and alpha buffers, the palette, per-pixel access and the
 * settings that travel with an image. Every buffer comes from Allocate, which charges its rounded
 * size to the thread's frame allowance; ImageBufferFree gives that same size back when the buffer
 * is freed. Copy builds all new buffers before it touches the destination, so a failed copy
 * changes nothing, and the copy constructor and assignment then empty the target. Moves and
 * Transfer hand buffers over without allocating.
 */
#include "engine/kit/ximage.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <utility>

#include "engine/kit/frame_allowance.h"

void ImageBufferFree::operator()(uint8_t* p) const noexcept
{
    std::free(p);
    // charges is null when ReserveFrameBytes handed none out, and then nothing is given back.
    if (charges)
        ReturnFrameBytes(*charges, bytes);
}

// Uninitialised on purpose: decoders and operations write every byte, and
// clearing a 36 MB frame first would cost as much as a copy.
// Frames of 4 MiB and more ask for 2 MiB pages where the system offers them:
// faulting in a 36 MB frame 4 KiB at a time costs as much as decoding it.
CxImage::Buffer CxImage::Allocate(size_t bytes)
{
    constexpr size_t kHugePage = size_t(2) << 20;
    const bool huge = bytes >= 2 * kHugePage;
    const size_t alignment = huge ? kHugePage : 64;
    // aligned_alloc needs a size that is a multiple of the alignment. For example, 5,000,000 bytes
    // is huge, so it rounds up to 6,291,456 (three 2 MiB pages). A request of 0 bytes still gets
    // one alignment unit.
    const size_t rounded = bytes ? (bytes + alignment - 1) / alignment * alignment : alignment;
    std::shared_ptr<FrameCharges> charges;
    if (!ReserveFrameBytes(rounded, &charges))
        return Buffer();
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded));
    if (!p) {
        // The reservation was made for `rounded`, so that amount is returned before the refusal is
        // counted.
        if (charges)
            ReturnFrameBytes(*charges, rounded);
        CountFrameRefusal();
        return Buffer();
    }
    if (huge)
        madvise(p, rounded, MADV_HUGEPAGE);
    // The deleter carries the rounded size, the amount reserved, so the frame allowance balances
    // when the buffer goes.
    return Buffer(p, ImageBufferFree{std::move(charges), rounded});
}

CxImage::Buffer CxImage::Duplicate(const Buffer& buffer, size_t bytes)
{
    if (!buffer)
        return Buffer();
    // The caller passes the source's own length (stride × height for pixels, width × height for
    // alpha); memcpy reads exactly that many bytes.
    Buffer copy = Allocate(bytes);
    if (copy)
        std::memcpy(copy.get(), buffer.get(), bytes);
    return copy;
}

CxImage::CxImage(uint32_t imagetype) : m_type(imagetype) {}

// A copy that runs out of memory is left empty, never holding older pixels:
// every later step refuses an empty image, so the failure is told there.
CxImage::CxImage(const CxImage& src)
{
    if (!Copy(src))
        Destroy();
}

CxImage& CxImage::operator=(const CxImage& src)
{
    if (this != &src && !Copy(src))
        Destroy();
    return *this;
}

CxImage::CxImage(CxImage&& src) noexcept
{
    *this = std::move(src);
}

CxImage& CxImage::operator=(CxImage&& src) noexcept
{
    if (this == &src)
        return *this;
    m_pixels = std::move(src.m_pixels);
    m_alpha = std::move(src.m_alpha);
    std::memcpy(m_palette, src.m_palette, sizeof m_palette);
    m_width = src.m_width;
    m_height = src.m_height;
    m_bpp = src.m_bpp;
    m_stride = src.m_stride;
    CopySettings(src);
    // src keeps its settings but loses its pixels, alpha and size, as Destroy leaves them.
    src.Destroy();
    return *this;
}

CxImage::~CxImage() = default;

void CxImage::CopySettings(const CxImage& src)
{
    // Holds everything except the buffers, palette and geometry. Copy and the move assignment call
    // it after setting those; Transfer does not call it.
    m_type = src.m_type;
    m_transIndex = src.m_transIndex;
    m_transColor = src.m_transColor;
    m_xdpi = src.m_xdpi;
    m_ydpi = src.m_ydpi;
    m_numFrames = src.m_numFrames;
    m_frame = src.m_frame;
    std::memcpy(m_codecOptions, src.m_codecOptions, sizeof m_codecOptions);
    m_jpegQuality = src.m_jpegQuality;
    m_exifOrientation = src.m_exifOrientation;
    m_decodeMinWidth = src.m_decodeMinWidth;
    m_decodeMinHeight = src.m_decodeMinHeight;
    m_decodeScaleNum = src.m_decodeScaleNum;
    m_decodeScaleDenom = src.m_decodeScaleDenom;
}

bool CxImage::Create(uint32_t width, uint32_t height, uint32_t bpp, uint32_t imagetype)
{
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)
        return false;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        uint64_t(width) * height > kMaxPixels)
        return false;
    // Rows are packed with no padding. For example, width 10 gives 5 bytes per row at 4 bpp and 2
    // bytes at 1 bpp. The 64-bit products keep the limit checks from wrapping.
    const uint32_t stride = uint32_t((uint64_t(width) * bpp + 7) / 8);
    Buffer pixels = Allocate(size_t(stride) * height);
    if (!pixels)
        return false;
    // Allocate leaves memory uninitialised, so a new image is cleared here to index 0, or black at
    // 24 bpp.
    std::memset(pixels.get(), 0, size_t(stride) * height);
    m_pixels = std::move(pixels);
    m_alpha.reset();
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_stride = stride;
    m_type = imagetype;
    m_transIndex = -1;
    m_transColor = {};
    std::memset(m_palette, 0, sizeof m_palette);
    if (bpp <= 8)
        SetGrayPalette();
    return true;
}

void CxImage::Destroy()
{
    m_pixels.reset();
    m_alpha.reset();
    m_width = m_height = m_bpp = m_stride = 0;
}

bool CxImage::Copy(const CxImage& src, bool copypixels, bool /*copyselection*/, bool copyalpha)
{
    if (this == &src)
        return true;
    const size_t bytes = size_t(src.m_stride) * src.m_height;
    Buffer pixels;
    // A source with no pixels gives an empty copy, which is not a failure.
    if (src.m_pixels) {
        pixels = copypixels ? Duplicate(src.m_pixels, bytes) : Allocate(bytes);
        if (!pixels)
            return false;
        if (!copypixels)
            std::memset(pixels.get(), 0, bytes);
    }
    Buffer alpha;
    if (copyalpha && src.m_alpha) {
        alpha = Duplicate(src.m_alpha, size_t(src.m_width) * src.m_height);
        if (!alpha)
            return false;
    }
    // Nothing is committed until both allocations have succeeded, so a false return leaves this
    // image as it was.
    m_pixels = std::move(pixels);
    m_alpha = std::move(alpha);
    std::memcpy(m_palette, src.m_palette, sizeof m_palette);
    m_width = src.m_width;
    m_height = src.m_height;
    m_bpp = src.m_bpp;
    m_stride = src.m_stride;
    CopySettings(src);
    return true;
}

void CxImage::Transfer(CxImage& from)
{
    std::swap(m_pixels, from.m_pixels);
    std::swap(m_alpha, from.m_alpha);
    // The transparency is swapped as well. `from` ends up destroyed, which frees the buffers this
    // image held before.
    std::swap(m_palette, from.m_palette);
    std::swap(m_width, from.m_width);
    std::swap(m_height, from.m_height);
    std::swap(m_bpp, from.m_bpp);
    std::swap(m_stride, from.m_stride);
    std::swap(m_transIndex, from.m_transIndex);
    std::swap(m_transColor, from.m_transColor);
    from.Destroy();
}

void CxImage::SetPalette(const RGBQUAD* colors, uint32_t count)
{
    // Palette entries past `count` keep their old values.
    const uint32_t n = count < 256 ? count : 256;
    std::memcpy(m_palette, colors, n * sizeof(RGBQUAD));
}

void CxImage::SetGrayPalette()
{
    const uint32_t n = GetNumColors();
    for (uint32_t i = 0; i < n; ++i) {
        // For example, n = 16 gives i × 17 (0, 17, … 255), and n = 2 gives 0 and 255. At 24 bpp n
        // is 0, so the loop never runs and n − 1 is never used.
        const uint8_t v = uint8_t(i * 255 / (n - 1));
        m_palette[i] = {v, v, v, 0};
    }
}

bool CxImage::IsGrayScale() const
{
    const uint32_t n = GetNumColors();
    if (n == 0)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = uint8_t(i * 255 / (n - 1));
        const RGBQUAD& c = m_palette[i];
        if (c.rgbBlue != v || c.rgbGreen != v || c.rgbRed != v)
            return false;
    }
    return true;
}

uint8_t CxImage::PixelIndexTop(uint32_t x, uint32_t y) const
{
    const uint8_t* row = ScanLine(y);
    switch (m_bpp) {
    case 8:
        return row[x];
    case 4:
        // At 4 bpp an even x is in the high nibble. For example, x = 5 is the low nibble of byte
        // 2.
        return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    case 1:
        // At 1 bpp the most significant bit comes first. For example, x = 10 is bit 5 of byte 1.
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    default:
        return 0;
    }
}

void CxImage::SetPixelIndexTop(uint32_t x, uint32_t y, uint8_t index)
{
    uint8_t* row = ScanLine(y);
    switch (m_bpp) {
    case 8:
        row[x] = index;
        break;
    case 4: {
        uint8_t& b = row[x >> 1];
        // The other nibble of the byte is kept. The uint8_t cast drops the high bits of index <<
        // 4.
        b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
        break;
    }
    case 1: {
        const uint8_t mask = uint8_t(0x80 >> (x & 7));
        uint8_t& b = row[x >> 3];
        b = (index & 1) ? uint8_t(b | mask) : uint8_t(b & ~mask);
        break;
    }
    default:
        break;
    }
}

RGBQUAD CxImage::PixelColorTop(uint32_t x, uint32_t y) const
{
    RGBQUAD c;
    if (m_bpp == 24) {
        const uint8_t* p = ScanLine(y) + size_t(x) * 3;
        c = {p[0], p[1], p[2], 0};
    } else {
        c = m_palette[PixelIndexTop(x, y)];
    }
    // Without an alpha plane every pixel reads as opaque.
    c.rgbReserved = m_alpha ? AlphaLine(y)[x] : 255;
    return c;
}

RGBQUAD CxImage::GetTransColor() const
{
    // A palette index counts only when it lies inside the palette; otherwise the stored colour is
    // returned.
    if (m_bpp <= 8 && m_transIndex >= 0 && uint32_t(m_transIndex) < GetNumColors())
        return m_palette[m_transIndex];
    return m_transColor;
}

bool CxImage::AlphaCreate()
{
    if (!m_pixels)
        return false;
    // An existing plane is kept as it is, not reset to opaque.
    if (m_alpha)
        return true;
    const size_t n = size_t(m_width) * m_height;
    m_alpha = Allocate(n);
    if (!m_alpha)
        return false;
    std::memset(m_alpha.get(), 255, n);
    return true;
}

void CxImage::AlphaDelete()
{
    m_alpha.reset();
}

void CxImage::SetCodecOption(uint32_t option, uint32_t imagetype)
{
    if (imagetype == 0)
        imagetype = m_type;
    // Ids at or beyond CMAX_IMAGE_FORMATS are ignored here and read back as 0.
    if (imagetype < CMAX_IMAGE_FORMATS)
        m_codecOptions[imagetype] = option;
}

uint32_t CxImage::GetCodecOption(uint32_t imagetype) const
{
    if (imagetype == 0)
        imagetype = m_type;
    return imagetype < CMAX_IMAGE_FORMATS ? m_codecOptions[imagetype] : 0;
}

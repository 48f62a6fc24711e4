// Quarter turns, flips and mirrors: exact pixel moves on every depth, with
// the alpha plane carried along.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/kit/pixel_util.h"
#include "engine/kit/ximage.h"

namespace {

enum class Turn { Right, Left, Half };

// Moves an N-byte-per-pixel plane (w x h, top-down, unpadded rows of `stride`
// bytes) into dst. Quarter turns walk the source in square tiles so that
// both the rows read and the rows written stay in the cache.
template <size_t N>
void TurnPlane(const uint8_t* src, size_t srcStride, uint32_t w, uint32_t h, uint8_t* dst,
               size_t dstStride, Turn turn)
{
    if (turn == Turn::Half) {
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* s = src + size_t(y) * srcStride;
            uint8_t* d = dst + size_t(h - 1 - y) * dstStride + size_t(w - 1) * N;
            for (uint32_t x = 0; x < w; ++x, s += N, d -= N)
                std::memcpy(d, s, N);
        }
        return;
    }
    constexpr uint32_t kTile = 64;
    for (uint32_t by = 0; by < h; by += kTile) {
        const uint32_t ey = std::min(h, by + kTile);
        for (uint32_t bx = 0; bx < w; bx += kTile) {
            const uint32_t ex = std::min(w, bx + kTile);
            for (uint32_t y = by; y < ey; ++y) {
                const uint8_t* s = src + size_t(y) * srcStride + size_t(bx) * N;
                if (turn == Turn::Right) {
                    // Source (x, y) lands on (h - 1 - y, x).
                    uint8_t* d = dst + size_t(bx) * dstStride + size_t(h - 1 - y) * N;
                    for (uint32_t x = bx; x < ex; ++x, s += N, d += dstStride)
                        std::memcpy(d, s, N);
                } else {
                    // Source (x, y) lands on (y, w - 1 - x).
                    uint8_t* d = dst + size_t(w - 1 - bx) * dstStride + size_t(y) * N;
                    for (uint32_t x = bx; x < ex; ++x, s += N, d -= dstStride)
                        std::memcpy(d, s, N);
                }
            }
        }
    }
}

// The whole image turned: pixels (indices unpacked for 1/4-bit images) and alpha.
bool TurnImage(const CxImage& src, Turn turn, CxImage* out)
{
    const uint32_t w = src.GetWidth(), h = src.GetHeight();
    const bool swap = turn != Turn::Half;
    const uint32_t nw = swap ? h : w, nh = swap ? w : h;
    if (!kit::CreateLike(src, nw, nh, out))
        return false;
    if (src.GetBpp() == 24) {
        TurnPlane<3>(src.ScanLine(0), src.GetEffWidth(), w, h, out->ScanLine(0), out->GetEffWidth(),
                     turn);
    } else if (src.GetBpp() == 8) {
        TurnPlane<1>(src.ScanLine(0), w, w, h, out->ScanLine(0), nw, turn);
    } else {
        std::vector<uint8_t> in(size_t(w) * h), turned(size_t(w) * h);
        kit::UnpackIndices(src, in.data());
        TurnPlane<1>(in.data(), w, w, h, turned.data(), nw, turn);
        kit::PackIndices(*out, turned.data());
    }
    if (src.AlphaIsValid()) {
        if (!out->AlphaCreate())
            return false;
        TurnPlane<1>(src.AlphaLine(0), w, w, h, out->AlphaLine(0), nw, turn);
    }
    return true;
}

void FlipRows(uint8_t* data, size_t stride, uint32_t h)
{
    std::vector<uint8_t> tmp(stride);
    for (uint32_t y = 0; y < h / 2; ++y) {
        uint8_t* a = data + size_t(y) * stride;
        uint8_t* b = data + size_t(h - 1 - y) * stride;
        std::memcpy(tmp.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, tmp.data(), stride);
    }
}

template <size_t N> void MirrorRow(uint8_t* row, uint32_t w)
{
    uint8_t* a = row;
    uint8_t* b = row + size_t(w - 1) * N;
    for (; a < b; a += N, b -= N)
        std::swap_ranges(a, a + N, b);
}

// The turned picture replaces the image's pixels, or goes into `dst` (which
// then takes the image's other attributes) when that is another image.
bool TurnInto(CxImage& image, Turn turn, CxImage* dst)
{
    if (!image.IsValid())
        return false;
    CxImage out;
    if (!TurnImage(image, turn, &out))
        return false;
    if (dst && dst != &image) {
        *dst = image;
        dst->Transfer(out);
        return dst->IsValid();
    }
    image.Transfer(out);
    return true;
}

} // namespace

bool CxImage::RotateRight(CxImage* dst)
{
    return TurnInto(*this, Turn::Right, dst);
}

bool CxImage::RotateLeft(CxImage* dst)
{
    return TurnInto(*this, Turn::Left, dst);
}

bool CxImage::Rotate180(CxImage* dst)
{
    return TurnInto(*this, Turn::Half, dst);
}

// Rows upside down. The selection argument has nothing to act on: the model
// keeps no selection.
bool CxImage::Flip(bool /*flipSelection*/, bool flipAlpha)
{
    if (!IsValid())
        return false;
    FlipRows(m_pixels.get(), m_stride, m_height);
    if (flipAlpha && m_alpha)
        FlipRows(m_alpha.get(), m_width, m_height);
    return true;
}

// Columns left to right.
bool CxImage::Mirror(bool /*mirrorSelection*/, bool mirrorAlpha)
{
    if (!IsValid())
        return false;
    for (uint32_t y = 0; y < m_height; ++y) {
        switch (m_bpp) {
        case 24:
            MirrorRow<3>(ScanLine(y), m_width);
            break;
        case 8:
            MirrorRow<1>(ScanLine(y), m_width);
            break;
        default:
            for (uint32_t x = 0, r = m_width - 1; x < r; ++x, --r) {
                const uint8_t a = PixelIndexTop(x, y);
                SetPixelIndexTop(x, y, PixelIndexTop(r, y));
                SetPixelIndexTop(r, y, a);
            }
            break;
        }
        if (mirrorAlpha && m_alpha)
            MirrorRow<1>(AlphaLine(y), m_width);
    }
    return true;
}

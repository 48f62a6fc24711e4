// Rotation by any angle about the centre, with the interpolation kernels and
// the overflow methods for what falls outside the source.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/kit/kernels.h"
#include "engine/kit/luma.h"
#include "engine/kit/pixel_util.h"
#include "engine/kit/ximage.h"

namespace {

// Output pixel (X, Y) -> source position, both top-down with pixel centres at
// +0.5. Positive angles turn clockwise on screen (rows grow downward).
struct Mapping {
    double c, s;
    double ox, oy; // source position of output pixel (0, 0)

    Mapping(double angle, uint32_t w, uint32_t h, uint32_t nw, uint32_t nh)
    {
        const double rad = angle * std::numbers::pi / 180.0;
        c = std::cos(rad);
        s = std::sin(rad);
        const double x0 = 0.5 - nw / 2.0, y0 = 0.5 - nh / 2.0;
        ox = x0 * c + y0 * s + w / 2.0 - 0.5;
        oy = -x0 * s + y0 * c + h / 2.0 - 0.5;
    }
    double Sx(uint32_t x, uint32_t y) const { return ox + x * c + y * s; }
    double Sy(uint32_t x, uint32_t y) const { return oy - x * s + y * c; }
};

// A source index through the overflow method; -1 means "take the fill".
inline int MapIndex(int i, int n, uint32_t overflow)
{
    if (i >= 0 && i < n)
        return i;
    switch (overflow) {
    case OM_WRAP:
        return ((i % n) + n) % n;
    case OM_REPEAT:
        return i < 0 ? 0 : n - 1;
    case OM_MIRROR: {
        const int period = 2 * n;
        const int m = ((i % period) + period) % period;
        return m < n ? m : period - 1 - m;
    }
    default:
        return -1;
    }
}

struct Planes {
    const uint8_t* src;
    size_t srcStride;
    const uint8_t* srcAlpha; // null: opaque
    uint32_t w, h;
    uint8_t* dst;
    size_t dstStride;
    uint8_t* dstAlpha; // null: the result has no alpha
    uint32_t nw, nh;
};

template <int C>
void RotateNearest(const Planes& p, const Mapping& m, uint32_t overflow, const uint8_t* fill,
                   uint8_t fillAlpha)
{
    for (uint32_t y = 0; y < p.nh; ++y) {
        uint8_t* d = p.dst + size_t(y) * p.dstStride;
        uint8_t* da = p.dstAlpha ? p.dstAlpha + size_t(y) * p.nw : nullptr;
        for (uint32_t x = 0; x < p.nw; ++x, d += C) {
            const int ix = MapIndex(int(std::floor(m.Sx(x, y) + 0.5)), int(p.w), overflow);
            const int iy = MapIndex(int(std::floor(m.Sy(x, y) + 0.5)), int(p.h), overflow);
            if (ix < 0 || iy < 0) {
                std::copy(fill, fill + C, d);
                if (da)
                    da[x] = fillAlpha;
                continue;
            }
            const uint8_t* s = p.src + size_t(iy) * p.srcStride + size_t(ix) * C;
            std::copy(s, s + C, d);
            if (da)
                da[x] = p.srcAlpha ? p.srcAlpha[size_t(iy) * p.w + ix] : 255;
        }
    }
}

// Kernel weights sampled finely once, so the per-pixel work is table lookups.
class KernelTable {
public:
    explicit KernelTable(const ResampleKernel& k) : m_support(k.support)
    {
        const size_t n = size_t(std::ceil(k.support * kSteps)) + 2;
        m_table.resize(n);
        for (size_t i = 0; i < n; ++i)
            m_table[i] = k.weight(double(i) / kSteps);
    }
    double Support() const { return m_support; }
    double At(double d) const
    {
        d = std::fabs(d);
        return d >= m_support ? 0.0 : m_table[size_t(d * kSteps + 0.5)];
    }

private:
    static constexpr double kSteps = 1024.0;
    double m_support;
    std::vector<double> m_table;
};

constexpr int kMaxTaps = 16;

// Taps of one axis around position p: indices (mapped, -1 = fill) and weights.
inline int Taps(const KernelTable& k, double p, int n, uint32_t overflow, int* idx, double* wt,
                double* sum)
{
    if (k.Support() <= 0.5) {
        // Box: the one pixel whose span (-1/2, 1/2] about its centre holds p.
        // The symmetric table would find none at an exact half position. The
        // position is snapped to a fine grid first, so that rounding noise in
        // the sines does not break such ties one way here and the other there.
        const double snapped = std::nearbyint(p * 1048576.0) / 1048576.0;
        idx[0] = MapIndex(int(std::ceil(snapped - 0.5)), n, overflow);
        wt[0] = 1.0;
        *sum = 1.0;
        return 1;
    }
    const int first = int(std::floor(p - k.Support())) + 1;
    const int last = std::min(int(std::floor(p + k.Support())), first + kMaxTaps - 1);
    int count = 0;
    *sum = 0;
    for (int i = first; i <= last; ++i) {
        const double w = k.At(p - i);
        if (w == 0.0)
            continue;
        idx[count] = MapIndex(i, n, overflow);
        wt[count] = w;
        *sum += w;
        ++count;
    }
    return count;
}

// One output pixel from the kernel's taps around (sx, sy). Colours are mixed
// premultiplied by their alpha when the result has alpha, so a transparent
// fill does not bleed its colour into the edge.
template <int C, bool Alpha>
void SampleKernel(const Planes& p, const KernelTable& k, uint32_t overflow, const uint8_t* fill,
                  uint8_t fillAlpha, double sx, double sy, uint8_t* d, uint8_t* da)
{
    int ix[kMaxTaps], iy[kMaxTaps];
    double wx[kMaxTaps], wy[kMaxTaps];
    double sumX, sumY;
    const int nx = Taps(k, sx, int(p.w), overflow, ix, wx, &sumX);
    const int ny = Taps(k, sy, int(p.h), overflow, iy, wy, &sumY);
    const double total = sumX * sumY;
    if (nx == 0 || ny == 0 || std::fabs(total) < 1e-9) {
        std::copy(fill, fill + C, d);
        if constexpr (Alpha)
            *da = fillAlpha;
        return;
    }
    double acc[C] = {};
    double accA = 0;
    for (int j = 0; j < ny; ++j) {
        const uint8_t* row = iy[j] < 0 ? nullptr : p.src + size_t(iy[j]) * p.srcStride;
        const uint8_t* arow = iy[j] < 0 || !p.srcAlpha ? nullptr : p.srcAlpha + size_t(iy[j]) * p.w;
        for (int i = 0; i < nx; ++i) {
            const double w = wx[i] * wy[j];
            const uint8_t* s = fill;
            double a = fillAlpha;
            if (row && ix[i] >= 0) {
                s = row + size_t(ix[i]) * C;
                a = arow ? arow[ix[i]] : 255.0;
            }
            const double wa = Alpha ? w * a : w;
            for (int c = 0; c < C; ++c)
                acc[c] += wa * s[c];
            accA += wa;
        }
    }
    const double norm = Alpha ? accA : total;
    for (int c = 0; c < C; ++c) {
        const double v = std::fabs(norm) > 1e-9 ? acc[c] / norm : fill[c];
        d[c] = uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
    }
    if constexpr (Alpha)
        *da = uint8_t(std::clamp(accA / total + 0.5, 0.0, 255.0));
}

// Bilinear sampling of the four neighbours, taken directly wherever all four
// lie inside an image without alpha (all but a thin border); the rest goes
// through the general kernel path.
template <int C, bool Alpha>
void RotateKernel(const Planes& p, const Mapping& m, const KernelTable& k, bool bilinear,
                  uint32_t overflow, const uint8_t* fill, uint8_t fillAlpha)
{
    for (uint32_t y = 0; y < p.nh; ++y) {
        uint8_t* d = p.dst + size_t(y) * p.dstStride;
        uint8_t* da = Alpha ? p.dstAlpha + size_t(y) * p.nw : nullptr;
        for (uint32_t x = 0; x < p.nw; ++x, d += C) {
            const double sx = m.Sx(x, y), sy = m.Sy(x, y);
            if constexpr (!Alpha) {
                if (bilinear) {
                    const double fx0 = std::floor(sx), fy0 = std::floor(sy);
                    if (fx0 >= 0 && fy0 >= 0 && fx0 + 1 < p.w && fy0 + 1 < p.h) {
                        const double fx = sx - fx0, fy = sy - fy0;
                        const uint8_t* s00 = p.src + size_t(fy0) * p.srcStride + size_t(fx0) * C;
                        const uint8_t* s10 = s00 + p.srcStride;
                        for (int c = 0; c < C; ++c) {
                            const double top = s00[c] + (s00[c + C] - s00[c]) * fx;
                            const double bottom = s10[c] + (s10[c + C] - s10[c]) * fx;
                            d[c] = uint8_t(top + (bottom - top) * fy + 0.5);
                        }
                        continue;
                    }
                }
            }
            // Far outside, a fill method gives the fill alone (the corners
            // are about half of a turned picture's area).
            if (overflow <= OM_TRANSPARENT &&
                (sx <= -k.Support() || sy <= -k.Support() || sx > p.w - 1 + k.Support() ||
                 sy > p.h - 1 + k.Support())) {
                std::copy(fill, fill + C, d);
                if constexpr (Alpha)
                    da[x] = fillAlpha;
                continue;
            }
            SampleKernel<C, Alpha>(p, k, overflow, fill, fillAlpha, sx, sy, d,
                                   Alpha ? da + x : nullptr);
        }
    }
}

template <int C>
void RotateKernel(const Planes& p, const Mapping& m, const ResampleKernel& kernel,
                  uint32_t interpolation, uint32_t overflow, const uint8_t* fill, uint8_t fillAlpha)
{
    const KernelTable table(kernel);
    const bool bilinear = interpolation == IM_BILINEAR;
    if (p.dstAlpha)
        RotateKernel<C, true>(p, m, table, bilinear, overflow, fill, fillAlpha);
    else
        RotateKernel<C, false>(p, m, table, bilinear, overflow, fill, fillAlpha);
}

} // namespace

// Turns the image by the angle (degrees, clockwise) about its centre. The
// result holds the whole turned picture, or keeps the size with keepOriginalSize.
// Uncovered pixels follow the overflow method: colour = the replacement colour
// (white when none); background = the image's transparent colour when it has
// one, else the replacement colour; transparent = alpha 0 (an alpha plane is
// made); wrap, repeat and mirror continue the picture. With an alpha plane the
// fill takes the replacement colour's alpha. Interpolation other than nearest
// neighbour raises palette images to 24 bits (grey images stay 8-bit grey)
// and moves a transparent colour into the alpha plane.
// Unknown codes fall back to nearest neighbour and background.
bool CxImage::Rotate2(float angle, CxImage* dst, uint32_t interpolation, uint32_t overflow,
                      const RGBQUAD* replColor, bool optimizeRightAngles, bool keepOriginalSize)
{
    if (!IsValid() || !std::isfinite(angle))
        return false;
    if (dst && dst != this) {
        *dst = *this;
        return dst->Rotate2(angle, nullptr, interpolation, overflow, replColor, optimizeRightAngles,
                            keepOriginalSize);
    }
    double a = std::fmod(double(angle), 360.0);
    if (a < 0)
        a += 360.0;
    if (a == 0.0)
        return true;
    // Quarter turns are exact; with keep size only where they keep the size.
    if (optimizeRightAngles && a == 180.0)
        return Rotate180();
    if (optimizeRightAngles && (!keepOriginalSize || m_width == m_height)) {
        if (a == 90.0)
            return RotateRight();
        if (a == 270.0)
            return RotateLeft();
    }
    if (overflow < OM_COLOR || overflow > OM_MIRROR)
        overflow = OM_BACKGROUND;
    const ResampleKernel* kernel = KernelFor(interpolation);
    const bool nearest = !kernel || interpolation == IM_NEAREST_NEIGHBOUR;

    // The fill colour and alpha, taken before a transparent colour moves
    // into the alpha plane.
    RGBQUAD fill = replColor ? *replColor : RGBQUAD{255, 255, 255, 255};
    bool fillIsTransIndex = false;
    if (overflow == OM_BACKGROUND && m_transIndex >= 0) {
        fill = GetTransColor();
        fill.rgbReserved = 0;
        fillIsTransIndex = m_bpp <= 8;
    }

    // Interpolated pixels are mixed colours, which could land on a colour
    // key: a transparent colour is interpolated as alpha instead.
    const bool grey8 = m_bpp == 8 && IsGrayScale() && m_transIndex < 0;
    if (!nearest && m_bpp <= 8 && !grey8 && !IncreaseBpp(24))
        return false;
    if (!nearest && !kit::KeyToAlpha(*this))
        return false;
    if (overflow == OM_TRANSPARENT) {
        fill.rgbReserved = 0;
        fillIsTransIndex = m_bpp <= 8 && m_transIndex >= 0;
    }

    // The result's size: the bounding box of the turned picture.
    const double rad = a * std::numbers::pi / 180.0;
    const double ac = std::fabs(std::cos(rad)), as = std::fabs(std::sin(rad));
    uint32_t nw = m_width, nh = m_height;
    if (!keepOriginalSize) {
        nw = uint32_t(std::max(1.0, std::ceil(m_width * ac + m_height * as - 1e-6)));
        nh = uint32_t(std::max(1.0, std::ceil(m_width * as + m_height * ac - 1e-6)));
    }
    CxImage out;
    if (!kit::CreateLike(*this, nw, nh, &out))
        return false;
    const bool alpha = m_alpha || overflow == OM_TRANSPARENT;
    if (alpha && !out.AlphaCreate())
        return false;

    const Mapping map(a, m_width, m_height, nw, nh);
    Planes planes{ScanLine(0),
                  m_stride,
                  m_alpha.get(),
                  m_width,
                  m_height,
                  out.ScanLine(0),
                  out.GetEffWidth(),
                  alpha ? out.AlphaLine(0) : nullptr,
                  nw,
                  nh};
    if (m_bpp == 24) {
        const uint8_t px[3] = {fill.rgbBlue, fill.rgbGreen, fill.rgbRed};
        if (nearest)
            RotateNearest<3>(planes, map, overflow, px, fill.rgbReserved);
        else
            RotateKernel<3>(planes, map, *kernel, interpolation, overflow, px, fill.rgbReserved);
    } else if (!nearest) {
        // Grey ramp: the index is the level.
        const uint8_t px[1] = {Luma(fill)};
        RotateKernel<1>(planes, map, *kernel, interpolation, overflow, px, fill.rgbReserved);
    } else {
        // Palette indices, unpacked to a byte each.
        const uint8_t index =
            fillIsTransIndex
                ? uint8_t(m_transIndex)
                : kit::PaletteMatcher(*this).Match(fill.rgbRed, fill.rgbGreen, fill.rgbBlue);
        std::vector<uint8_t> in(size_t(m_width) * m_height), result(size_t(nw) * nh);
        kit::UnpackIndices(*this, in.data());
        planes.src = in.data();
        planes.srcStride = m_width;
        planes.dst = result.data();
        planes.dstStride = nw;
        RotateNearest<1>(planes, map, overflow, &index, fill.rgbReserved);
        kit::PackIndices(out, result.data());
    }
    Transfer(out);
    return true;
}

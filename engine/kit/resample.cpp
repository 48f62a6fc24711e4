// Resampling: a separable two-pass convolution over 8-bit samples with
// precomputed fixed-point weights, and the fast nearest-neighbour scaling.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/kit/kernels.h"
#include "engine/kit/resample_passes.h"
#include "engine/kit/ximage.h"

namespace {

using kit::resample::Axis;
using kit::resample::Premultiply;

// Where a sample outside 0..n-1 is taken from.
int32_t EdgeIndex(int64_t j, int32_t n, uint32_t edge)
{
    if (j >= 0 && j < n)
        return int32_t(j);
    if (edge == OM_WRAP) {
        const int64_t m = j % n;
        return int32_t(m < 0 ? m + n : m);
    }
    if (edge == OM_MIRROR) {
        // ... 1 0 | 0 1 ... n-1 | n-1 n-2 ...
        const int64_t period = 2 * int64_t(n);
        int64_t m = j % period;
        if (m < 0)
            m += period;
        return int32_t(m < n ? m : period - 1 - m);
    }
    // Repeat the border sample; there is no colour to blend with here, so
    // the colour, background and transparent methods repeat too.
    return j < 0 ? 0 : n - 1;
}

// Weights of every output sample along one axis. The output stands for the
// first `extent` of the inSize source samples (all of them, or a fraction
// less where the last sample is partly padding); each output pixel covers
// scale source pixels, and its centre lies at (i + 0.5) * scale, computed as
// a division by outSize / extent so that exact ties between two source pixels
// fall as in ImageMagick. When reducing, the kernel is stretched by the scale
// so that it averages what it covers.
Axis BuildAxis(uint32_t inSize, double extent, uint32_t outSize, const ResampleKernel& kernel,
               bool widen, uint32_t edge)
{
    const double scale = extent / outSize;
    const double factor = outSize / extent;
    const double stretch = (widen && scale > 1.0) ? scale : 1.0;
    const double support = kernel.support * stretch;
    const int32_t n = int32_t(inSize);

    Axis axis;
    axis.first.resize(outSize);
    axis.count.resize(outSize);
    axis.offset.resize(outSize + 1);
    axis.weights.reserve(size_t(outSize) * size_t(2 * std::ceil(support) + 2));
    std::vector<double> folded;
    std::vector<int16_t> q;
    for (uint32_t i = 0; i < outSize; ++i) {
        const double center = (i + 0.5) / factor;
        const int64_t jlo = int64_t(std::ceil(center - support - 0.5));
        const int64_t jhi = std::max(jlo, int64_t(std::floor(center + support - 0.5)));

        // Fold taps outside the image onto the samples the edge method names.
        int32_t lo = n, hi = -1;
        for (int64_t j = jlo; j <= jhi; ++j) {
            const int32_t e = EdgeIndex(j, n, edge);
            lo = std::min(lo, e);
            hi = std::max(hi, e);
        }
        folded.assign(size_t(hi - lo + 1), 0.0);
        double sum = 0;
        for (int64_t j = jlo; j <= jhi; ++j) {
            const double w = kernel.weight((double(j) + 0.5 - center) / stretch);
            folded[size_t(EdgeIndex(j, n, edge) - lo)] += w;
            sum += w;
        }
        if (!(std::fabs(sum) > 1e-9)) {
            // A kernel that vanishes here: take the nearest sample.
            lo = hi = EdgeIndex(int64_t(std::floor(center)), n, edge);
            folded.assign(1, 1.0);
            sum = 1.0;
        }

        // Round the running sum, not each weight, so that the integer weights
        // add up to exactly one and no weight is off by more than one unit.
        q.resize(folded.size());
        double cumulative = 0;
        int32_t previous = 0;
        for (size_t k = 0; k < folded.size(); ++k) {
            cumulative += folded[k] / sum * kit::resample::kOne;
            const int32_t rounded = int32_t(std::lround(cumulative));
            q[k] = int16_t(std::clamp(rounded - previous, -32768, 32767));
            previous = rounded;
        }
        size_t b = 0, e = q.size();
        while (e - b > 1 && q[b] == 0)
            ++b;
        while (e - b > 1 && q[e - 1] == 0)
            --e;
        axis.first[i] = lo + int32_t(b);
        axis.count[i] = int32_t(e - b);
        axis.offset[i] = int32_t(axis.weights.size());
        axis.weights.insert(axis.weights.end(), q.begin() + b, q.begin() + e);
    }
    axis.offset[outSize] = int32_t(axis.weights.size());
    return axis;
}

// Source rows for the passes: straight from a buffer, or (24-bit colour
// with alpha) premultiplied by alpha on first use into a small ring of rows.
// The passes read rows in a window that only slides forward, so each row is
// premultiplied once and no premultiplied copy of the whole image is made.
class RowReader {
public:
    RowReader(const uint8_t* base, size_t stride) : m_base(base), m_stride(stride) {}

    void Premultiplied(const uint8_t* alpha, uint32_t width, const Axis* vy)
    {
        int32_t ring = 1;
        for (size_t j = 0; vy && j < vy->count.size(); ++j)
            ring = std::max(ring, vy->count[j]);
        m_alpha = alpha;
        m_width = width;
        m_cache = kit::resample::Plane(size_t(width) * 3, uint32_t(ring));
        m_tags.assign(size_t(ring), -1);
    }

    const uint8_t* Row(int32_t y)
    {
        const uint8_t* row = m_base + size_t(y) * m_stride;
        if (!m_alpha)
            return row;
        const size_t slot = size_t(y) % m_tags.size();
        uint8_t* cached = m_cache.Row(uint32_t(slot));
        if (m_tags[slot] != y) {
            kit::resample::PremultiplyBgr(row, m_alpha + size_t(y) * m_width, m_width, cached);
            m_tags[slot] = y;
        }
        return cached;
    }

private:
    const uint8_t* m_base;
    size_t m_stride;
    const uint8_t* m_alpha = nullptr;
    uint32_t m_width = 0;
    kit::resample::Plane m_cache;
    std::vector<int32_t> m_tags;
};

void GatherRows(const Axis& vy, uint32_t j, RowReader& src, std::vector<const uint8_t*>& rows)
{
    rows.resize(size_t(vy.count[j]));
    for (int32_t k = 0; k < vy.count[j]; ++k)
        rows[size_t(k)] = src.Row(vy.first[j] + k);
}

// One plane of channels interleaved samples per pixel through both passes.
// Reads src (inW x inH), writes dst (rows of dstStride). Either axis may be
// null: that side keeps its size.
void ResamplePlane(RowReader& src, uint32_t inW, uint32_t inH, int channels, uint8_t* dst,
                   size_t dstStride, uint32_t outW, uint32_t outH, const Axis* hx, const Axis* vy)
{
    using namespace kit::resample;
    const size_t inRow = size_t(inW) * channels;
    const size_t outRow = size_t(outW) * channels;
    std::vector<const uint8_t*> rows;

    if (!hx) {
        for (uint32_t j = 0; j < outH; ++j) {
            GatherRows(*vy, j, src, rows);
            ConvolveRows(rows.data(), vy->weights.data() + vy->offset[j], vy->count[j],
                         dst + j * dstStride, outRow);
        }
        return;
    }
    if (!vy) {
        RowBuffer last(inRow);
        for (uint32_t j = 0; j < outH; ++j) {
            const uint8_t* row = src.Row(int32_t(j));
            // The last row of a buffer is read through a padded copy: the
            // horizontal pass may read a few bytes past a row's end.
            if (j + 1 == inH)
                row = last.Fill(row);
            ConvolveRow(row, *hx, channels, dst + j * dstStride, outW);
        }
        return;
    }

    // The vertical pass works on whole rows and vectorises well; the
    // horizontal one costs more per tap. Run first the one that leaves less
    // work for the second.
    const double hTaps = double(hx->weights.size()) / outW;
    const double vTaps = double(vy->weights.size()) / outH;
    const double costVFirst = double(outH) * inRow * vTaps * 0.5 + double(outH) * outW * hTaps * 4;
    const double costHFirst = double(inH) * outW * hTaps * 4 + double(outH) * outRow * vTaps * 0.5;

    if (costVFirst <= costHFirst) {
        // Each vertically filtered row goes straight through the horizontal
        // pass while it is still in the cache; no whole intermediate plane.
        Plane mid(inRow, 1);
        for (uint32_t j = 0; j < outH; ++j) {
            GatherRows(*vy, j, src, rows);
            ConvolveRows(rows.data(), vy->weights.data() + vy->offset[j], vy->count[j], mid.Row(0),
                         inRow);
            ConvolveRow(mid.Row(0), *hx, channels, dst + j * dstStride, outW);
        }
        return;
    }

    // Only the source rows that some output row reads go through the first pass.
    int32_t lowRow = vy->first[0], endRow = 0;
    for (uint32_t j = 0; j < outH; ++j) {
        lowRow = std::min(lowRow, vy->first[j]);
        endRow = std::max(endRow, vy->first[j] + vy->count[j]);
    }
    Plane mid(outRow, uint32_t(endRow - lowRow));
    RowBuffer last(inRow);
    for (int32_t y = lowRow; y < endRow; ++y) {
        const uint8_t* row = src.Row(y);
        if (uint32_t(y) + 1 == inH)
            row = last.Fill(row);
        ConvolveRow(row, *hx, channels, mid.Row(uint32_t(y - lowRow)), outW);
    }
    for (uint32_t j = 0; j < outH; ++j) {
        rows.resize(size_t(vy->count[j]));
        for (int32_t k = 0; k < vy->count[j]; ++k)
            rows[size_t(k)] = mid.Row(uint32_t(vy->first[j] + k - lowRow));
        ConvolveRows(rows.data(), vy->weights.data() + vy->offset[j], vy->count[j],
                     dst + j * dstStride, outRow);
    }
}

// Source pixel of output pixel i when sampling points: the pixel under its
// centre, the output standing for the first `extent` source pixels.
std::vector<uint32_t> NearestMap(uint32_t inSize, double extent, uint32_t outSize)
{
    std::vector<uint32_t> map(outSize);
    const double scale = extent / outSize;
    for (uint32_t i = 0; i < outSize; ++i)
        map[i] = std::min(inSize - 1, uint32_t((i + 0.5) * scale));
    return map;
}

// Divides the filtered colour by the filtered alpha. Where nothing opaque
// reached a pixel (alpha 0) it keeps the colour under it in the source, as
// point sampling would: a writer that drops alpha then shows the hidden
// background as before, not black.
void Unpremultiply(const CxImage& src, double srcWidth, double srcHeight, CxImage& out,
                   int channels)
{
    uint32_t reciprocal[256] = {};
    for (uint32_t a = 1; a < 256; ++a)
        reciprocal[a] = (255u * 65536u + a / 2) / a;
    const std::vector<uint32_t> mx = NearestMap(src.GetWidth(), srcWidth, out.GetWidth());
    const std::vector<uint32_t> my = NearestMap(src.GetHeight(), srcHeight, out.GetHeight());
    for (uint32_t y = 0; y < out.GetHeight(); ++y) {
        const uint8_t* a = out.AlphaLine(y);
        uint8_t* d = out.ScanLine(y);
        for (uint32_t x = 0; x < out.GetWidth(); ++x, d += channels) {
            if (a[x] == 255)
                continue;
            if (a[x] == 0) {
                const RGBQUAD c = src.PixelColorTop(mx[x], my[y]);
                d[0] = c.rgbBlue;
                if (channels == 3) {
                    d[1] = c.rgbGreen;
                    d[2] = c.rgbRed;
                }
                continue;
            }
            const uint32_t r = reciprocal[a[x]];
            for (int c = 0; c < channels; ++c)
                d[c] = uint8_t(std::min<uint32_t>(255, (d[c] * r + 32768) >> 16));
        }
    }
}

// Hands the new pixels to this image, or to dst with this image's settings
// while this image stays as it is.
bool Deliver(CxImage& self, CxImage& result, CxImage* dst)
{
    if (!dst || dst == &self) {
        self.Transfer(result);
        return true;
    }
    // Move this image into dst and its pixels back again: dst keeps only the
    // settings, this image its pixels, and nothing is copied.
    *dst = std::move(self);
    self.Transfer(*dst);
    dst->Transfer(result);
    return true;
}

} // namespace

bool CxImage::Resample(int32_t newWidth, int32_t newHeight, int mode, CxImage* dst)
{
    if (mode != 1)
        return Resample2(newWidth, newHeight, IM_BILINEAR, OM_REPEAT, dst);
    return Resample2(newWidth, newHeight, IM_NEAREST_NEIGHBOUR, OM_REPEAT, dst);
}

bool CxImage::Resample2(int32_t newWidth, int32_t newHeight, uint32_t interpolation, uint32_t edge,
                        CxImage* dst, bool disableAveraging)
{
    if (!IsValid() || newWidth <= 0 || newHeight <= 0)
        return false;
    return ResampleOver(uint32_t(newWidth), uint32_t(newHeight), m_width, m_height, interpolation,
                        edge, dst, disableAveraging);
}

bool CxImage::ResampleExtent(int32_t newWidth, int32_t newHeight, double srcWidth, double srcHeight,
                             uint32_t interpolation, uint32_t edge)
{
    // The negated tests also refuse NaN.
    if (!IsValid() || newWidth <= 0 || newHeight <= 0 || !(srcWidth > 0) || !(srcHeight > 0) ||
        !(srcWidth <= m_width) || !(srcHeight <= m_height))
        return false;
    return ResampleOver(uint32_t(newWidth), uint32_t(newHeight), srcWidth, srcHeight, interpolation,
                        edge, nullptr, false);
}

bool CxImage::ResampleOver(uint32_t outW, uint32_t outH, double srcWidth, double srcHeight,
                           uint32_t interpolation, uint32_t edge, CxImage* dst,
                           bool disableAveraging)
{
    const bool wholeWidth = srcWidth == m_width, wholeHeight = srcHeight == m_height;
    if (outW == m_width && outH == m_height && wholeWidth && wholeHeight) {
        if (dst && dst != this)
            *dst = *this;
        return true;
    }
    const ResampleKernel* kernel = KernelFor(interpolation);
    if (!kernel)
        kernel = KernelFor(IM_BICUBIC2);

    CxImage out;
    if (interpolation == IM_NEAREST_NEIGHBOUR) {
        // Point sampling keeps the depth and the palette.
        if (!out.Create(outW, outH, m_bpp, m_type))
            return false;
        if (m_bpp <= 8)
            out.SetPalette(m_palette, GetNumColors());
        out.SetTransIndex(m_transIndex);
        out.SetTransColor(m_transColor);
        if (m_alpha && !out.AlphaCreate())
            return false;
        const std::vector<uint32_t> mx = NearestMap(m_width, srcWidth, outW);
        const std::vector<uint32_t> my = NearestMap(m_height, srcHeight, outH);
        for (uint32_t y = 0; y < outH; ++y) {
            const uint8_t* s = ScanLine(my[y]);
            uint8_t* d = out.ScanLine(y);
            if (m_bpp == 24) {
                for (uint32_t x = 0; x < outW; ++x)
                    std::memcpy(d + 3 * x, s + 3 * size_t(mx[x]), 3);
            } else if (m_bpp == 8) {
                for (uint32_t x = 0; x < outW; ++x)
                    d[x] = s[mx[x]];
            } else {
                for (uint32_t x = 0; x < outW; ++x)
                    out.SetPixelIndexTop(x, y, PixelIndexTop(mx[x], my[y]));
            }
            if (m_alpha) {
                const uint8_t* sa = AlphaLine(my[y]);
                uint8_t* da = out.AlphaLine(y);
                for (uint32_t x = 0; x < outW; ++x)
                    da[x] = sa[mx[x]];
            }
        }
        return Deliver(*this, out, dst);
    }

    // Filtering needs samples: grey palettes filter as one channel and stay
    // grey, other palettes become 24-bit colour. A transparent colour is
    // filtered as alpha: an edge pixel gets a partial alpha instead of a key
    // that some opaque pixels may share.
    const bool grey = m_bpp <= 8 && IsGrayScale();
    const int channels = (m_bpp == 24 || !grey) ? 3 : 1;
    const bool keyed =
        m_transIndex >= 0 && (m_bpp == 24 || uint32_t(m_transIndex) < GetNumColors());
    const bool alpha = m_alpha || keyed;
    if (!out.Create(outW, outH, channels == 3 ? 24 : 8, m_type))
        return false;
    if (alpha && !out.AlphaCreate())
        return false;

    const bool widen = !disableAveraging;
    std::unique_ptr<Axis> hx, vy;
    if (outW != m_width || !wholeWidth)
        hx = std::make_unique<Axis>(BuildAxis(m_width, srcWidth, outW, *kernel, widen, edge));
    if (outH != m_height || !wholeHeight)
        vy = std::make_unique<Axis>(BuildAxis(m_height, srcHeight, outH, *kernel, widen, edge));

    using kit::resample::Plane;
    const uint8_t* alphaSrc = m_alpha.get();
    Plane keyAlpha;
    if (keyed) {
        keyAlpha = Plane(m_width, m_height);
        const RGBQUAD t = GetTransColor();
        for (uint32_t y = 0; y < m_height; ++y) {
            uint8_t* a = keyAlpha.Row(y);
            const uint8_t* p = ScanLine(y);
            for (uint32_t x = 0; x < m_width; ++x) {
                const bool hit = m_bpp <= 8 ? PixelIndexTop(x, y) == uint32_t(m_transIndex)
                                            : p[3 * x] == t.rgbBlue && p[3 * x + 1] == t.rgbGreen &&
                                                  p[3 * x + 2] == t.rgbRed;
                a[x] = hit ? 0 : (m_alpha ? AlphaLine(y)[x] : 255);
            }
        }
        alphaSrc = keyAlpha.Row(0);
    }

    // Colour is filtered premultiplied by alpha, so that what lies under
    // transparent pixels does not bleed into the edges.
    Plane expanded;
    RowReader colour(m_pixels.get(), m_stride);
    if (m_bpp <= 8) {
        expanded = Plane(size_t(m_width) * channels, m_height);
        for (uint32_t y = 0; y < m_height; ++y) {
            uint8_t* d = expanded.Row(y);
            const uint8_t* a = alpha ? alphaSrc + size_t(y) * m_width : nullptr;
            for (uint32_t x = 0; x < m_width; ++x) {
                const RGBQUAD& c = m_palette[PixelIndexTop(x, y)];
                if (channels == 1) {
                    d[x] = a ? Premultiply(c.rgbBlue, a[x]) : c.rgbBlue;
                } else if (a) {
                    d[3 * x] = Premultiply(c.rgbBlue, a[x]);
                    d[3 * x + 1] = Premultiply(c.rgbGreen, a[x]);
                    d[3 * x + 2] = Premultiply(c.rgbRed, a[x]);
                } else {
                    d[3 * x] = c.rgbBlue;
                    d[3 * x + 1] = c.rgbGreen;
                    d[3 * x + 2] = c.rgbRed;
                }
            }
        }
        colour = RowReader(expanded.Row(0), expanded.Stride());
    } else if (alpha) {
        colour.Premultiplied(alphaSrc, m_width, vy.get());
    }
    ResamplePlane(colour, m_width, m_height, channels, out.ScanLine(0), out.GetEffWidth(), outW,
                  outH, hx.get(), vy.get());
    colour = RowReader(nullptr, 0);
    expanded = {};
    if (alpha) {
        RowReader plane(alphaSrc, m_width);
        ResamplePlane(plane, m_width, m_height, 1, out.AlphaLine(0), outW, outW, outH, hx.get(),
                      vy.get());
        keyAlpha = {};
        Unpremultiply(*this, srcWidth, srcHeight, out, channels);
    }
    return Deliver(*this, out, dst);
}

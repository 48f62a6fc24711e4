// A JPEG decoded at a reduced DCT scale and resampled to the target against
// the same file decoded whole: same place, same detail.
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include <QTemporaryDir>

#include "engine/batch_test_host.h"
#include "engine/convert_file.h"
#include "engine/kit/ximage.h"
#include "engine/process_image.h"

namespace {

// A grey picture of w x h, value f(x, y), saved as a JPEG of high quality.
bool SaveGreyJpeg(const QString& path, uint32_t w, uint32_t h,
                  const std::function<uint8_t(uint32_t, uint32_t)>& f)
{
    CxImage image(0);
    if (!image.Create(w, h, 24))
        return false;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = image.ScanLine(y);
        for (uint32_t x = 0; x < w; ++x)
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = f(x, y);
    }
    image.SetJpegQuality(95);
    return image.Save(path, CXIMAGE_FORMAT_JPG);
}

// White with one black line 8 pixels thick near the bottom and one near the
// right edge: where the resample puts them shows how it maps the picture.
uint8_t EdgeLines(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    const bool bottom = y + 20 >= h && y + 12 < h;
    const bool right = x + 20 >= w && x + 12 < w;
    return bottom || right ? 0 : 255;
}

// Horizontal lines 3 pixels thick, 3 apart: what a coarse decode turns into moire.
uint8_t FineLines(uint32_t, uint32_t y)
{
    return (y / 3) % 2 ? 0 : 255;
}

// A colour picture like a photo: detail at every scale, weaker the finer, in
// the chroma too, and grain of `grain` levels either way. Each wave
// cos(u x + v y + p) is cos(u x) cos(v y + p) - sin(u x) sin(v y + p), so a
// row needs no cosine of its own. Shrunk to shrinkW x shrinkH when given.
bool SavePhotoLikeJpeg(const QString& path, uint32_t w, uint32_t h, int grain, uint32_t shrinkW = 0,
                       uint32_t shrinkH = 0)
{
    constexpr int kWaves = 14;
    CxImage image(0);
    if (!image.Create(w, h, 24))
        return false;
    std::vector<double> cu(size_t(kWaves) * w), su(size_t(kWaves) * w);
    double f[kWaves], angle[kWaves];
    for (int k = 0; k < kWaves; ++k) {
        f[k] = 0.004 * std::pow(1.4, k); // cycles a pixel, up to a third
        angle[k] = 2.39996 * k;          // turns by the golden angle
        for (uint32_t x = 0; x < w; ++x) {
            cu[size_t(k) * w + x] = std::cos(6.2831853 * f[k] * std::cos(angle[k]) * x);
            su[size_t(k) * w + x] = std::sin(6.2831853 * f[k] * std::cos(angle[k]) * x);
        }
    }
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = image.ScanLine(y);
        for (int c = 0; c < 3; ++c) {
            double cv[kWaves], sv[kWaves], amplitude[kWaves];
            for (int k = 0; k < kWaves; ++k) {
                const double t = 6.2831853 * f[k] * std::sin(angle[k]) * y + 1.7 * k + 2.1 * c;
                cv[k] = std::cos(t);
                sv[k] = std::sin(t);
                amplitude[k] = 34 * std::pow(0.004 / f[k], 0.6) * (c == 1 ? 1.0 : 0.7);
            }
            for (uint32_t x = 0; x < w; ++x) {
                double v = 128;
                for (int k = 0; k < kWaves; ++k)
                    v += amplitude[k] *
                         (cu[size_t(k) * w + x] * cv[k] - su[size_t(k) * w + x] * sv[k]);
                uint32_t n = (x * 73856093u) ^ (y * 19349663u) ^ (uint32_t(c) * 83492791u);
                n = (n ^ (n >> 13)) * 0x5bd1e995u;
                v += int((n >> 20) % uint32_t(2 * grain + 1)) - grain;
                row[3 * x + c] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
        }
    }
    // A small picture is a whole scene shrunk: a pixel holds many waves.
    if (shrinkW && !image.Resample2(int32_t(shrinkW), int32_t(shrinkH), IM_BICUBIC2))
        return false;
    image.SetJpegQuality(90);
    return image.Save(path, CXIMAGE_FORMAT_JPG);
}

double Psnr(const CxImage& a, const CxImage& b)
{
    double se = 0;
    const size_t n = size_t(b.GetWidth()) * b.GetBpp() / 8;
    for (uint32_t y = 0; y < b.GetHeight(); ++y)
        for (size_t i = 0; i < n; ++i) {
            const double d = double(a.ScanLine(y)[i]) - b.ScanLine(y)[i];
            se += d * d;
        }
    const double mse = se / (double(n) * b.GetHeight());
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-9));
}

// The centre of the darkness (255 - green) of rows y0..y1 - 1 averaged over
// columns x0..x1 - 1, or (transposed) of columns averaged over rows.
double DarkCentre(const CxImage& img, bool alongY, uint32_t from, uint32_t to, uint32_t across0,
                  uint32_t across1)
{
    double mass = 0, moment = 0;
    for (uint32_t i = from; i < to; ++i) {
        double dark = 0;
        for (uint32_t j = across0; j < across1; ++j) {
            const uint32_t x = alongY ? j : i, y = alongY ? i : j;
            dark += 255.0 - img.ScanLine(y)[3 * x + 1];
        }
        mass += dark;
        moment += dark * (i + 0.5);
    }
    return mass > 0 ? moment / mass : -1;
}

class ReducedDecodeTest : public ::testing::Test {
protected:
    ScopedDefaultOptions defaults;
    QTemporaryDir dir;

    struct Result {
        CxImage reduced{0}, full{0};
        uint32_t decodedWidth = 0, decodedHeight = 0;
    };

    // `path` converted to `width` wide with the aspect kept, by `method`: once
    // as a conversion loads it (reduced), once decoded whole.
    static Result Convert(const QString& path, int32_t width, uint32_t method)
    {
        {
            std::lock_guard g(OptionsLock());
            theOptions.m_nWidth = width;
            theOptions.m_nHeight = width;
            theOptions.m_bWidthPercent = theOptions.m_bHeightPercent = false;
            theOptions.m_nInterpolation = method;
        }
        SizingSwitches switches;
        switches.keepAspect = true;
        const OptionsRecord options = SnapshotOptions();
        Result r;
        std::optional<SourceSize> from;
        EXPECT_TRUE(
            LoadForConversion(r.reduced, path, CXIMAGE_FORMAT_JPG, switches, options, &from));
        r.decodedWidth = r.reduced.GetWidth();
        r.decodedHeight = r.reduced.GetHeight();
        EXPECT_TRUE(ProcessImage(r.reduced, switches, options, from));
        EXPECT_TRUE(r.full.Load(path, CXIMAGE_FORMAT_JPG));
        EXPECT_TRUE(ProcessImage(r.full, switches, options));
        EXPECT_EQ(r.reduced.GetWidth(), r.full.GetWidth());
        EXPECT_EQ(r.reduced.GetHeight(), r.full.GetHeight());
        return r;
    }
};

// Sides that are not multiples of 8, so the decoder's last column and row are
// partly padding, and targets on both sides of each scale's threshold.
struct Shape {
    uint32_t w, h;
    int32_t target;
};
const Shape kShapes[] = {{2164, 1626, 180}, {2001, 1503, 100}, {2001, 1503, 126}, {2001, 1503, 250},
                         {2001, 1503, 251}, {2001, 1503, 500}, {1203, 805, 150},  {1203, 805, 151}};

TEST_F(ReducedDecodeTest, KeepsTwiceTheTargetAndThePicturesPlace)
{
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " to " << s.target);
        const QString path = dir.filePath(QStringLiteral("lines_%1x%2.jpg").arg(s.w).arg(s.h));
        if (!QFileInfo::exists(path)) {
            ASSERT_TRUE(SaveGreyJpeg(
                path, s.w, s.h, [&](uint32_t x, uint32_t y) { return EdgeLines(x, y, s.w, s.h); }));
        }
        for (const uint32_t method : {IM_BILINEAR, IM_BICUBIC2, IM_LANCZOS}) {
            SCOPED_TRACE(testing::Message() << "method " << method);
            const Result r = Convert(path, s.target, method);
            const uint32_t outW = r.full.GetWidth(), outH = r.full.GetHeight();
            ASSERT_EQ(outW, uint32_t(s.target));
            // The filter gets at least twice the target, or the whole file.
            EXPECT_GE(r.decodedWidth, std::min(s.w, 2 * outW));
            EXPECT_GE(r.decodedHeight, std::min(s.h, 2 * outH));
            // The lines sit where the whole decode puts them, to a tenth of a pixel.
            const uint32_t band = outH / 5;
            const double yFull = DarkCentre(r.full, true, outH - band, outH, 0, outW / 2);
            const double yReduced = DarkCentre(r.reduced, true, outH - band, outH, 0, outW / 2);
            EXPECT_NEAR(yReduced, yFull, 0.1);
            const uint32_t strip = outW / 5;
            const double xFull = DarkCentre(r.full, false, outW - strip, outW, 0, outH / 2);
            const double xReduced = DarkCentre(r.reduced, false, outW - strip, outW, 0, outH / 2);
            EXPECT_NEAR(xReduced, xFull, 0.1);
            EXPECT_GE(Psnr(r.reduced, r.full), 40.0);
        }
    }
}

TEST_F(ReducedDecodeTest, FineLinesShowNoMoire)
{
    const QString path = dir.filePath(QStringLiteral("fine.jpg"));
    ASSERT_TRUE(SaveGreyJpeg(path, 1203, 1205, FineLines));
    // Targets that one and a half times the target decoded at 1/4 or 1/2; and
    // 400, where 6/8 folded these lines to 27 dB.
    for (const int32_t target : {151, 200, 250, 400, 601}) {
        for (const uint32_t method : {IM_BILINEAR, IM_BICUBIC2, IM_LANCZOS}) {
            SCOPED_TRACE(testing::Message() << "to " << target << ", method " << method);
            const Result r = Convert(path, target, method);
            EXPECT_GE(r.decodedWidth, std::min(1203u, 2 * r.full.GetWidth()));
            const double psnr = Psnr(r.reduced, r.full);
            EXPECT_GE(psnr, 35.0);
        }
    }
}

TEST_F(ReducedDecodeTest, PhotosKeepTheirDetail)
{
    // Targets between an eighth and three sixteenths of the width decode at
    // 1/2: a photo's detail near the target's limit comes closer to the whole
    // decode's than from 3/8 (which gave 53.80, 52.94 and 51.73 dB here).
    const QString path = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(SavePhotoLikeJpeg(path, 1203, 905, 4));
    struct Case {
        int32_t target;
        double atLeast;
    };
    for (const Case c : {Case{151, 54.1}, Case{180, 53.2}, Case{225, 52.0}}) {
        SCOPED_TRACE(testing::Message() << "to " << c.target);
        const Result r = Convert(path, c.target, IM_BICUBIC2);
        EXPECT_GE(Psnr(r.reduced, r.full), c.atLeast);
    }
}

TEST_F(ReducedDecodeTest, SmallPicturesStayCloseToTheWholeDecode)
{
    struct Small {
        uint32_t w, h;
        int32_t target;
    };
    for (const Small s :
         {Small{8, 8, 3}, Small{16, 16, 4}, Small{24, 24, 6}, Small{100, 75, 12},
          Small{127, 129, 30}, Small{200, 133, 24}, Small{160, 120, 20}, Small{160, 120, 10}}) {
        const QString path = dir.filePath(QStringLiteral("small_%1x%2.jpg").arg(s.w).arg(s.h));
        // A scene of up to 1600 px shrunk: fifty source pixels to one where it can.
        const uint32_t sceneW = std::min(50 * s.w, 1600u);
        ASSERT_TRUE(SavePhotoLikeJpeg(path, sceneW, sceneW * s.h / s.w, 4, s.w, s.h));
        for (const uint32_t method : {IM_BILINEAR, IM_BICUBIC2, IM_LANCZOS}) {
            SCOPED_TRACE(testing::Message()
                         << s.w << "x" << s.h << " to " << s.target << ", method " << method);
            const Result r = Convert(path, s.target, method);
            EXPECT_GE(Psnr(r.reduced, r.full), 40.0);
        }
    }
}

} // namespace

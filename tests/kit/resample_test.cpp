/*
 * Tests CxImage's resampling: Resample2 with its filter kernels, the fast mode of Resample, and
 * ResampleExtent, which maps a fractional span of the image onto the output. Results are checked
 * three ways: against ImageMagick on a photograph by PSNR, against a double-precision evaluation
 * of each kernel built by ReferenceWeights, and against properties any method must keep. Those
 * properties are the exact output size, refusing bad sizes without touching the image, no change
 * at the current size, even colours kept, averaging when reducing, the alpha plane resampled
 * along, palette handling, and metadata carried into a target. Make24 and Bytes build 24-bit
 * images and compare them byte for byte.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include <QTemporaryDir>

#include "engine/kit/kernels.h"
#include "engine/kit/ximage.h"
#include "support/imagemagick.h"

namespace {

// RgbaPixels stores red, green, blue, alpha, while a 24-bit row stores blue, green, red, so
// channels are swapped and alpha is dropped.
CxImage FromRgba(const RgbaPixels& px)
{
    CxImage img;
    EXPECT_TRUE(img.Create(px.width, px.height, 24));
    for (uint32_t y = 0; y < px.height; ++y)
        for (uint32_t x = 0; x < px.width; ++x) {
            uint8_t* d = img.ScanLine(y) + 3 * x;
            const uint8_t* s = px.at(x, y);
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    return img;
}

double Psnr(const CxImage& img, const RgbaPixels& ref)
{
    // A shape or depth mismatch returns 0, far below any threshold, so the caller's check fails
    // instead of reading out of range.
    if (img.GetWidth() != ref.width || img.GetHeight() != ref.height || img.GetBpp() != 24)
        return 0;
    double se = 0;
    for (uint32_t y = 0; y < ref.height; ++y)
        for (uint32_t x = 0; x < ref.width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Byte c of the image is blue, green or red, so it pairs with reference channel
                // 2-c.
                const double d = double(img.ScanLine(y)[3 * x + c]) - ref.at(x, y)[2 - c];
                se += d * d;
            }
    const double mse = se / (double(ref.width) * ref.height * 3);
    // Identical images would divide by zero, so they score 99. The 38 dB threshold used below
    // allows an mse of about 10.3, an RMS error near 3.2 levels.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A 24-bit image whose pixel (x, y) is f(x, y, channel).
template <typename F> CxImage Make24(uint32_t w, uint32_t h, F f)
{
    CxImage img;
    EXPECT_TRUE(img.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                img.ScanLine(y)[3 * x + c] = uint8_t(f(x, y, c));
    return img;
}

std::vector<uint8_t> Bytes(const CxImage& img)
{
    return std::vector<uint8_t>(img.ScanLine(0), img.ScanLine(0) + img.GetSize());
}

// Smallest and largest byte of a 24-bit or 8-bit image.
std::pair<int, int> Range(const CxImage& img)
{
    // Used to check how far the bytes spread and whether they stay inside an expected band.
    const std::vector<uint8_t> b = Bytes(img);
    const auto [lo, hi] = std::minmax_element(b.begin(), b.end());
    return {*lo, *hi};
}

} // namespace

// Our filters against ImageMagick's on a crop of a real photograph, reducing
// by a ratio that is no integer and enlarging.
TEST(Resample2, MatchesImageMagickOnAPhoto)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath("in.ppm");
    // A 200x150 crop of the first page of a fixture TIFF, written as 8-bit PPM and read back, so
    // both sides resample the same pixels.
    RunImageMagick("convert",
                   {QStringLiteral(KADREL_FIXTURES_DIR "/tiff/tiff_adobe_deflate.tif[0]"), "-crop",
                    "200x150+40+100", "+repage", "-depth", "8", in});
    RgbaPixels photo;
    ASSERT_TRUE(ReadWithImageMagick(in, &photo));
    CxImage source = FromRgba(photo);

    struct Filter {
        uint32_t method;
        const char* name;
    };
    // Each of our methods is paired with the ImageMagick filter it is compared against.
    const Filter filters[] = {{IM_BOX, "Box"},           {IM_BILINEAR, "Triangle"},
                              {IM_HERMITE, "Hermite"},   {IM_CATROM, "Catrom"},
                              {IM_MITCHELL, "Mitchell"}, {IM_LANCZOS, "Lanczos"}};
    struct Size {
        int32_t w, h;
    };
    // One ImageMagick run per size stacks the six references top to bottom.
    // Both directions change, or only one of them.
    for (const Size size : {Size{71, 53}, Size{487, 365}, Size{487, 150}, Size{200, 53}}) {
        const QString stacked = dir.filePath(QString("ref-%1x%2.ppm").arg(size.w).arg(size.h));
        QStringList args{in};
        for (const Filter& f : filters) {
            const QString geometry = QString("%1x%2!").arg(size.w).arg(size.h);
            // Each bracket clones the source and resizes it with one filter; the trailing ! forces
            // the exact size rather than keeping the aspect ratio.
            args += QStringList{"(", "-clone", "0", "-filter", f.name, "-resize", geometry, ")"};
        }
        // Drops the original and stacks the six results vertically into one file.
        args += QStringList{"-delete", "0", "-append", stacked};
        RunImageMagick("convert", args);
        RgbaPixels all;
        ASSERT_TRUE(ReadWithImageMagick(stacked, &all));
        ASSERT_EQ(all.height, uint32_t(size.h) * std::size(filters));

        for (size_t i = 0; i < std::size(filters); ++i) {
            RgbaPixels expected;
            expected.width = all.width;
            expected.height = uint32_t(size.h);
            // Band i holds the rows of filter i, width*height*4 bytes; at 71x53 that is 15052
            // bytes.
            const size_t band = size_t(all.width) * size.h * 4;
            expected.rgba.assign(all.rgba.begin() + i * band, all.rgba.begin() + (i + 1) * band);
            CxImage ours;
            ASSERT_TRUE(source.Resample2(size.w, size.h, filters[i].method, OM_REPEAT, &ours));
            EXPECT_GE(Psnr(ours, expected), 38.0)
                << filters[i].name << " to " << size.w << "x" << size.h;
        }
    }
}

// Straight from the definition, in double precision: the kernel stretched
// by the scale when reducing, border samples repeated, weights normalised;
// a side that keeps its size is not filtered.
std::vector<std::vector<double>> ReferenceWeights(uint32_t in, uint32_t out,
                                                  const ResampleKernel& k)
{
    // scale is source pixels per output pixel; stretch widens the kernel only when reducing, so
    // enlarging uses the kernel at its own width.
    const double scale = double(in) / out, stretch = std::max(1.0, scale);
    std::vector<std::vector<double>> w(out, std::vector<double>(in, 0.0));
    for (uint32_t i = 0; i < out && in == out; ++i)
        w[i][i] = 1.0;
    for (uint32_t i = 0; i < out && in != out; ++i) {
        // Centre of output pixel i in source coordinates; 10 to 4 gives scale 2.5 and centres
        // 1.25, 3.75, 6.25 and 8.75.
        const double c = (i + 0.5) * scale;
        double sum = 0;
        // One extra tap on each side of the stretched support, so rounding never drops a tap with
        // weight.
        for (int j = int(std::floor(c - k.support * stretch)) - 1;
             j <= int(std::ceil(c + k.support * stretch)) + 1; ++j) {
            const double v = k.weight((j + 0.5 - c) / stretch);
            // Taps past the border add their weight to the nearest edge pixel, which repeats the
            // border; sum still counts every tap.
            w[i][std::clamp(j, 0, int(in) - 1)] += v;
            sum += v;
        }
        for (double& v : w[i])
            v /= sum;
    }
    return w;
}

// Every row width (so every tail of the vector loops), both pass orders, the
// colour and the alpha plane, against the definition. Colour is filtered
// premultiplied by alpha, so it is compared premultiplied (colour x alpha /
// 255: what shows when the pixel is laid over black).
TEST(Resample2, AgreesWithTheDefinitionAtEveryWidth)
{
    // A fixed seed keeps the noise reproducible; each call advances the generator and ignores the
    // coordinates, so the picture depends only on the order of calls.
    uint32_t seed = 12345;
    const auto noise = [&seed](uint32_t, uint32_t, int) {
        seed = seed * 1103515245u + 12345u;
        return 64 + ((seed >> 16) & 127); // no ringing reaches past 0..255
    };
    for (const uint32_t method : {IM_BILINEAR, IM_LANCZOS, IM_MITCHELL}) {
        const ResampleKernel& k = *KernelFor(method);
        for (uint32_t w = 1; w <= 24; ++w) {
            // Width enlarged to 2w+1 with the height reduced from 9 to 3, or width reduced to
            // w/2+1 with the height enlarged to 14; at w = 1 the second target keeps width 1.
            for (const auto& [nw, nh] : {std::pair{w * 2 + 1, 3u}, std::pair{w / 2 + 1, 14u}}) {
                CxImage src = Make24(w, 9, noise);
                ASSERT_TRUE(src.AlphaCreate());
                for (uint32_t y = 0; y < 9; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        src.AlphaLine(y)[x] = uint8_t(noise(x, y, 0));
                // Colour channels 0..2, then the alpha plane.
                const auto sample = [](const CxImage& img, uint32_t x, uint32_t y, int c) {
                    return c < 3 ? img.ScanLine(y)[3 * x + c] : img.AlphaLine(y)[x];
                };
                CxImage out;
                ASSERT_TRUE(src.Resample2(int32_t(nw), int32_t(nh), method, OM_REPEAT, &out));
                ASSERT_TRUE(out.AlphaIsValid());
                const auto wx = ReferenceWeights(w, nw, k);
                const auto wy = ReferenceWeights(9, nh, k);
                for (uint32_t y = 0; y < nh; ++y)
                    for (uint32_t x = 0; x < nw; ++x)
                        for (int c = 0; c < 4; ++c) {
                            double v = 0;
                            // Separable sum over all source pixels of row weight times column
                            // weight times sample, with colour premultiplied by the source alpha.
                            for (uint32_t sy = 0; sy < 9; ++sy)
                                for (uint32_t sx = 0; sx < w; ++sx)
                                    v += wy[y][sy] * wx[x][sx] * sample(src, sx, sy, c) *
                                         (c < 3 ? sample(src, sx, sy, 3) / 255.0 : 1.0);
                            // Clamps to the byte range; a tolerance of 2 allows for rounding in
                            // both the stored colour and the alpha it is multiplied by.
                            const double expected = std::clamp(v, 0.0, 255.0);
                            const double got =
                                c < 3 ? sample(out, x, y, c) * sample(out, x, y, 3) / 255.0
                                      : sample(out, x, y, c);
                            ASSERT_NEAR(got, expected, 2.0)
                                << k.name << " " << w << " -> " << nw << "x" << nh << " at " << x
                                << "," << y << " channel " << c;
                        }
            }
        }
    }
}

TEST(Resample2, GivesExactlyTheSizeAskedForEveryMethodAndDepth)
{
    struct Case {
        uint32_t w, h;
        int32_t nw, nh;
    };
    // Reduce both sides, enlarge both, reduce one and enlarge the other, keep one side, and shrink
    // to a single pixel.
    const Case cases[] = {{37, 23, 10, 9}, {37, 23, 80, 61}, {37, 23, 5, 70},
                          {37, 23, 37, 9}, {37, 23, 90, 23}, {7, 5, 1, 1}};
    for (const uint32_t bpp : {1u, 4u, 8u, 24u}) {
        for (uint32_t method = 1; method <= 18; ++method) {
            for (const Case& c : cases) {
                CxImage img;
                ASSERT_TRUE(img.Create(c.w, c.h, bpp));
                ASSERT_TRUE(img.Resample2(c.nw, c.nh, method)) << method;
                EXPECT_EQ(img.GetWidth(), uint32_t(c.nw));
                EXPECT_EQ(img.GetHeight(), uint32_t(c.nh));
                // The buffer size must still equal the row stride times the height after the
                // resize.
                EXPECT_EQ(img.GetEffWidth() * img.GetHeight(), img.GetSize());
            }
        }
    }
}

TEST(Resample2, RefusesSidesOfZeroOrLessAndLeavesTheImageAlone)
{
    CxImage img = Make24(9, 7, [](uint32_t x, uint32_t y, int c) { return x * 20 + y * 3 + c; });
    const std::vector<uint8_t> before = Bytes(img);
    CxImage target = Make24(2, 2, [](uint32_t, uint32_t, int) { return 77; });
    // Zero and negative sides on either axis, each tried in place, through the older Resample, and
    // into a target.
    for (const auto& [w, h] :
         {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 5}, std::pair{5, -1}, std::pair{0, 0}}) {
        EXPECT_FALSE(img.Resample2(w, h)) << w << "x" << h;
        EXPECT_FALSE(img.Resample(w, h)) << w << "x" << h;
        EXPECT_FALSE(img.Resample2(w, h, IM_LANCZOS, OM_REPEAT, &target));
    }
    EXPECT_EQ(img.GetWidth(), 9u);
    EXPECT_EQ(img.GetHeight(), 7u);
    // No refused call may change the pixels, and the target keeps its 2x2 size.
    EXPECT_EQ(Bytes(img), before);
    EXPECT_EQ(target.GetWidth(), 2u);

    CxImage empty;
    // An image that was never created has nothing to resample.
    EXPECT_FALSE(empty.Resample2(4, 4));
}

TEST(Resample2, TheCurrentSizeChangesNothing)
{
    CxImage img = Make24(13, 11, [](uint32_t x, uint32_t y, int c) { return x * y * 7 + c; });
    const std::vector<uint8_t> before = Bytes(img);
    for (uint32_t method = 1; method <= 18; ++method) {
        EXPECT_TRUE(img.Resample2(13, 11, method));
        EXPECT_EQ(Bytes(img), before) << method;
    }
    CxImage copy;
    // Writing into a separate target at the current size must also copy the bytes unchanged.
    EXPECT_TRUE(img.Resample2(13, 11, IM_BSPLINE, OM_REPEAT, &copy));
    EXPECT_EQ(Bytes(copy), before);
}

// Weights add up to one, also where the kernel reaches past the border: an
// even colour stays exactly that colour.
TEST(Resample2, KeepsAnEvenColourForEveryMethodAndEdge)
{
    for (uint32_t method = 1; method <= 18; ++method) {
        for (const uint32_t edge : {OM_REPEAT, OM_MIRROR, OM_WRAP, OM_COLOR}) {
            for (const auto& [w, h] : {std::pair{7, 5}, std::pair{100, 83}}) {
                // Bytes 40, 130 and 220 (blue, green, red); red is checked, and weights that did
                // not add up to one would move it off 220.
                CxImage img = Make24(31, 17, [](uint32_t, uint32_t, int c) { return 40 + 90 * c; });
                ASSERT_TRUE(img.Resample2(w, h, method, edge));
                for (uint32_t y = 0; y < img.GetHeight(); ++y)
                    for (uint32_t x = 0; x < img.GetWidth(); ++x)
                        ASSERT_EQ(img.PixelColorTop(x, y).rgbRed, 220)
                            << method << " edge " << edge << " at " << x << "," << y;
            }
        }
    }
}

// One-pixel stripes reduced by a ratio that is no integer: averaging gives
// an even grey; with averaging disabled the kernel samples and aliases.
TEST(Resample2, AveragesWhenReducingUnlessDisabled)
{
    // Alternate columns of 0 and 255 reduced from 300 to 91, a ratio of about 3.3, so each output
    // pixel covers several stripes and should land near the mean of 127.5.
    const auto stripes = [](uint32_t x, uint32_t, int) { return (x & 1) ? 255 : 0; };
    for (const uint32_t method : {IM_BILINEAR, IM_BICUBIC2, IM_LANCZOS, IM_MITCHELL}) {
        CxImage img = Make24(300, 4, stripes);
        ASSERT_TRUE(img.Resample2(91, 4, method));
        const auto [lo, hi] = Range(img);
        EXPECT_GE(lo, 100) << method;
        EXPECT_LE(hi, 155) << method;

        CxImage aliased = Make24(300, 4, stripes);
        // The final true disables averaging; the spread of bytes must then exceed 150.
        ASSERT_TRUE(aliased.Resample2(91, 4, method, OM_REPEAT, nullptr, true));
        EXPECT_GT(Range(aliased).second - Range(aliased).first, 150) << method;
    }
}

TEST(Resample2, ResamplesTheAlphaPlaneAlong)
{
    CxImage img = Make24(40, 10, [](uint32_t, uint32_t, int) { return 100; });
    ASSERT_TRUE(img.AlphaCreate());
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            img.AlphaLine(y)[x] = x < 20 ? 0 : 255;
    // Alpha 0 on the left half and 255 on the right, halved to 20x5: the outer columns keep their
    // values and alpha rises between output columns 9 and 10.
    ASSERT_TRUE(img.Resample2(20, 5, IM_BICUBIC2));
    ASSERT_TRUE(img.AlphaIsValid());
    for (uint32_t y = 0; y < 5; ++y) {
        EXPECT_EQ(img.AlphaLine(y)[0], 0);
        EXPECT_EQ(img.AlphaLine(y)[19], 255);
        EXPECT_GT(img.AlphaLine(y)[10], img.AlphaLine(y)[9]);
    }

    CxImage nearest = Make24(4, 4, [](uint32_t, uint32_t, int) { return 0; });
    ASSERT_TRUE(nearest.AlphaCreate());
    nearest.AlphaLine(3)[3] = 9;
    // Doubling 4x4 to 8x8: output (6,6) and (7,7) come from source (3,3) with alpha 9, while (5,5)
    // comes from (2,2), which was never set and must read 255.
    ASSERT_TRUE(nearest.Resample2(8, 8, IM_NEAREST_NEIGHBOUR));
    EXPECT_EQ(nearest.AlphaLine(7)[7], 9);
    EXPECT_EQ(nearest.AlphaLine(6)[6], 9);
    EXPECT_EQ(nearest.AlphaLine(5)[5], 255);
}

TEST(Resample2, ColourPalettesBecomeColourGreyPalettesStayGrey)
{
    // Two colours side by side.
    CxImage pal;
    ASSERT_TRUE(pal.Create(20, 6, 8));
    pal.SetPaletteColor(0, {0, 0, 200, 0}); // red
    pal.SetPaletteColor(1, {200, 0, 0, 0}); // blue
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            pal.SetPixelIndexTop(x, y, x < 10 ? 0 : 1);
    CxImage blended;
    // Interpolating a palette image into a target gives 24-bit colour: the pure ends stay at 200
    // and the middle mixes both colours.
    ASSERT_TRUE(pal.Resample2(10, 3, IM_BILINEAR, OM_REPEAT, &blended));
    EXPECT_EQ(blended.GetBpp(), 24u);
    EXPECT_EQ(blended.PixelColorTop(0, 0).rgbRed, 200);
    EXPECT_EQ(blended.PixelColorTop(9, 2).rgbBlue, 200);
    const RGBQUAD mid = blended.PixelColorTop(5, 1);
    EXPECT_GT(mid.rgbRed, 0);
    EXPECT_GT(mid.rgbBlue, 0);
    EXPECT_EQ(pal.GetBpp(), 8u); // the source stays as it was

    // Nearest neighbour keeps the depth, the palette and the transparent index.
    pal.SetTransIndex(1);
    CxImage kept;
    // When doubling, output column 19 comes from source column 9 (index 0) and column 20 from
    // column 10 (index 1).
    ASSERT_TRUE(pal.Resample2(40, 12, IM_NEAREST_NEIGHBOUR, OM_REPEAT, &kept));
    EXPECT_EQ(kept.GetBpp(), 8u);
    EXPECT_EQ(kept.GetTransIndex(), 1);
    EXPECT_EQ(kept.PixelIndexTop(19, 0), 0);
    EXPECT_EQ(kept.PixelIndexTop(20, 11), 1);

    // 1-bit black and white: grey levels, 8-bit grey.
    CxImage bw;
    ASSERT_TRUE(bw.Create(16, 2, 1));
    for (uint32_t x = 8; x < 16; ++x)
        for (uint32_t y = 0; y < 2; ++y)
            bw.SetPixelIndexTop(x, y, 1);
    // Each of the 5 outputs covers 3.2 source columns; the middle one spans 6.4 to 9.6 across the
    // step at 8, so it falls between the 0 and 255 ends.
    ASSERT_TRUE(bw.Resample2(5, 1, IM_BOX));
    EXPECT_EQ(bw.GetBpp(), 8u);
    EXPECT_TRUE(bw.IsGrayScale());
    EXPECT_EQ(bw.PixelIndexTop(0, 0), 0);
    EXPECT_EQ(bw.PixelIndexTop(4, 0), 255);
    EXPECT_GT(bw.PixelIndexTop(2, 0), 60);
    EXPECT_LT(bw.PixelIndexTop(2, 0), 200);
}

TEST(Resample2, HandlesSinglePixelRowsAndColumns)
{
    // Values (x+y)*5 reach at most 245, so no byte wraps.
    const auto ramp = [](uint32_t x, uint32_t y, int) { return (x + y) * 5; };
    CxImage column = Make24(1, 50, ramp);
    // A single column going from 50 to 20 high must never decrease downward.
    ASSERT_TRUE(column.Resample2(1, 20, IM_LANCZOS));
    EXPECT_EQ(column.GetHeight(), 20u);
    for (uint32_t y = 1; y < 20; ++y)
        EXPECT_GE(column.ScanLine(y)[0], column.ScanLine(y - 1)[0]);

    CxImage row = Make24(50, 1, ramp);
    // A single row going from 50 to 3 wide: the blue bytes of the three pixels, at offsets 0, 3
    // and 6, must rise.
    ASSERT_TRUE(row.Resample2(3, 1, IM_BICUBIC));
    EXPECT_LT(row.ScanLine(0)[0], row.ScanLine(0)[3]);
    EXPECT_LT(row.ScanLine(0)[3], row.ScanLine(0)[6]);

    CxImage dot = Make24(1, 1, [](uint32_t, uint32_t, int c) { return 10 + c; });
    ASSERT_TRUE(dot.Resample2(6, 4, IM_CATROM));
    // Enlarging a single pixel must give an even colour, so the bytes stay 10, 11 and 12.
    EXPECT_EQ(Range(dot), std::make_pair(10, 12));
}

TEST(Resample2, SurvivesExtremeRatios)
{
    // 10000 to 1: the mean of a ramp, roughly.
    CxImage wide = Make24(10000, 2, [](uint32_t x, uint32_t, int) { return x * 256 / 10000; });
    // The ramp x*256/10000 covers 0 to 255, so the box average lands near 128.
    ASSERT_TRUE(wide.Resample2(1, 1, IM_BOX));
    EXPECT_NEAR(wide.ScanLine(0)[0], 128, 2);

    CxImage tall = Make24(3, 10000, [](uint32_t, uint32_t y, int) { return y % 2 ? 200 : 100; });
    // Rows of 100 and 200 reduced to one row; byte 4 is the green of pixel 1 and must be near 150.
    ASSERT_TRUE(tall.Resample2(3, 1, IM_LANCZOS));
    EXPECT_NEAR(tall.ScanLine(0)[4], 150, 2);

    // 1 to 10000 in both directions within the pixel limit.
    CxImage dot = Make24(2, 1, [](uint32_t x, uint32_t, int) { return x ? 250 : 50; });
    ASSERT_TRUE(dot.Resample2(10000, 300, IM_BILINEAR));
    // The left column keeps 50 and the last pixel's blue byte, at offset 3*9999, keeps 250: edge
    // pixels keep their values when enlarging.
    EXPECT_EQ(dot.ScanLine(299)[0], 50);
    EXPECT_EQ(dot.ScanLine(0)[3 * 9999], 250);

    CxImage small = Make24(2, 2, [](uint32_t, uint32_t, int) { return 1; });
    // One side beyond kMaxSide, or 10^10 pixels, is refused, and the image keeps its 2x2 size.
    EXPECT_FALSE(small.Resample2(int32_t(CxImage::kMaxSide) + 1, 1));
    EXPECT_FALSE(small.Resample2(100000, 100000));
    EXPECT_EQ(small.GetWidth(), 2u);
}

TEST(Resample2, WritesIntoTheTargetAndKeepsTheSource)
{
    CxImage img = Make24(30, 20, [](uint32_t x, uint32_t y, int c) { return x * 8 + y + c; });
    // Type, DPI and JPEG quality are set so that carrying them into the target can be checked.
    img.SetType(CXIMAGE_FORMAT_PNG);
    img.SetXDPI(300);
    img.SetJpegQuality(42);
    const std::vector<uint8_t> before = Bytes(img);
    // Keeps the source's pixel pointer, to show that writing into a target leaves the source
    // buffer where it was.
    const uint8_t* pixels = img.ScanLine(0);

    CxImage target;
    ASSERT_TRUE(img.Resample2(15, 10, IM_LANCZOS, OM_REPEAT, &target));
    EXPECT_EQ(target.GetWidth(), 15u);
    EXPECT_EQ(target.GetType(), CXIMAGE_FORMAT_PNG);
    EXPECT_EQ(target.GetXDPI(), 300);
    EXPECT_EQ(target.GetJpegQuality(), 42);
    EXPECT_EQ(img.GetWidth(), 30u);
    EXPECT_EQ(img.ScanLine(0), pixels);
    EXPECT_EQ(Bytes(img), before);

    // Resizing in place keeps the DPI too.
    ASSERT_TRUE(img.Resample2(60, 40, IM_LANCZOS));
    EXPECT_EQ(img.GetWidth(), 60u);
    EXPECT_EQ(img.GetXDPI(), 300);
}

TEST(Resample2, AnUnknownMethodResamplesWithTheDefault)
{
    const auto ramp = [](uint32_t x, uint32_t y, int c) { return x * 9 + y * 2 + c; };
    CxImage unknown = Make24(20, 20, ramp), fallback = Make24(20, 20, ramp);
    // 99 names no method, and the result must match IM_BICUBIC2 byte for byte.
    ASSERT_TRUE(unknown.Resample2(7, 9, 99));
    ASSERT_TRUE(fallback.Resample2(7, 9, IM_BICUBIC2));
    EXPECT_EQ(Bytes(unknown), Bytes(fallback));
}

// The fast mode scales a logo: no new colours, palette and transparency kept.
TEST(Resample, FastModeSamplesPixelsAndKeepsThePalette)
{
    CxImage logo;
    ASSERT_TRUE(logo.Create(4, 2, 4));
    logo.SetPaletteColor(3, {1, 2, 3, 0});
    logo.SetPixelIndexTop(1, 0, 3);
    logo.SetTransIndex(3);
    ASSERT_TRUE(logo.AlphaCreate());
    logo.AlphaLine(0)[1] = 7;
    // Mode 1 copies indices: doubling 4x2 to 8x4 turns index 3 at (1,0) into x 2..3 of rows 0..1,
    // and depth, transparent index and alpha plane come along.
    ASSERT_TRUE(logo.Resample(8, 4, 1));
    EXPECT_EQ(logo.GetBpp(), 4u);
    EXPECT_EQ(logo.GetTransIndex(), 3);
    ASSERT_TRUE(logo.AlphaIsValid());
    EXPECT_EQ(logo.AlphaLine(1)[3], 7);
    EXPECT_EQ(logo.AlphaLine(2)[3], 255);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(logo.PixelIndexTop(x, y), (y < 2 && (x == 2 || x == 3)) ? 3 : 0)
                << x << "," << y;

    CxImage photo = Make24(10, 10, [](uint32_t x, uint32_t y, int) { return (x * 10 + y) % 7; });
    ASSERT_TRUE(photo.Resample(3, 17, 1));
    // Only values 0..6 are present, and fast mode picks existing pixels, so the largest byte stays
    // at or below 6.
    EXPECT_LE(Range(photo).second, 6);
}

// The centre of the darkness (255 - blue) along x of row y.
double DarkCentreOfRow(const CxImage& img, uint32_t y)
{
    double mass = 0, moment = 0;
    for (uint32_t x = 0; x < img.GetWidth(); ++x) {
        // Byte 0 is blue; darkness weights each pixel centre x+0.5, giving the centre of mass of
        // the dark line in pixel units.
        const double dark = 255.0 - img.ScanLine(y)[3 * x];
        mass += dark;
        moment += dark * (x + 0.5);
    }
    return moment / mass;
}

// A reduced decode's last column is partly padding: the output stands for a
// fraction of the image, and a line lands where that fraction puts it.
TEST(ResampleExtent, MapsTheGivenFractionOfTheImageOntoTheOutput)
{
    struct Case {
        uint32_t width;
        double extent;
        uint32_t out;
    };
    // Stretching the whole image instead moves the line by 0.27 to 1.2 pixels.
    for (const Case c : {Case{101, 100.25, 40}, Case{203, 200.5, 25}, Case{101, 101.0, 40},
                         Case{101, 100.125, 150}, Case{64, 63.5, 64}}) {
        for (const uint32_t method : {IM_BILINEAR, IM_BICUBIC2, IM_CATROM, IM_LANCZOS}) {
            SCOPED_TRACE(testing::Message() << c.width << " as " << c.extent << " to " << c.out
                                            << ", method " << method);
            // A dark line of four pixels near the far end.
            const uint32_t lineAt = c.width - 11;
            CxImage wide = Make24(c.width, 4, [&](uint32_t x, uint32_t, int) {
                return x >= lineAt && x < lineAt + 4 ? 0 : 255;
            });
            CxImage tall = Make24(4, c.width, [&](uint32_t, uint32_t y, int) {
                return y >= lineAt && y < lineAt + 4 ? 0 : 255;
            });
            // wide resamples only its width with the given extent and tall only its height; the
            // other side maps 4 pixels onto 4.
            ASSERT_TRUE(wide.ResampleExtent(int32_t(c.out), 4, c.extent, 4.0, method));
            ASSERT_TRUE(tall.ResampleExtent(4, int32_t(c.out), 4.0, c.extent, method));
            ASSERT_EQ(wide.GetWidth(), c.out);
            ASSERT_EQ(tall.GetHeight(), c.out);
            // Width 101, extent 100.25, out 40: lineAt is 90, the centre 92, and want is
            // 92*40/100.25 = 36.71; stretching all 101 pixels would give 36.43.
            const double want = (lineAt + 2) * c.out / c.extent;
            EXPECT_NEAR(DarkCentreOfRow(wide, 2), want, 0.08);
            // Rotating left turns source row y into column y, so the dark rows become columns and
            // the same row measure applies.
            ASSERT_TRUE(tall.RotateLeft());
            EXPECT_NEAR(DarkCentreOfRow(tall, 2), want, 0.08);
        }
    }
}

TEST(ResampleExtent, TheWholeImageIsResample2)
{
    const CxImage photo = Make24(37, 23, [](uint32_t x, uint32_t y, int c) {
        return (x * 37 + y * 11 + uint32_t(c) * 50) % 256;
    });
    for (const uint32_t method : {IM_BILINEAR, IM_BICUBIC2, IM_LANCZOS, IM_NEAREST_NEIGHBOUR}) {
        CxImage a = photo, b = photo;
        // An extent equal to the full size on both sides must give exactly the bytes Resample2
        // gives.
        ASSERT_TRUE(a.ResampleExtent(15, 30, 37.0, 23.0, method));
        ASSERT_TRUE(b.Resample2(15, 30, method));
        EXPECT_EQ(Bytes(a), Bytes(b)) << method;
    }
}

TEST(ResampleExtent, RefusesAnExtentOutsideTheImageAndLeavesItAlone)
{
    const CxImage photo = Make24(20, 10, [](uint32_t x, uint32_t y, int) { return x * 10 + y; });
    // Zero, negative, just past the width of 20, NaN and infinity; halved for the height of 10,
    // 20.01 becomes 10.005, again just past the edge.
    for (const double bad : {0.0, -1.0, 20.01, std::nan(""), HUGE_VAL}) {
        CxImage wide = photo, tall = photo;
        EXPECT_FALSE(wide.ResampleExtent(5, 5, bad, 10.0)) << bad;
        EXPECT_FALSE(tall.ResampleExtent(5, 5, 20.0, bad * 0.5)) << bad;
        // A refused extent leaves the image byte for byte as it was.
        EXPECT_EQ(Bytes(wide), Bytes(photo));
        EXPECT_EQ(Bytes(tall), Bytes(photo));
    }
}

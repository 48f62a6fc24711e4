/*
 * Checks CxImage's orientation calls pixel by pixel. SourceOf maps each result pixel back to the
 * source pixel it must come from, and Apply runs the matching member call. The tests compare
 * copies of Patterned or Filled fixtures against the untouched original. Rotate2 is then checked
 * against the quarter-turn calls at right angles, and for its grown or kept size. It is also
 * checked for how each overflow mode fills uncovered corners, and for its alpha and palette
 * handling.
 */
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "engine/kit/ximage.h"
#include "kit/pixel_fixtures.h"

using fixtures::Patterned;
using fixtures::SameColor;

namespace {

// The expected source pixel (top-down) of each result pixel.
enum class Op { Right, Left, Half, Flip, Mirror };

// Inverse map for result pixel (x, y), where w and h are the source size and all coordinates are
// top-down. For Right on a 5x3 source the result is 3x5, and result (0, 0) reads source (0, 2),
// since sy = h - 1 - x = 2.
void SourceOf(Op op, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint32_t* sx, uint32_t* sy)
{
    switch (op) {
    case Op::Right: // result is h wide
        *sx = y;
        *sy = h - 1 - x;
        break;
    // Result row y reads source column w - 1 - y. With w = 5, result (2, 0) reads source (4, 2).
    case Op::Left:
        *sx = w - 1 - y;
        *sy = x;
        break;
    case Op::Half:
        *sx = w - 1 - x;
        *sy = h - 1 - y;
        break;
    // Flip reverses only the rows and Mirror only the columns, so neither swaps the sides.
    case Op::Flip:
        *sx = x;
        *sy = h - 1 - y;
        break;
    case Op::Mirror:
        *sx = w - 1 - x;
        *sy = y;
        break;
    }
}

// Runs the in-place member call for op and passes its success flag through. Flip and Mirror get
// (false, true) here, unlike the (false, false) calls below that leave the alpha plane where it
// was.
bool Apply(CxImage& img, Op op)
{
    switch (op) {
    case Op::Right:
        return img.RotateRight();
    case Op::Left:
        return img.RotateLeft();
    case Op::Half:
        return img.Rotate180();
    case Op::Flip:
        return img.Flip(false, true);
    case Op::Mirror:
        return img.Mirror(false, true);
    }
    // Reached only for an Op value outside the five cases; false then makes ASSERT_TRUE fail.
    return false;
}

} // namespace

// Sizes that cross the 64-pixel tiles and odd packed-bit widths.
TEST(Orientation, PixelExactOnEveryDepthWithAlpha)
{
    struct Size {
        uint32_t w, h;
    };
    // Depths 1 and 4 pack several pixels per byte and 8 uses a palette, so each storage layout is
    // turned.
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
        for (Size s : {Size{5, 3}, Size{70, 131}}) {
            for (Op op : {Op::Right, Op::Left, Op::Half, Op::Flip, Op::Mirror}) {
                // Each combination starts from a fresh fixture, so one operation's result never
                // feeds the next.
                const CxImage src = Patterned(s.w, s.h, bpp, true);
                CxImage img(src);
                // The X DPI set before the call must come out unchanged, even from a quarter turn
                // that swaps the sides.
                img.SetXDPI(300);
                ASSERT_TRUE(Apply(img, op));
                // Only quarter turns swap the sides: 5x3 becomes 3x5, while Half, Flip and Mirror
                // keep 5x3.
                const bool swap = op == Op::Right || op == Op::Left;
                ASSERT_EQ(img.GetWidth(), swap ? s.h : s.w);
                ASSERT_EQ(img.GetHeight(), swap ? s.w : s.h);
                EXPECT_EQ(img.GetBpp(), bpp);
                EXPECT_EQ(img.GetXDPI(), 300);
                // Patterned was asked for alpha, so the result must still carry an alpha plane.
                ASSERT_TRUE(img.AlphaIsValid());
                for (uint32_t y = 0; y < img.GetHeight(); ++y) {
                    for (uint32_t x = 0; x < img.GetWidth(); ++x) {
                        uint32_t sx = 0, sy = 0;
                        // Compared against the untouched src through the inverse map, so an error
                        // in the operation cannot cancel itself out.
                        SourceOf(op, s.w, s.h, x, y, &sx, &sy);
                        ASSERT_TRUE(SameColor(img.PixelColorTop(x, y), src.PixelColorTop(sx, sy)))
                            << "bpp " << bpp << " op " << int(op) << " at " << x << "," << y;
                    }
                }
            }
        }
    }
}

// With (false, false) the colour is still reoriented, but every alpha value must stay at its
// original place.
TEST(Orientation, FlipAndMirrorLeaveAlphaWhenAsked)
{
    const CxImage src = Patterned(4, 3, 24, true);
    CxImage a(src), b(src);
    ASSERT_TRUE(a.Flip(false, false));
    ASSERT_TRUE(b.Mirror(false, false));
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(a.AlphaLine(y)[x], src.AlphaLine(y)[x]);
            EXPECT_EQ(b.AlphaLine(y)[x], src.AlphaLine(y)[x]);
        }
    }
    // The colour did flip: result row 0 holds source row 2 of the 3-row picture.
    EXPECT_EQ(a.PixelColorTop(0, 0).rgbGreen, src.PixelColorTop(0, 2).rgbGreen);
}

// With a target image, RotateRight writes the turned picture into dst and leaves the caller's
// image, its size included, as it was.
TEST(Orientation, TargetImageLeavesSourceAlone)
{
    CxImage src = Patterned(5, 3, 24);
    const CxImage before(src);
    CxImage dst;
    ASSERT_TRUE(src.RotateRight(&dst));
    EXPECT_EQ(dst.GetWidth(), 3u);
    EXPECT_EQ(src.GetWidth(), 5u);
    EXPECT_TRUE(SameColor(src.PixelColorTop(4, 2), before.PixelColorTop(4, 2)));
    // Per SourceOf Right with h = 3, dst (0, 0) comes from source (0, 2).
    EXPECT_TRUE(SameColor(dst.PixelColorTop(0, 0), before.PixelColorTop(0, 2)));
}

// Rotate2 at whole multiples of 90 must match the quarter-turn calls exactly for each tested
// interpolation value. 90 and -270 both mean a right turn, and 270 and -90 a left turn.
TEST(Rotate2, RightAnglesEqualTheQuarterTurns)
{
    for (uint32_t bpp : {4u, 24u}) {
        for (uint32_t interp : {1u, 5u, 6u}) {
            struct Case {
                float angle;
                Op op;
            };
            for (Case c : {Case{90, Op::Right}, Case{-270, Op::Right}, Case{180, Op::Half},
                           Case{270, Op::Left}, Case{-90, Op::Left}}) {
                const CxImage src = Patterned(7, 4, bpp);
                CxImage a(src), b(src);
                // The true argument is the flag the general-path test below sets false. The last
                // false lets the size change, so 7x4 becomes 4x7.
                ASSERT_TRUE(
                    a.Rotate2(c.angle, nullptr, interp, OM_BACKGROUND, nullptr, true, false));
                ASSERT_TRUE(Apply(b, c.op));
                ASSERT_EQ(a.GetWidth(), b.GetWidth());
                ASSERT_EQ(a.GetHeight(), b.GetHeight());
                EXPECT_EQ(a.GetBpp(), bpp);
                for (uint32_t y = 0; y < a.GetHeight(); ++y)
                    for (uint32_t x = 0; x < a.GetWidth(); ++x)
                        ASSERT_TRUE(SameColor(a.PixelColorTop(x, y), b.PixelColorTop(x, y)))
                            << c.angle << " " << interp << " " << x << "," << y;
            }
        }
    }
}

TEST(Rotate2, HalfTurnKeepingTheSizeIsExactToo)
{
    const CxImage src = Patterned(7, 4, 24);
    CxImage a(src), b(src);
    // A half turn of a 7x4 picture is still 7x4, so keeping the size changes nothing and even a
    // B-spline result must equal Rotate180.
    ASSERT_TRUE(a.Rotate2(180, nullptr, IM_BSPLINE, OM_COLOR, nullptr, true, true));
    ASSERT_TRUE(b.Rotate180());
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 7; ++x)
            ASSERT_TRUE(SameColor(a.PixelColorTop(x, y), b.PixelColorTop(x, y)));
}

// Without the shortcut the general path at 90 degrees still lands every
// pixel exactly (nearest neighbour and interpolating kernels at whole positions).
TEST(Rotate2, GeneralPathAtNinetyDegreesIsExact)
{
    const CxImage src = Patterned(6, 4, 24);
    for (uint32_t interp : {1u, 2u, 5u, 6u}) {
        CxImage a(src), b(src);
        // OM_REPEAT reuses picture pixels at the edges (see OverflowFillsTheCorners), so a sample
        // landing just outside cannot bring in a fill colour.
        ASSERT_TRUE(a.Rotate2(90, nullptr, interp, OM_REPEAT, nullptr, false, false));
        ASSERT_TRUE(b.RotateRight());
        // The 6x4 source becomes 4x6, as RotateRight gives.
        ASSERT_EQ(a.GetWidth(), 4u);
        ASSERT_EQ(a.GetHeight(), 6u);
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                ASSERT_TRUE(SameColor(a.PixelColorTop(x, y), b.PixelColorTop(x, y)))
                    << interp << " " << x << "," << y;
    }
}

TEST(Rotate2, GrowsToHoldTheTurnedPictureOrKeepsSize)
{
    CxImage a = fixtures::Filled(100, 50, 10, 20, 30);
    ASSERT_TRUE(a.Rotate2(30, nullptr, IM_BILINEAR, OM_COLOR, nullptr, true, false));
    // 100 cos 30 + 50 sin 30 = 111.6; 100 sin 30 + 50 cos 30 = 93.3
    EXPECT_EQ(a.GetWidth(), 112u);
    // The grown size is rounded up: 111.6 gives 112 and 93.3 gives 94.
    EXPECT_EQ(a.GetHeight(), 94u);

    CxImage b = fixtures::Filled(100, 50, 10, 20, 30);
    // With the last argument true the size stays 100x50 and the turned picture is cut to fit.
    ASSERT_TRUE(b.Rotate2(30, nullptr, IM_BILINEAR, OM_COLOR, nullptr, true, true));
    EXPECT_EQ(b.GetWidth(), 100u);
    EXPECT_EQ(b.GetHeight(), 50u);
    // The centre keeps the picture, the corners are uncovered: white by default.
    EXPECT_EQ(b.PixelColorTop(50, 25).rgbRed, 10);
    // Corner (0, 0) lies outside the picture turned by 30 degrees, so it shows the fill red 255
    // rather than the picture's 10.
    EXPECT_EQ(b.PixelColorTop(0, 0).rgbRed, 255);
    EXPECT_EQ(b.PixelColorTop(99, 49).rgbBlue, 255);
}

// At 45 degrees every corner of the grown image is uncovered. OM_COLOR and OM_BACKGROUND use the
// replacement colour, or white when none is given. OM_REPEAT, OM_WRAP and OM_MIRROR reuse picture
// pixels, so the uniform colour 10, 20, 30 shows even when red is passed.
TEST(Rotate2, OverflowFillsTheCorners)
{
    // RGBQUAD stores blue, green, red, reserved, so this is pure red.
    const RGBQUAD red{0, 0, 255, 255};
    struct Case {
        uint32_t overflow;
        const RGBQUAD* repl;
        uint8_t r, g, b;
    };
    for (uint32_t interp : {1u, 3u, 5u, 6u, 8u}) {
        for (Case c :
             {Case{OM_COLOR, &red, 255, 0, 0}, Case{OM_COLOR, nullptr, 255, 255, 255},
              Case{OM_BACKGROUND, &red, 255, 0, 0}, Case{OM_BACKGROUND, nullptr, 255, 255, 255},
              Case{OM_REPEAT, &red, 10, 20, 30}, Case{OM_WRAP, &red, 10, 20, 30},
              Case{OM_MIRROR, &red, 10, 20, 30}}) {
            CxImage img = fixtures::Filled(40, 30, 10, 20, 30);
            ASSERT_TRUE(img.Rotate2(45, nullptr, interp, c.overflow, c.repl, true, false));
            // None of these modes creates an alpha plane; OM_TRANSPARENT below does.
            EXPECT_FALSE(img.AlphaIsValid());
            // The top-left and bottom-right pixels of the grown image both lie outside the turned
            // rectangle.
            for (auto [x, y] : {std::pair{0u, 0u}, {img.GetWidth() - 1, img.GetHeight() - 1}}) {
                const RGBQUAD p = img.PixelColorTop(x, y);
                EXPECT_EQ(p.rgbRed, c.r) << interp << " method " << c.overflow;
                EXPECT_EQ(p.rgbGreen, c.g) << interp << " method " << c.overflow;
                EXPECT_EQ(p.rgbBlue, c.b) << interp << " method " << c.overflow;
            }
            // Any interpolation of a uniform picture keeps its colour inside.
            const RGBQUAD mid = img.PixelColorTop(img.GetWidth() / 2, img.GetHeight() / 2);
            EXPECT_EQ(mid.rgbRed, 10) << interp;
            EXPECT_EQ(mid.rgbBlue, 30) << interp;
        }
    }
}

// OM_TRANSPARENT creates an alpha plane: 0 in an uncovered corner, 255 in the middle and partial
// values along the edges.
TEST(Rotate2, TransparentCreatesAlpha)
{
    CxImage img = fixtures::Filled(40, 30, 10, 20, 30);
    ASSERT_TRUE(img.Rotate2(30, nullptr, IM_BICUBIC2, OM_TRANSPARENT, nullptr, true, false));
    ASSERT_TRUE(img.AlphaIsValid());
    EXPECT_EQ(img.AlphaLine(0)[0], 0);
    EXPECT_EQ(img.AlphaLine(img.GetHeight() / 2)[img.GetWidth() / 2], 255);
    // Premultiplied mixing: edge pixels keep the picture's colour, not the fill's.
    for (uint32_t x = 0; x < img.GetWidth(); ++x) {
        const uint8_t a = img.AlphaLine(img.GetHeight() / 2)[x];
        // Only pixels mixed from both picture and fill on the middle row are checked, with a
        // tolerance of 3.
        if (a > 20 && a < 235) {
            EXPECT_NEAR(img.PixelColorTop(x, img.GetHeight() / 2).rgbRed, 10, 3);
        }
    }
}

// For an 8-bit palette image, OM_BACKGROUND fills with the transparent index 7 instead of the
// black replacement colour. The depth and the transparent index are kept.
TEST(Rotate2, BackgroundOfAPaletteImageIsItsTransparentIndex)
{
    CxImage img = Patterned(20, 10, 8);
    img.SetTransIndex(7);
    const RGBQUAD black{0, 0, 0, 0};
    ASSERT_TRUE(img.Rotate2(20, nullptr, IM_NEAREST_NEIGHBOUR, OM_BACKGROUND, &black, true, false));
    EXPECT_EQ(img.GetBpp(), 8u);
    EXPECT_EQ(img.PixelIndexTop(0, 0), 7);
    EXPECT_EQ(img.GetTransIndex(), 7);
}

// An interpolating kernel turns a 4-bit palette image into 24 bpp. An 8-bit grey image stays 8-bit
// grey, and nearest neighbour keeps 4 bpp.
TEST(Rotate2, InterpolationRaisesPaletteImagesButKeepsGrey)
{
    CxImage pal = Patterned(20, 10, 4);
    ASSERT_TRUE(pal.Rotate2(10, nullptr, IM_BICUBIC2, OM_REPEAT, nullptr, true, false));
    EXPECT_EQ(pal.GetBpp(), 24u);

    CxImage grey;
    ASSERT_TRUE(grey.Create(20, 10, 8));
    // Every index is 100, so any weighted mix at the centre must also give 100.
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            grey.ScanLine(y)[x] = 100;
    ASSERT_TRUE(grey.Rotate2(10, nullptr, IM_LANCZOS, OM_REPEAT, nullptr, true, false));
    EXPECT_EQ(grey.GetBpp(), 8u);
    EXPECT_TRUE(grey.IsGrayScale());
    EXPECT_EQ(grey.ScanLine(5)[10], 100);

    CxImage nearest = Patterned(20, 10, 4);
    ASSERT_TRUE(
        nearest.Rotate2(10, nullptr, IM_NEAREST_NEIGHBOUR, OM_REPEAT, nullptr, true, false));
    EXPECT_EQ(nearest.GetBpp(), 4u);
}

// Each interpolation value from 1 to 18 must keep a uniform picture within one step, which needs
// kernel weights that sum to one. OM_REPEAT with the size kept leaves no fill, so every third
// pixel can be checked, corners included.
TEST(Rotate2, EveryKernelKeepsAUniformPicture)
{
    for (uint32_t interp = 1; interp <= 18; ++interp) {
        CxImage img = fixtures::Filled(30, 20, 200, 100, 50);
        ASSERT_TRUE(img.Rotate2(33, nullptr, interp, OM_REPEAT, nullptr, true, true)) << interp;
        for (uint32_t y = 0; y < 20; y += 3) {
            for (uint32_t x = 0; x < 30; x += 3) {
                const RGBQUAD p = img.PixelColorTop(x, y);
                ASSERT_NEAR(p.rgbRed, 200, 1) << interp;
                ASSERT_NEAR(p.rgbGreen, 100, 1) << interp;
                ASSERT_NEAR(p.rgbBlue, 50, 1) << interp;
            }
        }
    }
}

// An image that already has alpha takes the replacement colour's alpha, 0 here, in uncovered
// corners, while the covered centre stays 255.
TEST(Rotate2, ReplacementAlphaFillsAnAlphaPlane)
{
    CxImage img = fixtures::Filled(20, 20, 1, 2, 3);
    ASSERT_TRUE(img.AlphaCreate());
    const RGBQUAD clear{0, 0, 0, 0};
    ASSERT_TRUE(img.Rotate2(45, nullptr, IM_NEAREST_NEIGHBOUR, OM_BACKGROUND, &clear, true, false));
    EXPECT_EQ(img.AlphaLine(0)[0], 0);
    EXPECT_EQ(img.AlphaLine(img.GetHeight() / 2)[img.GetWidth() / 2], 255);
}

// Box takes the one pixel whose span holds the sample point. At exact half
// positions (every quarter turn that keeps the size of a picture whose sides
// differ by an odd number) it once found none and painted the fill inside.
TEST(Rotate2, BoxPaintsThePictureWhereverThePictureIs)
{
    // White marks the fill, because a 24-bit Patterned picture holds no white pixel.
    const RGBQUAD white{255, 255, 255, 255};
    const struct {
        float angle;
        uint32_t w, h;
    } cases[] = {{90, 21, 10}, {270, 21, 10}, {90, 10, 21},  {-90, 64, 43},
                 {45, 64, 43}, {135, 64, 43}, {225, 64, 43}, {315, 64, 43}};
    for (const auto& c : cases) {
        CxImage img = Patterned(c.w, c.h, 24); // no white pixel
        ASSERT_TRUE(img.Rotate2(c.angle, nullptr, IM_BOX, OM_COLOR, &white, true, true));
        ASSERT_EQ(img.GetWidth(), c.w);
        // Turns each result pixel's centre about the picture centre back into the source. At 90 on
        // 21x10, result (0, 0) has dx = -10, dy = -4.5, so sx = 6 and sy = 15, which is past the
        // 10 rows, so fill is allowed there.
        const double rad = c.angle * std::numbers::pi / 180.0;
        const double cs = std::cos(rad), sn = std::sin(rad);
        uint32_t fill = 0;
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                const RGBQUAD p = img.PixelColorTop(x, y);
                const bool isFill = p.rgbRed == 255 && p.rgbGreen == 255 && p.rgbBlue == 255;
                fill += isFill;
                // Where the pixel's centre falls in the source (pixel i spans i..i+1).
                const double dx = x + 0.5 - c.w / 2.0, dy = y + 0.5 - c.h / 2.0;
                const double sx = dx * cs + dy * sn + c.w / 2.0;
                const double sy = -dx * sn + dy * cs + c.h / 2.0;
                // The 0.01 margin leaves out points on the picture border, where either picture or
                // fill is acceptable.
                const bool inside = sx > 0.01 && sx < c.w - 0.01 && sy > 0.01 && sy < c.h - 0.01;
                ASSERT_FALSE(inside && isFill) << c.angle << " at " << x << "," << y;
            }
        // At a quarter turn with the size kept, only a square of the shorter side is covered. For
        // 21x10 that is 100 of 210 pixels, so exactly 110 must be fill.
        if (std::fmod(c.angle, 90.0f) == 0.0f) {
            const uint32_t side = std::min(c.w, c.h);
            EXPECT_EQ(fill, c.w * c.h - side * side) << c.angle;
        }
    }
}

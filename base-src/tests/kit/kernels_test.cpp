/*
 * Checks the resampling kernel that KernelFor returns for each interpolation code from 1 to 18.
 * Each kernel is even, positive at 0 and zero past its support. The interpolating kernels are 1 at
 * 0 and 0 at the other integers, the splines sum to one, and chosen weights match closed-form
 * values. Codes 0 and 19 have no kernel.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "engine/kit/kernels.h"
#include "engine/kit/ximage.h"

TEST(Kernels, OneKernelPerInterpolationCode)
{
    EXPECT_EQ(KernelFor(0), nullptr);
    EXPECT_EQ(KernelFor(19), nullptr);
    EXPECT_STREQ(KernelFor(IM_NEAREST_NEIGHBOUR)->name, "nearest");
    EXPECT_STREQ(KernelFor(IM_LANCZOS)->name, "lanczos");
    EXPECT_STREQ(KernelFor(IM_POWER)->name, "power");
    for (uint32_t m = 1; m <= 18; ++m) {
        const ResampleKernel* k = KernelFor(m);
        ASSERT_NE(k, nullptr) << m;
        EXPECT_GT(k->support, 0.0) << k->name;
        EXPECT_GT(k->weight(0.0), 0.0) << k->name;
        // Steps of 0.125 land exactly on a support of 0.5, so box and nearest are tested at their
        // very edge.
        for (double x = 0; x < 6; x += 0.125) {
            // Box and nearest take the right end of their span, not the left.
            if (x != k->support || k->support != 0.5) {
                EXPECT_DOUBLE_EQ(k->weight(x), k->weight(-x)) << k->name << " at " << x;
            }
            // The small margin keeps rounding in the support value from flagging a weight taken at
            // the support itself.
            if (x > k->support + 1e-12) {
                EXPECT_EQ(k->weight(x), 0.0) << k->name << " at " << x;
            }
        }
    }
}

// Interpolating kernels are 1 at 0 and 0 at the other integers, so enlarging
// passes through the source samples.
TEST(Kernels, InterpolatingKernelsHitTheSamples)
{
    for (const uint32_t m : {IM_BILINEAR, IM_BICUBIC, IM_BICUBIC2, IM_LANCZOS, IM_HERMITE,
                             IM_HAMMING, IM_SINC, IM_BLACKMAN, IM_CATROM, IM_HANNING, IM_POWER}) {
        const ResampleKernel* k = KernelFor(m);
        EXPECT_NEAR(k->weight(0.0), 1.0, 1e-12) << k->name;
        for (int i = 1; i <= 4; ++i)
            EXPECT_NEAR(k->weight(i), 0.0, 1e-12) << k->name << " at " << i;
    }
}

// The cubic and the quadratic splines sum to one over the integer shifts:
// a flat signal stays flat without normalising.
TEST(Kernels, SplinesArePartitionsOfUnity)
{
    for (const uint32_t m : {IM_BILINEAR, IM_BSPLINE, IM_BICUBIC, IM_BICUBIC2, IM_QUADRATIC,
                             IM_MITCHELL, IM_CATROM, IM_HERMITE}) {
        const ResampleKernel* k = KernelFor(m);
        for (double t = 0; t < 1; t += 0.0625) {
            double sum = 0;
            // Shifts from -4 to 4 cover the whole support of every kernel listed, so no nonzero
            // term is left out of the sum.
            for (int i = -4; i <= 4; ++i)
                sum += k->weight(t + i);
            EXPECT_NEAR(sum, 1.0, 1e-9) << k->name << " at " << t;
        }
    }
}

TEST(Kernels, KnownValues)
{
    struct Case {
        uint32_t method;
        double x, weight;
    };
    const double pi = 3.14159265358979323846;
    // The cubic values follow (a+2)|x|^3 - (a+3)|x|^2 + 1 inside 1. With a = -1 at 0.5 this is
    // 0.125 - 0.5 + 1 = 0.625, and with a = -1/2 it is 0.1875 - 0.625 + 1 = 0.5625. The Lanczos
    // value is sinc(0.5) times sinc(0.5/3).
    const Case cases[] = {
        {IM_BILINEAR, 0.25, 0.75},
        {IM_BSPLINE, 0.0, 2.0 / 3.0},
        {IM_BSPLINE, 1.0, 1.0 / 6.0},
        {IM_BICUBIC, 0.5, 0.625}, // a = -1
        {IM_BICUBIC, 1.5, -0.125},
        {IM_BICUBIC2, 0.5, 0.5625}, // a = -1/2
        {IM_BICUBIC2, 1.5, -0.0625},
        {IM_CATROM, 1.5, -0.0625},
        {IM_MITCHELL, 0.0, 8.0 / 9.0},
        {IM_MITCHELL, 1.0, 1.0 / 18.0},
        {IM_HERMITE, 0.5, 0.5},
        {IM_LANCZOS, 0.5, (2 / pi) * (std::sin(pi / 6) / (pi / 6))},
        {IM_GAUSSIAN, 0.5, std::exp(-0.5)},
        {IM_QUADRATIC, 0.0, 0.75},
        {IM_QUADRATIC, 1.0, 0.125},
        {IM_POWER, 0.5, 0.75},
        {IM_BOX, 0.5, 1.0},
        {IM_BOX, -0.5, 0.0},
        {IM_BESSEL, 1.2196698912665045, 0.0}, // first zero of the jinc
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KernelFor(c.method)->weight(c.x), c.weight, 1e-9)
            << KernelFor(c.method)->name << " at " << c.x;
}

// "Soft" rings less than "hard": a smaller negative lobe.
TEST(Kernels, SoftBicubicIsSmootherThanHard)
{
    const ResampleKernel* hard = KernelFor(IM_BICUBIC);
    const ResampleKernel* soft = KernelFor(IM_BICUBIC2);
    // x runs from 1.125 to 1.875, inside the outer lobe where both cubics are negative.
    for (double x = 1.125; x < 2; x += 0.125)
        EXPECT_LT(std::fabs(soft->weight(x)), std::fabs(hard->weight(x))) << x;
}

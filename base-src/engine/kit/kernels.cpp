#include "engine/kit/kernels.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = kPi * x;
    return std::sin(px) / px;
}

// 2 J1(pi x) / (pi x): the radial counterpart of sinc, 1 at 0.
double Jinc(double x)
{
    if (x == 0.0)
        return 1.0;
    const double px = kPi * std::fabs(x);
    return 2.0 * std::cyl_bessel_j(1.0, px) / px;
}

// Keys' cubic convolution with parameter a (a = -0.5 is Catmull-Rom).
double Keys(double x, double a)
{
    x = std::fabs(x);
    if (x < 1.0)
        return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0)
        return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
    return 0.0;
}

// Mitchell-Netravali cubic with parameters B and C.
double MitchellNetravali(double x, double B, double C)
{
    x = std::fabs(x);
    if (x < 1.0)
        return ((12.0 - 9.0 * B - 6.0 * C) * x * x * x + (-18.0 + 12.0 * B + 6.0 * C) * x * x +
                (6.0 - 2.0 * B)) /
               6.0;
    if (x < 2.0)
        return ((-B - 6.0 * C) * x * x * x + (6.0 * B + 30.0 * C) * x * x +
                (-12.0 * B - 48.0 * C) * x + (8.0 * B + 24.0 * C)) /
               6.0;
    return 0.0;
}

// Box and nearest take (-1/2, 1/2]: the pixel whose span holds the sample point.
double Nearest(double x)
{
    return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
}
double Bilinear(double x)
{
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}
double BSpline(double x)
{
    return MitchellNetravali(x, 1.0, 0.0);
}
double BicubicHard(double x)
{
    return Keys(x, -1.0);
}
double BicubicSoft(double x)
{
    return Keys(x, -0.5);
}
double Lanczos(double x)
{
    return std::fabs(x) < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}
double Box(double x)
{
    return Nearest(x);
}
double Hermite(double x)
{
    x = std::fabs(x);
    return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}
double Hamming(double x)
{
    return std::fabs(x) < 3.0 ? Sinc(x) * (0.54 + 0.46 * std::cos(kPi * x / 3.0)) : 0.0;
}
double PlainSinc(double x)
{
    return std::fabs(x) < 4.0 ? Sinc(x) : 0.0;
}
double Blackman(double x)
{
    if (std::fabs(x) >= 3.0)
        return 0.0;
    const double t = kPi * x / 3.0;
    return Sinc(x) * (0.42 + 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t));
}
// First and third zeros of jinc: the window stretches its first lobe over three.
constexpr double kJincZero1 = 1.2196698912665045;
constexpr double kJincZero3 = 3.2383154841662362;
double Bessel(double x)
{
    return std::fabs(x) < kJincZero3 ? Jinc(x) * Jinc(x * kJincZero1 / kJincZero3) : 0.0;
}
double Gaussian(double x)
{
    return std::fabs(x) < 2.0 ? std::exp(-2.0 * x * x) : 0.0;
}
double Quadratic(double x)
{
    x = std::fabs(x);
    if (x < 0.5)
        return 0.75 - x * x;
    if (x < 1.5)
        return 0.5 * (x - 1.5) * (x - 1.5);
    return 0.0;
}
double Mitchell(double x)
{
    return MitchellNetravali(x, 1.0 / 3.0, 1.0 / 3.0);
}
double CatmullRom(double x)
{
    return MitchellNetravali(x, 0.0, 0.5);
}
double Hanning(double x)
{
    return std::fabs(x) < 3.0 ? Sinc(x) * (0.5 + 0.5 * std::cos(kPi * x / 3.0)) : 0.0;
}
double Power(double x)
{
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x * x : 0.0;
}

// In the order of the interpolation codes 1..18.
const ResampleKernel kKernels[] = {
    {Nearest, 0.5, "nearest"},      // 1 on (-1/2, 1/2], support 1/2; never widened
    {Bilinear, 1.0, "bilinear"},    // 1 - |x|, support 1
    {BSpline, 2.0, "bspline"},      // cubic B-spline (Mitchell-Netravali B=1, C=0), support 2
    {BicubicHard, 2.0, "bicubic"},  // Keys cubic convolution a = -1 (sharper), support 2
    {BicubicSoft, 2.0, "bicubic2"}, // Keys cubic convolution a = -1/2 (softer), support 2
    {Lanczos, 3.0, "lanczos"},      // sinc(x) sinc(x/3), support 3
    {Box, 0.5, "box"},              // 1 on (-1/2, 1/2], support 1/2; area average when reducing
    {Hermite, 1.0, "hermite"},      // 2|x|^3 - 3|x|^2 + 1, support 1
    {Hamming, 3.0, "hamming"},      // sinc(x) (0.54 + 0.46 cos(pi x/3)), support 3
    {PlainSinc, 4.0, "sinc"},       // sin(pi x)/(pi x) cut at 4 lobes, support 4
    {Blackman, 3.0, "blackman"},    // sinc(x) (0.42 + 0.5 cos(pi x/3) + 0.08 cos(2 pi x/3)), 3
    {Bessel, kJincZero3, "bessel"}, // jinc(x) jinc(x z1/z3), jinc = 2 J1(pi x)/(pi x), 3.2383
    {Gaussian, 2.0, "gaussian"},    // exp(-2 x^2) (sigma 1/2), support 2
    {Quadratic, 1.5, "quadratic"},  // 3/4 - x^2 below 1/2, (|x| - 3/2)^2 / 2 below 3/2; 1.5
    {Mitchell, 2.0, "mitchell"},    // Mitchell-Netravali B = C = 1/3, support 2
    {CatmullRom, 2.0, "catrom"},    // Mitchell-Netravali B = 0, C = 1/2, support 2
    {Hanning, 3.0, "hanning"},      // sinc(x) (0.5 + 0.5 cos(pi x/3)), support 3
    {Power, 1.0, "power"},          // 1 - x^2 (second-power bell), support 1
};

} // namespace

const ResampleKernel* KernelFor(uint32_t method)
{
    if (method < 1 || method > sizeof(kKernels) / sizeof(kKernels[0]))
        return nullptr;
    return &kKernels[method - 1];
}

#pragma once

#include <cstdint>

// A separable interpolation kernel: the weight of a source sample at distance x
// (in source pixels when enlarging) and the distance beyond which it is 0.
// Weights are not normalised; callers divide by the sum of the taps they use.
struct ResampleKernel {
    double (*weight)(double x);
    double support;
    const char* name;
};

// The kernel of an interpolation code 1..18 (InterpolationMethod); null otherwise.
const ResampleKernel* KernelFor(uint32_t method);

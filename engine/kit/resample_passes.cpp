/*
 * Fixed-point convolution and alpha passes for an 8-bit resampler. ConvolveRows mixes several
 * source rows into one output row, byte by byte. ConvolveRow applies an Axis's per-output tap
 * lists along one row of single-byte or interleaved three-byte pixels. PremultiplyBgr scales
 * colours by alpha. Each entry point first does as much as fits in whole vectors with the widest
 * instruction set present (AVX2 and SSSE3 are picked by run-time flags, SSE2 at compile time),
 * then finishes the rest with scalar loops that round the same way: add kRound, shift by
 * kWeightBits, clamp to 0..255.
 */
#include "engine/kit/resample_passes.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 where the processor has it, chosen at run time.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Only the compiler and target are checked here, and kHasAvx2 makes the run-time choice. When this
// macro is not defined, the #if KADREL_RESAMPLE_AVX2 tests read it as 0 and drop the AVX2 code.
#define KADREL_RESAMPLE_AVX2 1
#endif

namespace kit::resample {

namespace {

// Half of one weight unit, added before each shift by kWeightBits so results round to nearest
// instead of truncating. With weights summing to kOne = 16384 and every sample 200, the sum is
// 8192 + 3276800, which shifts down to exactly 200.
constexpr int32_t kRound = 1 << (kWeightBits - 1);

inline uint8_t Clamp8(int32_t sum)
{
    // Negative weights can push a sum below zero and overshoot can pass 255, hence the clamp after
    // the arithmetic shift.
    return uint8_t(std::clamp(sum >> kWeightBits, 0, 255));
}

// Two neighbouring 16-bit weights as one 32-bit lane pair for pmaddwd.
inline int32_t WeightPair(int16_t a, int16_t b)
{
    // Each weight is cast to uint16_t first so a negative low weight does not sign-extend over the
    // high half: a = -1, b = 2 gives 0x0002FFFF.
    return int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16));
}

#if defined(__SSE2__)
// 16 bytes at a time, two rows per step: the bytes of both rows are
// interleaved into 16-bit pairs and multiplied by the weight pair with
// pmaddwd, which adds the two products into one 32-bit lane. An odd last row
// pairs with itself at weight 0. Starts at byte x; returns where it stopped.
size_t ConvolveRowsSse2(const uint8_t* const* rows, const int16_t* weights, int32_t taps,
                        uint8_t* out, size_t x, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(kRound);
    for (; x + 16 <= n; x += 16) {
        __m128i s0 = round, s1 = round, s2 = round, s3 = round;
        for (int32_t k = 0; k < taps; k += 2) {
            // For an odd count the last row is read twice, the second time with weight 0, so no
            // weight or row pointer past taps is touched. With taps = 3, k = 0 pairs rows 0 and 1,
            // and k = 2 pairs row 2 with itself.
            const int32_t k1 = k + 1 < taps ? k + 1 : k;
            const __m128i w = _mm_set1_epi32(WeightPair(weights[k], k1 > k ? weights[k1] : 0));
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k1] + x));
            // Widening each interleaved byte with zero makes it a non-negative 16-bit value, since
            // pmaddwd multiplies signed words.
            const __m128i lo = _mm_unpacklo_epi8(a, b);
            const __m128i hi = _mm_unpackhi_epi8(a, b);
            // s0..s3 collect bytes 0-3, 4-7, 8-11 and 12-15 of the block, the order the two packs
            // below put back together.
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
        }
        // The arithmetic shift keeps negative sums negative, so the unsigned pack clamps them to
        // 0, matching Clamp8.
        s0 = _mm_srai_epi32(s0, kWeightBits);
        s1 = _mm_srai_epi32(s1, kWeightBits);
        s2 = _mm_srai_epi32(s2, kWeightBits);
        s3 = _mm_srai_epi32(s3, kWeightBits);
        // Saturating packs clamp to 0..255.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), packed);
    }
    return x;
}
#endif

#if KADREL_RESAMPLE_AVX2
// The same on 32 bytes. The 256-bit unpacks and packs work within 128-bit
// halves; unpacking and packing again restores the byte order.
__attribute__((target("avx2"))) size_t ConvolveRowsAvx2(const uint8_t* const* rows,
                                                        const int16_t* weights, int32_t taps,
                                                        uint8_t* out, size_t x, size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(kRound);
    // Runs only over whole 32-byte blocks; the 16-byte and scalar steps in ConvolveRows take what
    // is left.
    for (; x + 32 <= n; x += 32) {
        __m256i s0 = round, s1 = round, s2 = round, s3 = round;
        for (int32_t k = 0; k < taps; k += 2) {
            const int32_t k1 = k + 1 < taps ? k + 1 : k;
            const __m256i w = _mm256_set1_epi32(WeightPair(weights[k], k1 > k ? weights[k1] : 0));
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k1] + x));
            const __m256i lo = _mm256_unpacklo_epi8(a, b);
            const __m256i hi = _mm256_unpackhi_epi8(a, b);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
        }
        s0 = _mm256_srai_epi32(s0, kWeightBits);
        s1 = _mm256_srai_epi32(s1, kWeightBits);
        s2 = _mm256_srai_epi32(s2, kWeightBits);
        s3 = _mm256_srai_epi32(s3, kWeightBits);
        const __m256i packed =
            _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), packed);
    }
    return x;
}

// Evaluated once during static initialisation; ConvolveRows and ConvolveRow3 test it on each call.
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

void ConvolveRows(const uint8_t* const* rows, const int16_t* weights, int32_t taps, uint8_t* out,
                  size_t n)
{
    // x is handed from the widest path to the narrower ones, each continuing where the previous
    // stopped. With AVX2 and n = 100, AVX2 covers bytes 0-95, the SSE2 step finds no whole 16-byte
    // block, and the scalar loop does 96-99.
    size_t x = 0;
#if KADREL_RESAMPLE_AVX2
    if (kHasAvx2)
        x = ConvolveRowsAvx2(rows, weights, taps, out, x, n);
#endif
#if defined(__SSE2__)
    x = ConvolveRowsSse2(rows, weights, taps, out, x, n);
#endif
    // Uses the same rounding and clamping as the vector paths, so a byte's value does not depend
    // on which path wrote it.
    for (; x < n; ++x) {
        int32_t sum = kRound;
        for (int32_t k = 0; k < taps; ++k)
            sum += weights[k] * rows[k][x];
        out[x] = Clamp8(sum);
    }
}

namespace {

void ConvolveRow1(const uint8_t* row, const Axis& axis, uint8_t* out, uint32_t outWidth)
{
    for (uint32_t i = 0; i < outWidth; ++i) {
        // With one channel, first[i] is both a pixel index and a byte offset.
        const uint8_t* p = row + axis.first[i];
        const int16_t* w = axis.weights.data() + axis.offset[i];
        const int32_t taps = axis.count[i];
        int32_t sum = kRound;
        int32_t k = 0;
#if defined(__SSE2__)
        // Eight taps a step, summed across the lanes at the end.
        const __m128i zero = _mm_setzero_si128();
        __m128i acc = zero;
        // Only whole groups of eight taps, so the 8-byte pixel load and the 8-weight load stay
        // within this output sample's taps. With taps = 11, taps 0-7 are done here and 8-10 in the
        // scalar loop.
        for (; k + 7 < taps; k += 8) {
            const __m128i px =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)), zero);
            const __m128i wt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(px, wt));
        }
        // Swapping the 64-bit halves, then adjacent 32-bit lanes, adding after each swap, leaves
        // the total of all four lanes in every lane; lane 0 is taken.
        acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
        acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
        sum += _mm_cvtsi128_si32(acc);
#endif
        for (; k < taps; ++k)
            sum += w[k] * p[k];
        out[i] = Clamp8(sum);
    }
}

#if defined(__SSE2__)
// Two pixels times a weight pair: their bytes interleaved (b0 b1 g0 g1 r0 r1
// . .) meet the pair in pmaddwd, giving the blue, green and red sums. Reads
// one byte past the second pixel.
inline __m128i TwoTaps(const uint8_t* p, const int16_t* w, __m128i zero)
{
    uint32_t u0, u1;
    // Two overlapping 4-byte loads: u0 holds b0 g0 r0 b1 and u1 holds b1 g1 r1 b2. memcpy lets
    // them start at any byte.
    std::memcpy(&u0, p, 4);
    std::memcpy(&u1, p + 3, 4);
    const __m128i px = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(u0)), _mm_cvtsi32_si128(int32_t(u1))), zero);
    // The fourth 32-bit lane, b1*w0 + b2*w1, has no use; StoreBgr writes only the first three
    // bytes.
    return _mm_madd_epi16(px, _mm_set1_epi32(WeightPair(w[0], w[1])));
}

inline __m128i OneTap(const uint8_t* p, int16_t w, __m128i zero)
{
    uint32_t u0 = 0;
    // Exactly three bytes are copied, so unlike TwoTaps this reads nothing past the pixel; the
    // fourth byte stays 0.
    std::memcpy(&u0, p, 3);
    const __m128i px =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(u0)), zero), zero);
    return _mm_madd_epi16(px, _mm_set1_epi32(WeightPair(w, 0)));
}

inline void StoreBgr(__m128i sum, uint8_t* out, __m128i zero)
{
    sum = _mm_srai_epi32(sum, kWeightBits);
    // The two saturating packs clamp each of the three sums to 0..255, as Clamp8 does.
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(sum, zero), zero);
    const uint32_t bgr = uint32_t(_mm_cvtsi128_si32(packed));
    out[0] = uint8_t(bgr);
    out[1] = uint8_t(bgr >> 8);
    out[2] = uint8_t(bgr >> 16);
}
#endif

#if KADREL_RESAMPLE_AVX2
// Four pixels per step: one 16-byte load, and pshufb spreads pixels 0 and 1,
// then 2 and 3, into the 16-bit pairs that pmaddwd wants. Reads four bytes
// past the fourth pixel.
__attribute__((target("avx2"))) void ConvolveRow3Avx2(const uint8_t* row, const Axis& axis,
                                                      uint8_t* out, uint32_t outWidth)
{
    const __m128i zero = _mm_setzero_si128();
    // Each index picks a source byte and each -1 zeroes the byte after it. This widens pixels 0
    // and 1 into the 16-bit pairs b0 b1, g0 g1, r0 r1, with the last four words zero.
    const __m128i first = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m128i second =
        _mm_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
    for (uint32_t i = 0; i < outWidth; ++i) {
        const uint8_t* p = row + size_t(axis.first[i]) * 3;
        const int16_t* w = axis.weights.data() + axis.offset[i];
        const int32_t taps = axis.count[i];
        __m128i sum = _mm_set1_epi32(kRound);
        int32_t k = 0;
        for (; k + 3 < taps; k += 4, p += 12) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Loads four weights, w[k..k+3]. Broadcasting dword 0 gives the pair (w0, w1) for the
            // first shuffle, and dword 1 (selector 0x55) gives the pair (w2, w3) for the second.
            const __m128i ws = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k));
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(_mm_shuffle_epi8(px, first), _mm_shuffle_epi32(ws, 0x00)));
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(_mm_shuffle_epi8(px, second), _mm_shuffle_epi32(ws, 0x55)));
        }
        // Remainders after whole groups of four: taps = 7 runs one four-tap step, one TwoTaps and
        // one OneTap.
        for (; k + 1 < taps; k += 2, p += 6)
            sum = _mm_add_epi32(sum, TwoTaps(p, w + k, zero));
        if (k < taps)
            sum = _mm_add_epi32(sum, OneTap(p, w[k], zero));
        StoreBgr(sum, out + 3 * size_t(i), zero);
    }
}
#endif

void ConvolveRow3(const uint8_t* row, const Axis& axis, uint8_t* out, uint32_t outWidth)
{
#if KADREL_RESAMPLE_AVX2
    // When AVX2 is present it handles every pixel, and the code below runs only without it.
    if (kHasAvx2)
        return ConvolveRow3Avx2(row, axis, out, outWidth);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t i = 0; i < outWidth; ++i) {
        // first[i] counts pixels, which are three bytes each.
        const uint8_t* p = row + size_t(axis.first[i]) * 3;
        const int16_t* w = axis.weights.data() + axis.offset[i];
        const int32_t taps = axis.count[i];
        __m128i sum = _mm_set1_epi32(kRound);
        int32_t k = 0;
        for (; k + 1 < taps; k += 2, p += 6)
            sum = _mm_add_epi32(sum, TwoTaps(p, w + k, zero));
        if (k < taps)
            sum = _mm_add_epi32(sum, OneTap(p, w[k], zero));
        StoreBgr(sum, out + 3 * size_t(i), zero);
    }
#else
    for (uint32_t i = 0; i < outWidth; ++i) {
        const uint8_t* p = row + size_t(axis.first[i]) * 3;
        const int16_t* w = axis.weights.data() + axis.offset[i];
        const int32_t taps = axis.count[i];
        int32_t b = kRound, g = kRound, r = kRound;
        for (int32_t k = 0; k < taps; ++k, p += 3) {
            b += w[k] * p[0];
            g += w[k] * p[1];
            r += w[k] * p[2];
        }
        out[3 * i] = Clamp8(b);
        out[3 * i + 1] = Clamp8(g);
        out[3 * i + 2] = Clamp8(r);
    }
#endif
}

} // namespace

void ConvolveRow(const uint8_t* row, const Axis& axis, int channels, uint8_t* out,
                 uint32_t outWidth)
{
    // Any channel count other than 3 takes the single-channel path, which treats each byte as a
    // separate sample.
    if (channels == 3)
        ConvolveRow3(row, axis, out, outWidth);
    else
        ConvolveRow1(row, axis, out, outWidth);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define KADREL_PREMULTIPLY_SSSE3 1
// 16 pixels a step: pshufb repeats each alpha under its three colour bytes,
// and the products are rounded in 16-bit lanes as in Premultiply.
__attribute__((target("ssse3"))) uint32_t
PremultiplyBgrSsse3(const uint8_t* bgr, const uint8_t* alpha, uint32_t width, uint8_t* out)
{
    // The 16 pixels' 48 colour bytes come as three 16-byte loads. Byte j of load k belongs to
    // pixel (16k + j) / 3, so each mask names the alpha byte to copy under every colour byte; load
    // 1 starts at byte 16, which is pixel 5.
    const __m128i spread[3] = {
        _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
        _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
        _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i by257 = _mm_set1_epi16(257);
    // (t + t / 256) / 256 is t * 257 / 65536 for t below 65536.
    const auto times = [&](__m128i c, __m128i a) {
        // c * a is at most 65025, and adding 128 still fits an unsigned 16-bit lane. The high half
        // of the product with 257 is t * 257 / 65536.
        return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(c, a), half), by257);
    };
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
        for (int k = 0; k < 3; ++k) {
            // Byte offset of the k-th 16-byte chunk of this block's 48 colour bytes.
            const size_t at = size_t(x) * 3 + 16 * size_t(k);
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + at));
            const __m128i ak = _mm_shuffle_epi8(a, spread[k]);
            const __m128i lo = times(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(ak, zero));
            const __m128i hi = times(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(ak, zero));
            // Every result is already at most 255, so the pack only narrows.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(lo, hi));
        }
    }
    // Returns the first pixel not done, a multiple of 16; PremultiplyBgr finishes the rest.
    return x;
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

} // namespace

void PremultiplyBgr(const uint8_t* bgr, const uint8_t* alpha, uint32_t width, uint8_t* out)
{
    uint32_t x = 0;
#if KADREL_PREMULTIPLY_SSSE3
    // The vector part runs first, then the per-pixel loop picks up where it stopped. Width 20
    // gives 16 pixels through SSSE3 and 4 through Premultiply, which rounds the same way.
    if (kHasSsse3)
        x = PremultiplyBgrSsse3(bgr, alpha, width, out);
#endif
    for (; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            out[3 * size_t(x) + c] = Premultiply(bgr[3 * size_t(x) + c], alpha[x]);
}

} // namespace kit::resample

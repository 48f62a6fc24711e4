#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The inner loops of resampling: 8-bit samples, weights in 2.14 fixed point,
// 32-bit sums, results rounded and clamped to 0..255.
namespace kit::resample {

constexpr int kWeightBits = 14;
constexpr int32_t kOne = 1 << kWeightBits;

// Taps along one axis: output sample i is the sum over k < count[i] of
// weights[offset[i] + k] times source sample first[i] + k. Weights of one
// output sample add up to kOne.
struct Axis {
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<int32_t> offset;
    std::vector<int16_t> weights;
};

// Rows of bytes, uninitialised, with room to read a little past the last one.
class Plane {
public:
    Plane() = default;
    Plane(size_t rowBytes, uint32_t rows)
        : m_stride(rowBytes), m_data(new uint8_t[rowBytes * rows + kSlack])
    {}
    uint8_t* Row(uint32_t y) { return m_data.get() + y * m_stride; }
    size_t Stride() const { return m_stride; }

    static constexpr size_t kSlack = 16;

private:
    size_t m_stride = 0;
    std::unique_ptr<uint8_t[]> m_data;
};

// A padded copy of one row, for the rows at the very end of a buffer.
class RowBuffer {
public:
    explicit RowBuffer(size_t bytes) : m_bytes(bytes), m_data(bytes + Plane::kSlack, 0) {}
    const uint8_t* Fill(const uint8_t* row)
    {
        std::memcpy(m_data.data(), row, m_bytes);
        return m_data.data();
    }

private:
    size_t m_bytes;
    std::vector<uint8_t> m_data;
};

// Vertical pass: out[x] = sum of weights[k] * rows[k][x], for bytes x < n.
void ConvolveRows(const uint8_t* const* rows, const int16_t* weights, int32_t taps, uint8_t* out,
                  size_t n);

// Horizontal pass over one row of pixels with 1 or 3 interleaved channels.
// With 3 channels it may read up to 4 bytes past the last pixel of the row
// (Plane::kSlack covers that).
void ConvolveRow(const uint8_t* row, const Axis& axis, int channels, uint8_t* out,
                 uint32_t outWidth);

// v * a / 255, rounded: t = v a + 128, (t + t / 256) / 256.
inline uint8_t Premultiply(uint32_t v, uint32_t a)
{
    const uint32_t t = v * a + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

// Blue, green, red of width pixels times their alpha / 255, rounded, into out.
void PremultiplyBgr(const uint8_t* bgr, const uint8_t* alpha, uint32_t width, uint8_t* out);

} // namespace kit::resample

#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include <QTemporaryDir>

#include "engine/kit/frame_allowance.h"
#include "engine/kit/ximage.h"
#include "support/codec_test_util.h"

namespace {

// Grants up to a fixed number of bytes and records what is held.
class CountingAllowance : public FrameAllowance {
public:
    explicit CountingAllowance(uint64_t limit) : m_limit(limit) {}

    bool Reserve(uint64_t bytes) override
    {
        std::lock_guard lock(m_lock);
        if (m_held + bytes > m_limit) {
            ++m_refused;
            return false;
        }
        m_held += bytes;
        m_peak = std::max(m_peak, m_held);
        return true;
    }
    void Return(uint64_t bytes) override
    {
        std::lock_guard lock(m_lock);
        m_held -= bytes;
    }
    uint64_t held() const
    {
        std::lock_guard lock(m_lock);
        return m_held;
    }
    uint64_t peak() const
    {
        std::lock_guard lock(m_lock);
        return m_peak;
    }
    int refused() const
    {
        std::lock_guard lock(m_lock);
        return m_refused;
    }

private:
    mutable std::mutex m_lock;
    uint64_t m_limit;
    uint64_t m_held = 0;
    uint64_t m_peak = 0;
    int m_refused = 0;
};

constexpr uint64_t kNoLimit = uint64_t(1) << 40;

} // namespace

// Every codec's image is made through the kit's allocator: each load is held
// to the allowance, and a refused one fails cleanly with nothing left held.
TEST(FrameAllowance, EveryCodecsImageIsCheckedAgainstTheAllowance)
{
    QTemporaryDir dir;
    constexpr uint32_t kW = 400, kH = 300;
    const struct {
        uint32_t format;
        uint32_t bpp;
        bool alpha;
        const char* name;
    } cases[] = {
        {CXIMAGE_FORMAT_BMP, 24, false, "a.bmp"}, {CXIMAGE_FORMAT_PNG, 24, true, "a.png"},
        {CXIMAGE_FORMAT_TIF, 24, false, "a.tif"}, {CXIMAGE_FORMAT_GIF, 8, false, "a.gif"},
        {CXIMAGE_FORMAT_JPG, 24, false, "a.jpg"}, {CXIMAGE_FORMAT_TGA, 24, true, "a.tga"},
        {CXIMAGE_FORMAT_PCX, 24, false, "a.pcx"}, {CXIMAGE_FORMAT_PNM, 24, false, "a.ppm"},
        {CXIMAGE_FORMAT_RAS, 24, false, "a.ras"}, {CXIMAGE_FORMAT_WBMP, 1, false, "a.wbmp"},
        {CXIMAGE_FORMAT_PGX, 8, false, "a.pgx"},  {CXIMAGE_FORMAT_JP2, 24, false, "a.jp2"},
        {CXIMAGE_FORMAT_ICO, 24, false, "a.ico"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t side = c.format == CXIMAGE_FORMAT_ICO ? 256 : kW;
        const uint32_t height = c.format == CXIMAGE_FORMAT_ICO ? 256 : kH;
        CxImage source = MakeImage(side, height, c.bpp, c.alpha);
        if (c.format == CXIMAGE_FORMAT_WBMP || c.format == CXIMAGE_FORMAT_PGX)
            source.SetGrayPalette();
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(source.Save(path, c.format));
        const uint64_t pixels = uint64_t(side) * height * std::max<uint32_t>(c.bpp, 8) / 8 / 2;

        {
            CountingAllowance room(kNoLimit);
            const ScopedFrameAllowance charged(room);
            CxImage image;
            ASSERT_TRUE(image.Load(path, c.format));
            EXPECT_GE(room.held(), uint64_t(image.GetSize()));
            image.Destroy();
            EXPECT_EQ(room.held(), 0u);
        }
        {
            // Less than half the image.
            CountingAllowance tight(pixels / 4);
            CxImage image;
            const ScopedFrameAllowance charged(tight);
            EXPECT_FALSE(image.Load(path, c.format));
            EXPECT_FALSE(image.IsValid());
            EXPECT_GT(tight.refused(), 0);
            EXPECT_EQ(tight.held(), 0u);
        }
    }
}

// The operations make their images through the same allocator.
TEST(FrameAllowance, AnOperationThatIsRefusedFailsAndLeavesTheImage)
{
    CxImage image = MakeImage(200, 100, 24, true);
    const CxImage large = MakeImage(400, 400, 24);
    CountingAllowance room(image.GetSize());
    const ScopedFrameAllowance charged(room);
    EXPECT_FALSE(image.Resample2(400, 200, IM_BICUBIC2));
    EXPECT_FALSE(image.Expand(0, 0, 400, 400, RGBQUAD{}));
    CxImage copy;
    EXPECT_FALSE(copy.Copy(large));
    EXPECT_EQ(image.GetWidth(), 200u);
    EXPECT_EQ(image.GetHeight(), 100u);
    EXPECT_TRUE(image.Resample2(100, 50, IM_BICUBIC2));
    EXPECT_EQ(image.GetWidth(), 100u);
    // Pixels and alpha, each rounded up to 64 bytes.
    EXPECT_GE(room.held(), uint64_t(image.GetSize()) + 100 * 50);
    EXPECT_LT(room.held(), uint64_t(image.GetSize()) + 100 * 50 + 128);
}

TEST(FrameAllowance, ScopesNestAndBytesGoBackToTheScopeTheyWereTakenUnder)
{
    CountingAllowance outer(kNoLimit), inner(kNoLimit);
    CxImage a, b;
    {
        const ScopedFrameAllowance outerScope(outer);
        ASSERT_TRUE(a.Create(100, 100, 24));
        {
            const ScopedFrameAllowance innerScope(inner);
            ASSERT_TRUE(b.Create(200, 100, 24));
            EXPECT_GE(outer.held(), 100u * 100 * 3);
            EXPECT_GE(inner.held(), 200u * 100 * 3);
            EXPECT_LT(outer.held(), 200u * 100 * 3);
            // Freed on another thread: given back all the same.
            std::thread([&] { b.Destroy(); }).join();
            EXPECT_EQ(inner.held(), 0u);
        }
        // The outer scope counts again.
        ASSERT_TRUE(b.Create(200, 100, 24));
        EXPECT_GE(outer.held(), 300u * 100 * 3);
        EXPECT_EQ(inner.held(), 0u);
    }
    // Freed after its scope ended: nothing to give back to, and nothing touched.
    const uint64_t held = outer.held();
    a.Destroy();
    EXPECT_EQ(outer.held(), held);
    // With no allowance installed there is no limit.
    EXPECT_TRUE(a.Create(1000, 1000, 24));
    EXPECT_EQ(outer.held(), held);
}

// What libjpeg and libpng allocate for a decode is charged beside the image
// while the decode runs and given back when it ends; an allowance too small
// for it fails the load.
TEST(FrameAllowance, WhatTheLibrariesAllocateIsChargedWhileTheyDecode)
{
    QTemporaryDir dir;
    constexpr uint32_t kSide = 512;
    const uint64_t coefficients = uint64_t(kSide) * kSide * 3 / 2 * 2; // 4:2:0, 2 bytes a sample
    const struct {
        const char* name;
        uint32_t format;
        uint32_t option;
        bool alpha;
        uint64_t libraryAtLeast; // besides the image
    } cases[] = {
        {"progressive.jpg", CXIMAGE_FORMAT_JPG, 16, false, coefficients},
        {"baseline.jpg", CXIMAGE_FORMAT_JPG, 0, false, 16 * kSide * 3}, // a row group of samples
        {"rgba.png", CXIMAGE_FORMAT_PNG, 0, true,
         32 * 1024 + 2 * kSide * 4}, // zlib's window, two rows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage source = MakeImage(kSide, kSide, 24, c.alpha);
        source.SetCodecOption(c.option, c.format);
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(source.Save(path, c.format));
        uint64_t imageBytes = 0;
        {
            CountingAllowance room(kNoLimit);
            const ScopedFrameAllowance charged(room);
            CxImage image;
            ASSERT_TRUE(image.Load(path, c.format));
            imageBytes = room.held();
            EXPECT_GE(imageBytes, uint64_t(image.GetSize()));
            EXPECT_LT(imageBytes, uint64_t(image.GetSize()) * 2 + 4096); // pixels and alpha
            EXPECT_GE(room.peak(), imageBytes + c.libraryAtLeast);
        }
        {
            // The image fits, the library's memory beside it does not.
            CountingAllowance tight(imageBytes + c.libraryAtLeast / 2);
            const ScopedFrameAllowance charged(tight);
            CxImage image;
            EXPECT_FALSE(image.Load(path, c.format));
            EXPECT_GT(tight.refused(), 0);
            EXPECT_EQ(tight.held(), 0u);
        }
    }
}

#include <gtest/gtest.h>

#include "engine/kit/ximage.h"
#include "support/address_space_limit.h"
#include "support/codec_test_util.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// 8192 x 8192 RGBA: the 192 MiB image fits the cap below, the 256 MiB of
// decoded rows beside it do not.
constexpr uint32_t kBigSide = 8192;
constexpr uint64_t kHeadroom = 320 * kMiB;

class OutOfMemory : public TempDirTest {
protected:
    void SetUp() override
    {
        if (!kAddressSpaceCapWorks)
            GTEST_SKIP() << "the sanitizer's reservations leave no address space to cap";
        ASSERT_TRUE(WriteFlatRgbaPng(Path("big.png"), kBigSide));
        CxImage small = MakeImage(12, 9, 24);
        ASSERT_TRUE(small.Save(Path("small.png"), CXIMAGE_FORMAT_PNG));
    }
};

} // namespace

TEST_F(OutOfMemory, ALoadThatRunsOutOfMemoryFailsAndLeavesTheImageEmpty)
{
    const QString big = Path("big.png"), small = Path("small.png");
    // With room enough the file is an ordinary image: what fails below is memory.
    const auto loadsWhole = [&] {
        CxImage image;
        const bool loaded = image.Load(big, CXIMAGE_FORMAT_PNG);
        return loaded && image.GetWidth() == kBigSide && image.AlphaIsValid() ? 0 : 1;
    };
    EXPECT_EQ(RunWithAddressSpaceCap(4 * kHeadroom, loadsWhole), 0);

    const QByteArray bytes = ReadAll(big);
    const int status = RunWithAddressSpaceCap(kHeadroom, [&] {
        CxImage image;
        if (!image.Load(small, CXIMAGE_FORMAT_PNG))
            return 1;
        if (image.Load(big, CXIMAGE_FORMAT_PNG) || image.IsValid() || image.GetWidth() != 0)
            return 2;
        CxImage decoded;
        if (DecodeBytes(bytes, decoded, CXIMAGE_FORMAT_PNG) || decoded.IsValid())
            return 3;
        // What the failed loads took is given back: an image as large as the
        // one they made still fits beside the small one.
        CxImage large;
        if (!large.Create(kBigSide, kBigSide, 24))
            return 4;
        if (!image.Load(small, CXIMAGE_FORMAT_PNG) || image.GetWidth() != 12)
            return 5;
        return 0;
    });
    EXPECT_EQ(status, 0) << kEscapedException << ": an exception left the load";
}

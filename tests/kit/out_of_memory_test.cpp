#include <algorithm>
#include <gtest/gtest.h>

#include <QFile>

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

// A save whose memory cannot be had fails with SaveResult::NoMemory and leaves
// no file; a format written as it goes needs no more than a row and writes
// the image whole. Every format the kit writes, each with the image made
// first and the cap set a few MiB above it.
TEST_F(OutOfMemory, ASaveThatRunsOutOfMemoryFailsAndLeavesNoFile)
{
    constexpr uint32_t kSide = 3072; // 27 MiB at 24 bits
    constexpr uint64_t kSaveHeadroom = 4 * kMiB;
    enum class Then { Writes, NoMemory, Refused };
    const struct {
        uint32_t format;
        uint32_t option; // the codec option
        Then then;
    } cases[] = {
        {CXIMAGE_FORMAT_BMP, 0, Then::Writes},
        {CXIMAGE_FORMAT_TGA, 0, Then::Writes},
        {CXIMAGE_FORMAT_TGA, 1, Then::Writes}, // uncompressed
        {CXIMAGE_FORMAT_PCX, 0, Then::Writes},
        {CXIMAGE_FORMAT_PNG, 0, Then::Writes},
        {CXIMAGE_FORMAT_TIF, 5, Then::Writes}, // LZW
        {CXIMAGE_FORMAT_WBMP, 0, Then::Writes},
        {CXIMAGE_FORMAT_PNM, 0, Then::Writes},
        {CXIMAGE_FORMAT_RAS, 0, Then::Writes},
        {CXIMAGE_FORMAT_PGX, 0, Then::Writes},
        {CXIMAGE_FORMAT_JPG, 1, Then::Writes}, // baseline: a band of rows at a time
        // Formats that hold the whole image again: the colour indices, every
        // coefficient, the codestream's planes.
        {CXIMAGE_FORMAT_JPG, 24, Then::NoMemory}, // progressive, optimised
        {CXIMAGE_FORMAT_GIF, 0, Then::NoMemory},
        {CXIMAGE_FORMAT_JP2, 0, Then::NoMemory},
        {CXIMAGE_FORMAT_JPC, 0, Then::NoMemory},
        {CXIMAGE_FORMAT_ICO, 0, Then::Refused}, // no icon is that large
    };
    for (uint32_t id = 1; id < CMAX_IMAGE_FORMATS; ++id) {
        const bool listed = std::any_of(std::begin(cases), std::end(cases),
                                        [id](const auto& c) { return c.format == id; });
        EXPECT_EQ(listed, CxImage::IsTypeWritable(id)) << "format " << id;
    }

    CxImage image = MakeImage(kSide, kSide, 24);
    ASSERT_TRUE(image.IsValid());
    const CxImage tiny = MakeImage(8, 8, 24);
    const QString path = Path("saved.out");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " option " << c.option);
        image.SetCodecOption(c.option, c.format);
        const int status = RunWithAddressSpaceCap(4 * kHeadroom, [&] {
            // The codec's libraries are loaded and set up before the cap.
            if (!tiny.Save(Path("tiny.out"), c.format))
                return 1;
            TakeFreeHeap();
            if (!CapAddressSpace(kSaveHeadroom))
                return 2;
            switch (image.SaveFile(path, c.format)) {
            case SaveResult::Saved:
                return 10;
            case SaveResult::NoMemory:
                return 11;
            case SaveResult::Failed:
                return 12;
            }
            return 3;
        });
        const int expected = c.then == Then::Writes ? 10 : c.then == Then::NoMemory ? 11 : 12;
        EXPECT_EQ(status, expected) << kEscapedException << ": an exception left the save";
        EXPECT_EQ(QFile::exists(path), c.then == Then::Writes);
        if (c.then == Then::Writes) {
            CxImage back;
            EXPECT_TRUE(back.Load(path, c.format));
            EXPECT_EQ(back.GetWidth(), kSide);
            EXPECT_EQ(back.GetHeight(), kSide);
        }
        QFile::remove(path);
    }
}

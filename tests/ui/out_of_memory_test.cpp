#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "engine/kit/ximage.h"
#include "support/address_space_limit.h"
#include "tests/ui/ui_test_util.h"
#include "ui/file_list/thumbnail_reader.h"
#include "ui/preview/dib_static.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

} // namespace

// A file too large for the memory left is shown as failed, in the preview and
// in the list, and the window goes on: the child process ends normally.
TEST(OutOfMemory, AFileTooLargeForTheMemoryLeftFailsInThePreviewAndTheList)
{
    if (!kAddressSpaceCapWorks)
        GTEST_SKIP() << "the sanitizer's reservations leave no address space to cap";
    QTemporaryDir dir;
    const QString big = dir.filePath("big.png"), small = dir.filePath("small.png");
    // 8192 x 8192 RGBA: its 192 MiB image fits the cap, its decoded rows beside it do not.
    ASSERT_TRUE(WriteFlatRgbaPng(big, 8192));
    CxImage red;
    ASSERT_TRUE(red.Create(40, 30, 24));
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 40; ++x)
            red.ScanLine(y)[3 * x + 2] = 255;
    ASSERT_TRUE(red.Save(small, CXIMAGE_FORMAT_PNG));

    const int status = RunWithAddressSpaceCap(320 * kMiB, [&] {
        CDIBStatic preview;
        preview.resize(102, 82);
        const auto centre = [&] { return preview.grab().toImage().pixel(51, 41) | 0xff000000; };
        const auto load = [&](const QString& path) {
            return preview.LoadFromFile(path) && PreviewLoaded(preview);
        };
        if (!load(small) || !preview.HasDecodedImage() || centre() != 0xffff0000)
            return 1;
        if (!load(big) || preview.HasDecodedImage() || preview.m_nImageWidth != 0 ||
            centre() != 0xffffffff)
            return 2;
        const ThumbnailResult listed = ReadThumbnail(big);
        if (!listed.opened || !listed.thumbnail.isNull() || !listed.propertiesText.isEmpty())
            return 3;
        if (!load(small) || centre() != 0xffff0000 || ReadThumbnail(small).thumbnail.isNull())
            return 4;
        return 0;
    });
    EXPECT_EQ(status, 0) << kEscapedException << ": an exception left the load";
}

// Work bounded by the file's structure: a count that a file repeats (scans of
// a progressive JPEG, frames of a GIF) is read up to a bound, so that a small
// file cannot make a decode run for minutes.
#include <algorithm>
#include <gtest/gtest.h>

#include "engine/kit/ximage.h"
#include "kit/hostile_files.h"
#include "support/codec_test_util.h"

TEST(DecodeWork, RepeatedScansAndFramesAreReadUpToABound)
{
    // Each scan repeated here is a pass over the whole frame.
    constexpr int kMostPasses = 32;
    constexpr int kMostFrames = 65536;
    enum Kind { Scans, Frames };
    const struct {
        const char* name;
        Kind kind;
        int count; // scans in the file, or frames
        bool loads;
    } cases[] = {
        {"the encoder's own scans", Scans, 6, true},
        {"passes at the bound", Scans, kMostPasses, true},
        {"one pass past the bound", Scans, kMostPasses + 1, false},
        {"more scans than the scan limit", Scans, 501, false},
        {"a short animation", Frames, 100, true},
        {"frames at the bound", Frames, kMostFrames, true},
        {"five times the bound", Frames, 5 * kMostFrames, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file =
            c.kind == Scans ? ManyScanJpeg(64, c.count) : ManyFrameGif(uint32_t(c.count));
        ASSERT_FALSE(file.isEmpty());
        CxImage image;
        if (c.kind == Scans) {
            ASSERT_EQ(CountJpegScans(file), c.count);
            EXPECT_EQ(DecodeBytes(file, image, CXIMAGE_FORMAT_JPG), c.loads);
            if (c.loads) {
                EXPECT_EQ(image.GetWidth(), 64u);
            }
            continue;
        }
        EXPECT_EQ(DecodeBytes(file, image, CXIMAGE_FORMAT_GIF), c.loads);
        // The frames visited: every one up to the bound, none after it.
        EXPECT_EQ(image.GetNumFrames(), std::min(c.count, kMostFrames));
        EXPECT_EQ(image.GetWidth(), 1u);
    }
}

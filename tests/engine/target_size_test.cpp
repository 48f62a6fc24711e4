#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <utility>

#include "core/options_record.h"
#include "engine/kit/ximage.h"
#include "engine/process_image.h"
#include "engine/target_size.h"
#include "fake_conversion_host.h"

namespace {

SizingSwitches Switches(const char* flags)
{
    // K keep aspect, H height priority, S switch sides, C smart crop, N never enlarge
    const QString f = QString::fromUtf8(flags);
    return {f.contains(u'K'), f.contains(u'H'), f.contains(u'S'), f.contains(u'C'),
            f.contains(u'N')};
}

struct PlanCase {
    uint32_t W, H;
    const char* flags;
    TargetBox box;
    int64_t width, height;
    bool resample;
};

TEST(PlanTargetSize, WorkedCases)
{
    const PlanCase cases[] = {
        // Given width, derived height.
        {1600, 1200, "K", {800, 600}, 800, 600, true},
        {1600, 1200, "K", {800, 999}, 800, 600, true},
        {1600, 1200, "", {800, 999}, 800, 999, true},
        // Height priority: the width's number is ignored.
        {1600, 1200, "KH", {12345, 300}, 400, 300, true},
        {1600, 1200, "H", {700, 300}, 700, 300, true},
        // Both in percent: the given side in integers, the derived one truncated.
        {1001, 801, "", {50, 50, true, true}, 500, 400, true},
        {1001, 801, "K", {50, 50, true, true}, 500, 400, true},
        // Keep aspect, given side in percent, derived in pixels: the same factor.
        {1000, 1000, "K", {50, 123, true, false}, 500, 500, true},
        {1000, 800, "KH", {77, 25, false, true}, 250, 200, true},
        {1000, 1000, "", {50, 123, true, false}, 500, 123, true},
        // Derived side in percent: keep aspect plays no part.
        {1000, 800, "K", {500, 10, false, true}, 500, 80, true},
        // Switch sides: a portrait image takes a portrait box.
        {1000, 2000, "S", {800, 600}, 600, 800, true},
        {1000, 2000, "SK", {800, 600}, 600, 1200, true},
        {2000, 1000, "S", {800, 600}, 800, 600, true},
        {1000, 1000, "S", {800, 600}, 800, 600, true},
        {1000, 2000, "S", {600, 600}, 600, 600, true},
        // Smart crop covers the box.
        {1000, 800, "C", {500, 500}, 625, 500, true},
        {1000, 500, "C", {500, 250}, 500, 250, true},
        {800, 1000, "C", {500, 500}, 500, 625, true},
        {1000, 800, "C", {500, 500, true, true}, 625, 500, true}, // units play no part
        // Never enlarge: only a shrink in both directions resamples.
        {400, 300, "KN", {800, 600}, 800, 600, false},
        {400, 300, "N", {300, 400}, 300, 400, false},
        {1600, 1200, "KN", {800, 600}, 800, 600, true},
        {1000, 300, "CN", {800, 600}, 2000, 600, false},
        // Already at size.
        {800, 600, "", {800, 600}, 800, 600, false},
        // A zero width goes to the kit, which refuses it.
        {800, 600, "", {0, 600}, 0, 600, true},
    };
    for (const PlanCase& c : cases) {
        const TargetPlan plan = PlanTargetSize(c.W, c.H, Switches(c.flags), c.box);
        EXPECT_EQ(plan.width, c.width)
            << c.W << "x" << c.H << " " << c.flags << " " << c.box.width << "x" << c.box.height;
        EXPECT_EQ(plan.height, c.height) << c.W << "x" << c.H << " " << c.flags;
        EXPECT_EQ(plan.resample, c.resample) << c.W << "x" << c.H << " " << c.flags;
    }
}

TEST(PlanTargetSize, SwitchedBoxIsWhatTheCropCuts)
{
    const TargetPlan plan = PlanTargetSize(1000, 2000, Switches("SC"), {800, 600});
    EXPECT_EQ(plan.boxWidth, 600);
    EXPECT_EQ(plan.boxHeight, 800);
}

CxImage Filled(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    CxImage image;
    EXPECT_TRUE(image.Create(w, h, 24));
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* row = image.ScanLine(y);
        for (uint32_t x = 0; x < w; ++x) {
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return image;
}

struct ResultCase {
    uint32_t W, H;
    const char* flags;
    int32_t NW, NH;
    bool canvas;
    uint32_t width, height;
};

TEST(ProcessImage, SizesAfterCropAndCanvas)
{
    const ResultCase cases[] = {
        {1600, 1200, "K", 800, 600, false, 800, 600},
        {1000, 800, "C", 500, 500, false, 500, 500}, // cut from column 62
        {1000, 500, "C", 500, 250, false, 500, 250},
        {400, 300, "KN", 800, 600, false, 400, 300},
        // Never enlarge kept the image: a centred cut of at most the box.
        {1000, 300, "CN", 800, 600, false, 800, 300},
        {300, 200, "CN", 800, 600, false, 300, 200},
        // Canvas 1280 x 1024: margins, or a fit first.
        {800, 600, "", 800, 600, true, 1280, 1024},
        {801, 600, "", 801, 600, true, 1280, 1024},
        {2000, 1000, "", 2000, 1000, true, 1280, 1024},
        {1280, 800, "", 1280, 800, true, 1280, 1024},
        // A zero width is refused by the kit; the canvas still applies.
        {800, 600, "", 0, 600, false, 800, 600},
        {800, 600, "", 0, 600, true, 1280, 1024},
        // The smart crop wins over the canvas.
        {1000, 500, "C", 500, 250, true, 500, 250},
    };
    for (const ResultCase& c : cases) {
        CxImage image = Filled(c.W, c.H, 10, 20, 30);
        OptionsRecord options;
        options.m_nWidth = c.NW;
        options.m_nHeight = c.NH;
        options.m_bUseCanvas = c.canvas;
        ASSERT_TRUE(ProcessImage(image, Switches(c.flags), options));
        EXPECT_EQ(image.GetWidth(), c.width) << c.W << "x" << c.H << " " << c.flags << " " << c.NW
                                             << "x" << c.NH << (c.canvas ? " canvas" : "");
        EXPECT_EQ(image.GetHeight(), c.height) << c.W << "x" << c.H << " " << c.flags;
    }
}

// Where the image lies on the canvas: the box around every pixel that is not
// the canvas colour (rows from the top, as the image is seen).
struct Placed {
    uint32_t left = 0, top = 0, width = 0, height = 0;
};

Placed FindImage(const CxImage& image, COLORREF canvas)
{
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (uint32_t x = 0; x < image.GetWidth(); ++x) {
            const RGBQUAD p = image.PixelColorTop(x, y);
            if (p.rgbRed == GetRValue(canvas) && p.rgbGreen == GetGValue(canvas) &&
                p.rgbBlue == GetBValue(canvas))
                continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    if (left == UINT32_MAX)
        return {};
    return {left, top, right - left, bottom - top};
}

// The output is exactly the canvas asked for; the left and top margins are
// half the shortfall rounded down, the right and bottom ones take the odd pixel.
TEST(ProcessImage, CanvasIsExactlyTheSizeAsked)
{
    const struct {
        uint32_t W, H;
        const char* flags;
        int32_t NW, NH, CW, CH;
        Placed image; // where the (resampled or fitted) image lies
    } cases[] = {
        // Margins only.
        {100, 75, "", 100, 75, 400, 300, {150, 112, 100, 75}},
        {101, 75, "", 101, 75, 400, 300, {149, 112, 101, 75}},
        {640, 480, "", 640, 480, 1001, 1001, {180, 260, 640, 480}},
        {800, 600, "", 800, 600, 1280, 1024, {240, 212, 800, 600}},
        {1, 1, "", 1, 1, 4, 3, {1, 1, 1, 1}},
        // The target size comes first.
        {1000, 750, "", 101, 75, 400, 300, {149, 112, 101, 75}},
        {1600, 1200, "K", 201, 999, 400, 300, {99, 75, 201, 150}},
        {1600, 1200, "KH", 0, 151, 400, 300, {99, 74, 201, 151}},
        {1200, 1600, "SK", 999, 201, 400, 300, {99, 16, 201, 268}},
        {101, 75, "KN", 800, 600, 400, 300, {149, 112, 101, 75}},
        // No margin on a side: fitted inside the canvas first.
        {2000, 1000, "", 2000, 1000, 1281, 1001, {0, 180, 1281, 640}},
        {1000, 2000, "", 1000, 2000, 1001, 1281, {180, 0, 640, 1281}},
        {399, 201, "", 399, 201, 400, 300, {0, 49, 400, 201}},
        {1280, 801, "", 1280, 801, 1280, 1024, {0, 111, 1280, 801}},
        // A side the fit would make 0 keeps one pixel.
        {3000, 1, "", 3000, 1, 1280, 1024, {0, 511, 1280, 1}},
        {1, 3000, "", 1, 3000, 1280, 1024, {639, 0, 1, 1024}},
        {200, 100, "", 200, 100, 1, 1, {0, 0, 1, 1}},
        {100, 200, "", 100, 200, 1, 1, {0, 0, 1, 1}},
        {100, 1, "", 100, 1, 50, 50, {0, 24, 50, 1}},
        {1, 1, "", 1, 1, 1, 1, {0, 0, 1, 1}},
        {5000, 2, "", 5000, 2, 3, 1000, {0, 499, 3, 1}},
    };
    const COLORREF canvas = RGB(200, 100, 50);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " " << c.flags << " " << c.NW << "x"
                                        << c.NH << " canvas " << c.CW << "x" << c.CH);
        CxImage image = Filled(c.W, c.H, 10, 20, 30);
        OptionsRecord options;
        options.m_nWidth = c.NW;
        options.m_nHeight = c.NH;
        options.m_bUseCanvas = true;
        options.m_nCanvasWidth = c.CW;
        options.m_nCanvasHeight = c.CH;
        options.m_crCanvas = canvas;
        EXPECT_TRUE(ProcessImage(image, Switches(c.flags), options));
        EXPECT_EQ(image.GetWidth(), uint32_t(c.CW));
        EXPECT_EQ(image.GetHeight(), uint32_t(c.CH));
        if (image.GetWidth() != uint32_t(c.CW) || image.GetHeight() != uint32_t(c.CH))
            continue;
        const Placed placed = FindImage(image, canvas);
        EXPECT_EQ(placed.left, c.image.left);
        EXPECT_EQ(placed.top, c.image.top);
        EXPECT_EQ(placed.width, c.image.width);
        EXPECT_EQ(placed.height, c.image.height);
        // The corners of the image are its own colour, not the canvas's.
        const uint32_t right = c.image.left + c.image.width - 1;
        const uint32_t bottom = c.image.top + c.image.height - 1;
        for (auto [x, y] : {std::pair{c.image.left, c.image.top},
                            {right, c.image.top},
                            {c.image.left, bottom},
                            {right, bottom}}) {
            const RGBQUAD p = image.PixelColorTop(x, y);
            EXPECT_NEAR(p.rgbRed, 10, 2) << x << "," << y;
            EXPECT_NEAR(p.rgbBlue, 30, 2) << x << "," << y;
        }
    }
}

// The smart crop gives exactly the box, whichever way the image is wider than
// the box and however the covering size rounds; the cut is the centre, the odd
// pixel cut away on the right or the bottom.
TEST(ProcessImage, SmartCropIsExactlyTheBox)
{
    const struct {
        uint32_t W, H;
        const char* flags;
        int32_t NW, NH;
        uint32_t width, height;
        int32_t cutLeft, cutTop; // -1: resampled, the cut not traced
    } cases[] = {
        {1000, 800, "C", 500, 500, 500, 500, -1, -1},   // 625 x 500
        {800, 1000, "C", 500, 500, 500, 500, -1, -1},   // 500 x 625
        {1000, 800, "C", 501, 501, 501, 501, -1, -1},   // 626 x 501
        {640, 480, "C", 333, 112, 333, 112, -1, -1},    // 333 x 249
        {100, 75, "C", 301, 200, 301, 200, -1, -1},     // enlarged to 301 x 225
        {1001, 1000, "C", 999, 999, 999, 999, -1, -1},  // 999.999 truncates to the box
        {1000, 500, "C", 500, 250, 500, 250, -1, -1},   // the ratios tie
        {1000, 2000, "SC", 800, 600, 600, 800, -1, -1}, // 600 x 1200
        {1000, 800, "CK", 500, 500, 500, 500, -1, -1},  // keep aspect plays no part
        // At the covering size already: the cut is seen column by column.
        {53, 40, "C", 40, 40, 40, 40, 6, 0},
        {54, 40, "C", 40, 40, 40, 40, 7, 0},
        {40, 53, "C", 40, 40, 40, 40, 0, 6},
        {41, 40, "C", 40, 40, 40, 40, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.W << "x" << c.H << " " << c.flags << " " << c.NW << "x" << c.NH);
        CxImage image;
        ASSERT_TRUE(image.Create(c.W, c.H, 24));
        // Each pixel tells its column and row.
        for (uint32_t y = 0; y < c.H; ++y)
            for (uint32_t x = 0; x < c.W; ++x) {
                uint8_t* p = image.ScanLine(y) + 3 * x;
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 0;
            }
        OptionsRecord options;
        options.m_nWidth = c.NW;
        options.m_nHeight = c.NH;
        options.m_bUseCanvas = true; // the smart crop wins over the canvas
        EXPECT_TRUE(ProcessImage(image, Switches(c.flags), options));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        if (c.cutLeft < 0)
            continue;
        const uint32_t lastX = image.GetWidth() - 1, lastY = image.GetHeight() - 1;
        const RGBQUAD first = image.PixelColorTop(0, 0);
        const RGBQUAD last = image.PixelColorTop(lastX, lastY);
        EXPECT_EQ(uint32_t(first.rgbBlue), uint32_t(c.cutLeft));
        EXPECT_EQ(uint32_t(first.rgbGreen), uint32_t(c.cutTop));
        EXPECT_EQ(uint32_t(last.rgbBlue), uint32_t(c.cutLeft) + lastX);
        EXPECT_EQ(uint32_t(last.rgbGreen), uint32_t(c.cutTop) + lastY);
    }
}

// A target or canvas the kit cannot hold is not made: the image keeps its
// size and the result says so; a side of 0 is the kit's refusal, not a failure.
TEST(ProcessImage, SizesBeyondTheKitsLimitsAreNotMade)
{
    const struct {
        const char* flags;
        int32_t NW, NH, CW, CH; // no canvas when CW is 0
        bool made;
        uint32_t width, height;
    } cases[] = {
        {"", 30000, 10000, 0, 0, false, 300, 100},     // 3e8 pixels
        {"", 1048577, 1, 0, 0, false, 300, 100},       // one side too long
        {"", 1048576, 1, 0, 0, true, 1048576, 1},      // the longest side there is
        {"", 0, 100, 0, 0, true, 300, 100},            // refused by the kit
        {"C", 1048577, 1, 0, 0, false, 300, 100},      // the covering size is too large
        {"", 300, 100, 30000, 10000, false, 300, 100}, // the margins would be
        {"", 300, 100, 1048579, 200, false, 300, 100},
        {"", 300, 100, 2000000, 50, false, 150, 50}, // fitted, then the margins would be
        {"", 300, 100, 600, 50, true, 600, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.flags << " " << c.NW << "x" << c.NH << " canvas " << c.CW << "x" << c.CH);
        CxImage image = Filled(300, 100, 10, 20, 30);
        OptionsRecord options;
        options.m_nWidth = c.NW;
        options.m_nHeight = c.NH;
        options.m_bUseCanvas = c.CW > 0;
        options.m_nCanvasWidth = c.CW;
        options.m_nCanvasHeight = c.CH;
        EXPECT_EQ(ProcessImage(image, Switches(c.flags), options), c.made);
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
    }
}

TEST(ProcessImage, CanvasMarginsTakeTheCanvasColour)
{
    CxImage image = Filled(800, 600, 10, 20, 30);
    OptionsRecord options;
    options.m_nWidth = 800;
    options.m_nHeight = 600;
    options.m_bUseCanvas = true;
    options.m_crCanvas = RGB(200, 100, 50);
    ASSERT_TRUE(ProcessImage(image, Switches(""), options));
    ASSERT_EQ(image.GetWidth(), 1280u);
    const RGBQUAD margin = image.PixelColorTop(239, 211);
    EXPECT_EQ(margin.rgbRed, 200);
    EXPECT_EQ(margin.rgbGreen, 100);
    EXPECT_EQ(margin.rgbBlue, 50);
    const RGBQUAD inside = image.PixelColorTop(240, 212);
    EXPECT_EQ(inside.rgbRed, 10);
    EXPECT_EQ(inside.rgbBlue, 30);
}

TEST(ProcessImage, SetsCodecOptionsAndResolution)
{
    CxImage image = Filled(20, 10, 0, 0, 0);
    image.SetXDPI(300);
    image.SetYDPI(72);
    OptionsRecord options;
    options.m_nWidth = 20;
    options.m_nHeight = 10;
    options.m_nJpegQuality = 37;
    options.m_nTiffCompression = 5;
    options.m_nGifOption = 2;
    options.m_nJpegFlags = 24;
    options.m_nPngOption = 1;
    options.m_nDpiX = 150;
    options.m_nDpiY = 0;
    ASSERT_TRUE(ProcessImage(image, Switches(""), options));
    EXPECT_EQ(image.GetJpegQuality(), 37);
    EXPECT_EQ(image.GetCodecOption(CXIMAGE_FORMAT_TIF), 5u);
    EXPECT_EQ(image.GetCodecOption(CXIMAGE_FORMAT_GIF), 2u);
    EXPECT_EQ(image.GetCodecOption(CXIMAGE_FORMAT_JPG), 24u);
    EXPECT_EQ(image.GetCodecOption(CXIMAGE_FORMAT_PNG), 1u);
    EXPECT_EQ(image.GetXDPI(), 150);
    EXPECT_EQ(image.GetYDPI(), 96); // the kit takes 96 for a value below 1
}

TEST(ProcessImage, ReadsTheSwitchesOnceThroughTheHost)
{
    FakeConversionHost host;
    host.switches = Switches("HK");
    OptionsRecord saved;
    {
        std::lock_guard lock(OptionsLock());
        saved = theOptions;
        theOptions = OptionsRecord();
        theOptions.m_nWidth = 1;
        theOptions.m_nHeight = 300;
    }
    CxImage image = Filled(1600, 1200, 0, 0, 0);
    ASSERT_TRUE(ProcessImage(image, host));
    {
        std::lock_guard lock(OptionsLock());
        theOptions = saved;
    }
    EXPECT_EQ(host.switchReads.load(), 1);
    EXPECT_EQ(image.GetWidth(), 400u);
    EXPECT_EQ(image.GetHeight(), 300u);
}

TEST(ReducedDecodeSize, OnlyWhenTheOutputCannotChange)
{
    OptionsRecord options;
    options.m_nWidth = 1280;
    options.m_nHeight = 1024;
    const auto size = ReducedDecodeSize(4000, 3000, Switches("K"), options);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 1280u);
    EXPECT_EQ(size->height, 960u);

    // Smart crop decodes to the covering size.
    const auto cover = ReducedDecodeSize(4000, 3000, Switches("C"), options);
    ASSERT_TRUE(cover.has_value());
    EXPECT_EQ(cover->width, 1365u);
    EXPECT_EQ(cover->height, 1024u);

    EXPECT_FALSE(ReducedDecodeSize(1000, 800, Switches("K"), options)); // grows
    EXPECT_FALSE(ReducedDecodeSize(1280, 2000, Switches(""), options)); // one side stays
    OptionsRecord zero = options;
    zero.m_nWidth = 0;
    EXPECT_FALSE(ReducedDecodeSize(4000, 3000, Switches(""), zero)); // refused resample

    OptionsRecord text = options;
    SetFixedText(text.m_TextWatermark.m_szText, u"(c)");
    EXPECT_FALSE(ReducedDecodeSize(4000, 3000, Switches("K"), text));
    OptionsRecord logo = options;
    SetFixedText(logo.m_ImageWatermark.m_szImagePath, u"/logo.png");
    EXPECT_FALSE(ReducedDecodeSize(4000, 3000, Switches("K"), logo));
    OptionsRecord turned = options;
    turned.m_nRotation = 90;
    EXPECT_FALSE(ReducedDecodeSize(4000, 3000, Switches("K"), turned));
    OptionsRecord exif = options;
    exif.m_bAutoRotate = true;
    EXPECT_FALSE(ReducedDecodeSize(4000, 3000, Switches("K"), exif));
    OptionsRecord grey = options;
    grey.m_bNormalize = true;
    EXPECT_FALSE(ReducedDecodeSize(4000, 3000, Switches("K"), grey));
    // Methods that take whole source pixels see the DCT scaling's averages.
    for (uint32_t method : {uint32_t(IM_NEAREST_NEIGHBOUR), uint32_t(IM_BOX)}) {
        OptionsRecord whole = options;
        whole.m_nInterpolation = method;
        EXPECT_FALSE(ReducedDecodeSize(4000, 3000, Switches("K"), whole)) << method;
    }
}

TEST(DecodeHintFor, TwiceTheTargetWithinTheFullSize)
{
    const struct {
        SourceSize full, target, want;
    } cases[] = {{{4000, 3000}, {1280, 960}, {2560, 1920}},
                 {{4000, 3000}, {333, 251}, {666, 502}},
                 {{1000, 800}, {450, 500}, {900, 800}}, // capped side by side
                 {{1000, 800}, {1000, 800}, {1000, 800}},
                 {{4000000000u, 3}, {3000000000u, 1}, {4000000000u, 2}}}; // no overflow
    for (const auto& c : cases) {
        const SourceSize hint = DecodeHintFor(c.full, c.target);
        EXPECT_EQ(hint.width, c.want.width) << c.target.width << "x" << c.target.height;
        EXPECT_EQ(hint.height, c.want.height) << c.target.width << "x" << c.target.height;
    }
}

TEST(ProcessImage, ReducedDecodeGivesTheFullDecodesSize)
{
    // A reduced image processed with its full size gives the same output size.
    const struct {
        const char* flags;
        int32_t NW, NH;
        bool canvas;
    } cases[] = {{"K", 1280, 1024, false},
                 {"C", 500, 500, false},
                 {"", 640, 480, true},
                 {"SK", 300, 900, false}};
    for (const auto& c : cases) {
        OptionsRecord options;
        options.m_nWidth = c.NW;
        options.m_nHeight = c.NH;
        options.m_bUseCanvas = c.canvas;
        options.m_nCanvasWidth = 700;
        options.m_nCanvasHeight = 700;
        CxImage full = Filled(2000, 1500, 1, 2, 3);
        ASSERT_TRUE(ProcessImage(full, Switches(c.flags), options));
        const auto minimum = ReducedDecodeSize(2000, 1500, Switches(c.flags), options);
        ASSERT_TRUE(minimum.has_value()) << c.flags;
        // As a DCT-scaled decode would give: at least the minimum, proportional.
        CxImage reduced = Filled(1500, 1125, 1, 2, 3);
        ASSERT_GE(1500u, minimum->width);
        ASSERT_GE(1125u, minimum->height);
        ASSERT_TRUE(ProcessImage(reduced, Switches(c.flags), options, SourceSize{2000, 1500}));
        EXPECT_EQ(reduced.GetWidth(), full.GetWidth()) << c.flags;
        EXPECT_EQ(reduced.GetHeight(), full.GetHeight()) << c.flags;
    }
}

} // namespace

#include <functional>
#include <gtest/gtest.h>

#include "engine/kit/ximage.h"

// Transparency must keep its place through the operations that compute new
// colours: a colour key would also hide the opaque pixels that share its colour.
namespace {

// A GIF-like icon, 40 x 40: entry 0 black and transparent on the left quarter,
// entry 1 black and opaque as a 3-pixel outline round the rest, entry 2 yellow
// inside. 3/4 opaque.
CxImage Icon()
{
    CxImage img;
    EXPECT_TRUE(img.Create(40, 40, 8, CXIMAGE_FORMAT_GIF));
    img.SetPaletteColor(0, {0, 0, 0, 0});
    img.SetPaletteColor(1, {0, 0, 0, 0});
    img.SetPaletteColor(2, {0, 255, 255, 0});
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            const bool outline = x < 13 || x > 36 || y < 3 || y > 36;
            img.SetPixelIndexTop(x, y, x < 10 ? 0 : outline ? 1 : 2);
        }
    img.SetTransIndex(0);
    return img;
}

// A 24-bit PNG-like image with a colour key: rows of green (the key), grey
// 150 (green's own grey level) and red, 10 rows each. 2/3 opaque.
CxImage Keyed()
{
    CxImage img;
    EXPECT_TRUE(img.Create(30, 30, 24, CXIMAGE_FORMAT_PNG));
    for (uint32_t y = 0; y < 30; ++y)
        for (uint32_t x = 0; x < 30; ++x) {
            uint8_t* p = img.ScanLine(y) + 3 * x;
            const RGBQUAD c = y < 10   ? RGBQUAD{0, 255, 0, 0}
                              : y < 20 ? RGBQUAD{150, 150, 150, 0}
                                       : RGBQUAD{0, 0, 255, 0};
            p[0] = c.rgbBlue, p[1] = c.rgbGreen, p[2] = c.rgbRed;
        }
    img.SetTransIndex(0);
    img.SetTransColor({0, 255, 0, 0});
    return img;
}

// Transparent as a writer sees it: alpha below 128 or the transparent colour.
bool Opaque(const CxImage& img, uint32_t x, uint32_t y)
{
    if (img.AlphaIsValid() && img.AlphaLine(y)[x] < 128)
        return false;
    const int32_t key = img.GetTransIndex();
    if (key < 0)
        return true;
    if (img.GetBpp() <= 8)
        return img.PixelIndexTop(x, y) != uint32_t(key);
    const RGBQUAD p = img.PixelColorTop(x, y), t = img.GetTransColor();
    return p.rgbRed != t.rgbRed || p.rgbGreen != t.rgbGreen || p.rgbBlue != t.rgbBlue;
}

double OpaqueFraction(const CxImage& img)
{
    uint32_t n = 0;
    for (uint32_t y = 0; y < img.GetHeight(); ++y)
        for (uint32_t x = 0; x < img.GetWidth(); ++x)
            n += Opaque(img, x, y);
    return double(n) / (double(img.GetWidth()) * img.GetHeight());
}

LOGFONTW Bold(int32_t height)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = 700;
    const char16_t face[] = u"DejaVu Sans";
    for (int i = 0; face[i]; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

struct Case {
    const char* name;
    CxImage (*source)();
    std::function<bool(CxImage&)> op;
    uint32_t width, height;
    double fraction; // opaque fraction afterwards
    uint32_t x, y;   // a pixel of the outline (or the grey row) afterwards
    RGBQUAD colour;  // its colour
};

} // namespace

TEST(Transparency, KeptThroughOperationsThatMakeNewColours)
{
    const RGBQUAD black{0, 0, 0, 0}, grey150{150, 150, 150, 0};
    const Case cases[] = {
        {"depth rise", Icon, [](CxImage& i) { return i.IncreaseBpp(24); }, 40, 40, 0.75, 11, 20,
         black},
        {"resample bicubic", Icon,
         [](CxImage& i) { return i.Resample2(80, 80, IM_BICUBIC2, OM_REPEAT); }, 80, 80, 0.75, 23,
         40, black},
        {"resample bilinear", Icon,
         [](CxImage& i) { return i.Resample2(80, 80, IM_BILINEAR, OM_REPEAT); }, 80, 80, 0.75, 23,
         40, black},
        {"resample box, reduced", Icon,
         [](CxImage& i) { return i.Resample2(20, 20, IM_BOX, OM_REPEAT); }, 20, 20, 0.75, 5, 10,
         black},
        {"green canvas", Icon,
         [](CxImage& i) {
             return i.Expand(10, 10, 10, 10, {0, 255, 0, 0});
         },
         60, 60, 1.0 - 400.0 / 3600, 21, 30, black},
        {"filtered half turn", Icon,
         [](CxImage& i) {
             return i.Rotate2(180, nullptr, IM_BILINEAR, OM_BACKGROUND, nullptr, false, false);
         },
         40, 40, 0.75, 28, 19, black},
        {"coloured text", Icon,
         [](CxImage& i) {
             CxTextInfo text;
             text.text = QStringLiteral("W");
             text.lfont = Bold(-30);
             text.fcolor = RGB(255, 0, 0);
             return i.IncreaseBpp(24) && i.DrawStringEx(16, 36, text, true) == 1;
         },
         40, 40, 0.75, 11, 20, black},
        {"greyscale", Keyed, [](CxImage& i) { return i.GrayScale(); }, 30, 30, 2.0 / 3, 5, 15,
         grey150},
        {"keyed resample", Keyed,
         [](CxImage& i) { return i.Resample2(60, 60, IM_CATROM, OM_REPEAT); }, 60, 60, 2.0 / 3, 10,
         30, grey150},
        {"text in the key colour", Keyed,
         [](CxImage& i) {
             CxTextInfo text;
             text.text = QStringLiteral("W");
             text.lfont = Bold(-9);
             text.fcolor = RGB(0, 255, 0);
             return i.DrawStringEx(12, 30, text, true) == 1;
         },
         30, 30, 2.0 / 3, 5, 15, grey150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxImage img = c.source();
        ASSERT_TRUE(c.op(img));
        ASSERT_EQ(img.GetWidth(), c.width);
        ASSERT_EQ(img.GetHeight(), c.height);
        EXPECT_NEAR(OpaqueFraction(img), c.fraction, 0.3 / c.width);
        EXPECT_TRUE(Opaque(img, c.x, c.y));
        const RGBQUAD p = img.PixelColorTop(c.x, c.y);
        EXPECT_EQ(p.rgbRed, c.colour.rgbRed);
        EXPECT_EQ(p.rgbGreen, c.colour.rgbGreen);
        EXPECT_EQ(p.rgbBlue, c.colour.rgbBlue);
    }
}

// White where opaque (the first 99 columns), transparent black elsewhere,
// 200 -> 50 wide: straight filtering mixed the hidden black into a grey
// fringe, (189, 189, 189, alpha 189) with the cubic. Premultiplied, the edge
// pixel stays white and only its alpha falls off; with Mitchell's filter
// it is ImageMagick's (255, 255, 255, alpha 182).
TEST(Transparency, ResampledEdgeKeepsTheOpaqueColour)
{
    const struct {
        uint32_t method;
        uint8_t alpha;
    } cases[] = {{IM_BICUBIC, 189}, {IM_BICUBIC2, 189}, {IM_MITCHELL, 182}};
    for (const auto& c : cases) {
        CxImage img;
        ASSERT_TRUE(img.Create(200, 4, 24));
        ASSERT_TRUE(img.AlphaCreate());
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 200; ++x) {
                const bool opaque = x < 99;
                std::fill_n(img.ScanLine(y) + 3 * x, 3, uint8_t(opaque ? 255 : 0));
                img.AlphaLine(y)[x] = opaque ? 255 : 0;
            }
        ASSERT_TRUE(img.Resample2(50, 4, c.method, OM_REPEAT));
        const RGBQUAD edge = img.PixelColorTop(24, 2);
        EXPECT_EQ(edge.rgbReserved, c.alpha) << c.method;
        EXPECT_EQ(edge.rgbRed, 255) << c.method;
        EXPECT_EQ(edge.rgbGreen, 255) << c.method;
        EXPECT_EQ(edge.rgbBlue, 255) << c.method;
        // Deep inside either side nothing changes; the hidden colour stays hidden.
        EXPECT_EQ(img.PixelColorTop(10, 1).rgbReserved, 255);
        EXPECT_EQ(img.PixelColorTop(10, 1).rgbRed, 255);
        EXPECT_EQ(img.PixelColorTop(40, 1).rgbReserved, 0);
        EXPECT_EQ(img.PixelColorTop(40, 1).rgbRed, 0);
    }
}

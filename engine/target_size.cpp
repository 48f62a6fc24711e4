#include "engine/target_size.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/options_record.h"
#include "engine/kit/ximage.h"

namespace {

// Sides derived by a division are computed in floating point and truncated.
int64_t Scaled(double side, double numerator, double denominator)
{
    const double value = std::trunc(side * numerator / denominator);
    return int64_t(std::clamp(value, -1e15, 1e15));
}

int32_t ToKitSide(int64_t side)
{
    return int32_t(std::clamp<int64_t>(side, INT32_MIN, INT32_MAX));
}

// A size the kit cannot hold. Sides of 0 or less are not counted: the kit
// refuses them and the image stays as it is, as the sizing rules expect.
bool BeyondKitLimits(int64_t width, int64_t height)
{
    if (width < 1 || height < 1)
        return false;
    return width > CxImage::kMaxSide || height > CxImage::kMaxSide ||
           width * height > int64_t(CxImage::kMaxPixels);
}

} // namespace

PictureExtent WholeExtent(const CxImage& image)
{
    return {double(image.GetWidth()), double(image.GetHeight())};
}

namespace {

// False when the size is beyond the kit's limits or the resample could not be
// made (no memory): the image is then not the one asked for. A side of 0 or
// less is no request: the image stays as it is, as the sizing rules expect.
[[nodiscard]] bool Resample(CxImage& image, int64_t width, int64_t height, uint32_t interpolation,
                            const std::optional<PictureExtent>& picture = std::nullopt)
{
    if (width < 1 || height < 1)
        return true;
    if (BeyondKitLimits(width, height))
        return false;
    const PictureExtent extent = picture.value_or(WholeExtent(image));
    return image.ResampleExtent(ToKitSide(width), ToKitSide(height), extent.width, extent.height,
                                interpolation, OM_REPEAT);
}

// Cuts the centre box of at most the target box: exactly the box when the
// image covers it; an odd excess leaves its extra pixel on the right and the
// bottom. When the image was not brought to the covering size (never enlarge,
// or the kit refused the size) the cut takes what there is, never an empty or
// reversed rectangle.
[[nodiscard]] bool CropCentre(CxImage& image, const TargetPlan& plan)
{
    if (plan.boxWidth < 1 || plan.boxHeight < 1)
        return true;
    const int64_t w = image.GetWidth();
    const int64_t h = image.GetHeight();
    const int64_t cw = std::min<int64_t>(plan.boxWidth, w);
    const int64_t ch = std::min<int64_t>(plan.boxHeight, h);
    if (cw == w && ch == h)
        return true;
    const int64_t left = (w - cw) / 2;
    const int64_t top = (h - ch) / 2;
    return image.Crop(int32_t(left), int32_t(top), int32_t(left + cw), int32_t(top + ch));
}

// Margins that make a side exactly the canvas side: the left (top) one is
// half the shortfall rounded down, the right (bottom) one takes the odd pixel.
// None for a side that already fills the canvas.
struct Margins {
    int64_t before = 0;
    int64_t after = 0;
};

Margins MarginsFor(int64_t side, int64_t canvasSide)
{
    const int64_t shortfall = std::max<int64_t>(0, canvasSide - side);
    return {shortfall / 2, shortfall - shortfall / 2};
}

// False when the expanded size is beyond the kit's limits or the expansion
// could not be made.
[[nodiscard]] bool ExpandToCanvas(CxImage& image, int64_t CW, int64_t CH, RGBQUAD colour)
{
    const int64_t w = image.GetWidth();
    const int64_t h = image.GetHeight();
    const Margins x = MarginsFor(w, CW);
    const Margins y = MarginsFor(h, CH);
    if (x.before + x.after == 0 && y.before + y.after == 0)
        return true;
    if (BeyondKitLimits(w + x.before + x.after, h + y.before + y.after))
        return false;
    // The kit's bottom margin is the last rows as the image is seen.
    return image.Expand(int32_t(x.before), int32_t(y.before), int32_t(x.after), int32_t(y.after),
                        colour);
}

// False when the canvas is beyond the kit's limits or could not be made.
[[nodiscard]] bool PlaceOnCanvas(CxImage& image, const OptionsRecord& options)
{
    const int64_t CW = options.m_nCanvasWidth;
    const int64_t CH = options.m_nCanvasHeight;
    if (CW < 1 || CH < 1)
        return true; // no canvas to fit into
    const RGBQUAD colour{GetBValue(options.m_crCanvas), GetGValue(options.m_crCanvas),
                         GetRValue(options.m_crCanvas), 0};

    const int64_t w = image.GetWidth();
    const int64_t h = image.GetHeight();
    // A margin of at least one pixel on each side of both axes: no fit.
    if ((CW - w) / 2 > 0 && (CH - h) / 2 > 0)
        return ExpandToCanvas(image, CW, CH, colour);
    // No margin on a side: fit the image inside the canvas first. A side the
    // fit would make 0 (a thin strip) keeps one pixel, so that the result
    // still has the canvas's size.
    const auto fittedSide = [](int64_t side, int64_t numerator, int64_t denominator) {
        return std::max<int64_t>(1, Scaled(double(side), double(numerator), double(denominator)));
    };
    const bool fitted = double(w) / double(CW) < double(h) / double(CH)
                            ? Resample(image, fittedSide(w, CH, h), CH, options.m_nInterpolation)
                            : Resample(image, CW, fittedSide(h, CW, w), options.m_nInterpolation);
    if (!fitted)
        return false;
    return ExpandToCanvas(image, CW, CH, colour);
}

} // namespace

TargetBox TargetBoxOf(const OptionsRecord& options)
{
    return {options.m_nWidth, options.m_nHeight, options.m_bWidthPercent, options.m_bHeightPercent};
}

TargetPlan PlanTargetSize(uint32_t W, uint32_t H, const SizingSwitches& switches,
                          const TargetBox& box)
{
    TargetPlan plan;
    int32_t NW = box.width;
    int32_t NH = box.height;
    const bool pW = box.widthPercent;
    const bool pH = box.heightPercent;
    // A portrait image takes a portrait box; the units stay with their sides.
    if (switches.switchSides && ((H > W && NW > NH) || (H < W && NW < NH)))
        std::swap(NW, NH);
    plan.boxWidth = NW;
    plan.boxHeight = NH;
    if (W == 0 || H == 0)
        return plan;

    if (switches.smartCrop) {
        // Cover the whole box; the units play no part.
        if (double(NW) / W < double(NH) / H) {
            plan.height = NH;
            plan.width = Scaled(W, NH, H);
        } else {
            plan.width = NW;
            plan.height = Scaled(H, NW, W);
        }
    } else if (!switches.heightPriority) {
        plan.width = pW ? int64_t(W) * NW / 100 : NW;
        if (pH)
            plan.height = Scaled(H, NH, 100);
        else if (switches.keepAspect)
            // A percent width scales the height by the same factor.
            plan.height = pW ? Scaled(H, NW, 100) : Scaled(H, NW, W);
        else
            plan.height = NH;
    } else {
        plan.height = pH ? int64_t(H) * NH / 100 : NH;
        if (pW)
            plan.width = Scaled(W, NW, 100);
        else if (switches.keepAspect)
            plan.width = pH ? Scaled(W, NH, 100) : Scaled(W, NH, H);
        else
            plan.width = NW;
    }

    const bool shrinksBoth = plan.width < W && plan.height < H;
    const bool atSize = plan.width == W && plan.height == H;
    plan.resample = !(switches.noEnlarge && !shrinksBoth) && !atSize;
    return plan;
}

bool ApplyTargetPlan(CxImage& image, const TargetPlan& plan, const SizingSwitches& switches,
                     const OptionsRecord& options, const std::optional<PictureExtent>& picture)
{
    if (plan.resample &&
        !Resample(image, plan.width, plan.height, options.m_nInterpolation, picture))
        return false;
    if (switches.smartCrop)
        return CropCentre(image, plan);
    if (options.m_bUseCanvas)
        return PlaceOnCanvas(image, options);
    return true;
}

void ApplyCodecOptions(CxImage& image, const OptionsRecord& options)
{
    image.SetJpegQuality(options.m_nJpegQuality);
    image.SetCodecOption(options.m_nTiffCompression, CXIMAGE_FORMAT_TIF);
    image.SetCodecOption(options.m_nGifOption, CXIMAGE_FORMAT_GIF);
    image.SetCodecOption(options.m_nJpegFlags, CXIMAGE_FORMAT_JPG);
    image.SetCodecOption(options.m_nPngOption, CXIMAGE_FORMAT_PNG);
    image.SetXDPI(options.m_nDpiX);
    image.SetYDPI(options.m_nDpiY);
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "platform/win_types.h"

class FrameCharges;
class QImage;
class QPainter;
class QRect;

// Reads `size` bytes of a file from `offset`; false when it does not hold them.
using ReadFileAt = std::function<bool(uint64_t offset, uint8_t* data, size_t size)>;

// The reader of a file held in memory, `size` bytes at `data`.
inline ReadFileAt MemoryReader(const uint8_t* data, size_t size)
{
    return [data, size](uint64_t offset, uint8_t* out, size_t n) {
        if (offset > size || n > size - offset)
            return false;
        std::memcpy(out, data + offset, n);
        return true;
    };
}

// Image format ids: the numbering every part of the program names formats by.
enum : uint32_t {
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_GIF = 2,
    CXIMAGE_FORMAT_JPG = 3,
    CXIMAGE_FORMAT_PNG = 4,
    CXIMAGE_FORMAT_ICO = 5,
    CXIMAGE_FORMAT_TIF = 6,
    CXIMAGE_FORMAT_TGA = 7,
    CXIMAGE_FORMAT_PCX = 8,
    CXIMAGE_FORMAT_WBMP = 9,
    CXIMAGE_FORMAT_WMF = 10,
    CXIMAGE_FORMAT_JP2 = 11,
    CXIMAGE_FORMAT_JPC = 12,
    CXIMAGE_FORMAT_PGX = 13,
    CXIMAGE_FORMAT_PNM = 14,
    CXIMAGE_FORMAT_RAS = 15,
    CXIMAGE_FORMAT_MNG = 17,
    CXIMAGE_FORMAT_SKA = 18,
    CXIMAGE_FORMAT_RAW = 19,
    CMAX_IMAGE_FORMATS = 20,
};

// What became of a save.
enum class SaveResult {
    Saved,
    Failed,   // the format cannot hold the image, or the file cannot be written
    NoMemory, // the memory the encode needed could not be had
};

// Runs an encode (a codec's, a page writer's) and tells a failure for want of
// memory from any other: a std::bad_alloc, or a library's allocation that
// failed and left errno at ENOMEM. Throws nothing.
[[nodiscard]] SaveResult RunSave(const std::function<bool()>& encode);

// Frees an image buffer and gives its bytes back to the frame allowance it was
// made under (see frame_allowance.h).
struct ImageBufferFree {
    std::shared_ptr<FrameCharges> charges;
    size_t bytes = 0;
    void operator()(uint8_t* p) const noexcept;
};

// A palette entry or a colour with alpha, in the kit's byte order.
struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved; // alpha where a colour carries one
};

// Interpolation codes of Resample2 and Rotate2, 1..18.
enum InterpolationMethod : uint32_t {
    IM_NEAREST_NEIGHBOUR = 1,
    IM_BILINEAR = 2,
    IM_BSPLINE = 3,
    IM_BICUBIC = 4,
    IM_BICUBIC2 = 5,
    IM_LANCZOS = 6,
    IM_BOX = 7,
    IM_HERMITE = 8,
    IM_HAMMING = 9,
    IM_SINC = 10,
    IM_BLACKMAN = 11,
    IM_BESSEL = 12,
    IM_GAUSSIAN = 13,
    IM_QUADRATIC = 14,
    IM_MITCHELL = 15,
    IM_CATROM = 16,
    IM_HANNING = 17,
    IM_POWER = 18,
};

// How pixels outside the image are taken (Resample2's edge method, Rotate2's overflow).
enum OverflowMethod : uint32_t {
    OM_COLOR = 1,
    OM_BACKGROUND = 2,
    OM_TRANSPARENT = 3,
    OM_WRAP = 4,
    OM_REPEAT = 5,
    OM_MIRROR = 6,
};

// Mix operations used by the program.
enum ImageOpType : uint32_t {
    OpDstCopy = 6,
    OpSrcBlend = 9,
};

// The text record of DrawStringEx.
struct CxTextInfo {
    QString text;
    LOGFONTW lfont{};
    COLORREF fcolor = 0;
    int32_t align = 0; // 0 left, 1 centre, 2 right
    uint8_t smooth = 0;
    uint8_t opaque = 0; // draw the box behind the text
    COLORREF bcolor = 0;
    float b_opacity = 0; // box transparency t: t * image + (1 - t) * box colour
    uint8_t b_outline = 0;
    uint8_t b_round = 0;
};

// The image: 1, 4 or 8 bits per pixel with a palette, or 24 bits (bytes blue,
// green, red); an optional separate 8-bit alpha plane. Rows are stored top-down
// and packed without padding (ScanLine/AlphaLine count rows from the top). The
// operations the program calls by name take the kit's coordinates where they
// take coordinates: rows counted from the bottom (GetPixelColor(0, 0) is the
// bottom-left pixel, Mix offsets, FloodFill's start), except Crop, whose
// rectangle counts rows from the top.
class CxImage {
public:
    // Largest image a decoder may allocate; a larger header is refused.
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 28;
    static constexpr uint32_t kMaxSide = 1u << 20;

    explicit CxImage(uint32_t imagetype = 0);
    CxImage(const CxImage& src); // deep copy
    CxImage& operator=(const CxImage& src);
    CxImage(CxImage&& src) noexcept;
    CxImage& operator=(CxImage&& src) noexcept;
    ~CxImage();

    // --- model (ximage.cpp) ---
    // A blank image; bpp 1, 4, 8 (grey palette) or 24. False (and nothing
    // changes) for a bad depth, a side of 0 or a size above the limits.
    [[nodiscard]] bool Create(uint32_t width, uint32_t height, uint32_t bpp,
                              uint32_t imagetype = 0);
    void Destroy(); // pixels, palette and alpha go; settings stay
    [[nodiscard]] bool Copy(const CxImage& src, bool copypixels = true, bool copyselection = true,
                            bool copyalpha = true);
    // Swaps in another image's pixels, palette and alpha, keeping this image's
    // settings (codec options, quality, frame, DPI, type).
    void Transfer(CxImage& from);
    bool IsValid() const { return m_pixels != nullptr; }

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetBpp() const { return m_bpp; }
    uint32_t GetEffWidth() const { return m_stride; } // bytes per row
    size_t GetSize() const { return size_t(m_stride) * m_height; }
    uint32_t GetType() const { return m_type; }
    void SetType(uint32_t imagetype) { m_type = imagetype; }

    uint8_t* ScanLine(uint32_t y) { return m_pixels.get() + size_t(y) * m_stride; }
    const uint8_t* ScanLine(uint32_t y) const { return m_pixels.get() + size_t(y) * m_stride; }

    // Palette (1/4/8-bit images).
    uint32_t GetNumColors() const { return m_bpp <= 8 ? (1u << m_bpp) : 0; }
    RGBQUAD* GetPalette() { return m_bpp <= 8 ? m_palette : nullptr; }
    const RGBQUAD* GetPalette() const { return m_bpp <= 8 ? m_palette : nullptr; }
    RGBQUAD GetPaletteColor(uint8_t index) const { return m_palette[index]; }
    void SetPaletteColor(uint8_t index, RGBQUAD c) { m_palette[index] = c; }
    void SetPalette(const RGBQUAD* colors, uint32_t count);
    void SetGrayPalette();
    bool IsGrayScale() const; // palette image whose palette is the grey ramp

    // Pixel access, top-down coordinates, no bounds check.
    uint8_t PixelIndexTop(uint32_t x, uint32_t y) const;
    void SetPixelIndexTop(uint32_t x, uint32_t y, uint8_t index);
    RGBQUAD PixelColorTop(uint32_t x, uint32_t y) const; // alpha from the plane, else 255

    // Transparent colour: an index for palette images, a colour for 24-bit ones; -1 none.
    int32_t GetTransIndex() const { return m_transIndex; }
    void SetTransIndex(int32_t index) { m_transIndex = index; }
    RGBQUAD GetTransColor() const;
    void SetTransColor(RGBQUAD c) { m_transColor = c; }

    // Alpha plane (width x height bytes, top-down).
    bool AlphaIsValid() const { return m_alpha != nullptr; }
    [[nodiscard]] bool AlphaCreate(); // fully opaque
    void AlphaDelete();
    uint8_t* AlphaLine(uint32_t y) { return m_alpha.get() + size_t(y) * m_width; }
    const uint8_t* AlphaLine(uint32_t y) const { return m_alpha.get() + size_t(y) * m_width; }

    // Resolution in dots per inch; a value below 1 is taken as 96.
    int32_t GetXDPI() const { return m_xdpi; }
    int32_t GetYDPI() const { return m_ydpi; }
    void SetXDPI(int32_t dpi) { m_xdpi = dpi < 1 ? 96 : dpi; }
    void SetYDPI(int32_t dpi) { m_ydpi = dpi < 1 ? 96 : dpi; }

    // Pages of the last decoded file and the page the next load decodes.
    int32_t GetNumFrames() const { return m_numFrames; }
    void SetNumFrames(int32_t n) { m_numFrames = n; }
    int32_t GetFrame() const { return m_frame; }
    void SetFrame(int32_t frame) { m_frame = frame; }

    // Codec options per format id; imagetype 0 means the image's own type.
    void SetCodecOption(uint32_t option, uint32_t imagetype = 0);
    uint32_t GetCodecOption(uint32_t imagetype = 0) const;
    void SetJpegQuality(uint8_t quality) { m_jpegQuality = quality; }
    uint8_t GetJpegQuality() const { return m_jpegQuality; }

    // EXIF orientation of the last JPEG load, 1..8; 1 when the file has none.
    int32_t GetExifOrientation() const { return m_exifOrientation; }
    void SetExifOrientation(int32_t o) { m_exifOrientation = o; }

    // The JPEG decoder may decode at a reduced DCT scale as long as the result
    // keeps at least this size; 0 x 0 (the default) decodes at full size.
    void SetDecodeMinSize(uint32_t width, uint32_t height)
    {
        m_decodeMinWidth = width;
        m_decodeMinHeight = height;
    }
    uint32_t GetDecodeMinWidth() const { return m_decodeMinWidth; }
    uint32_t GetDecodeMinHeight() const { return m_decodeMinHeight; }
    // The scale the last load decoded at, num / denom of the file's size: a
    // decoded pixel is that many file pixels across. 1 / 1 after a whole
    // decode. Where the file's side is not a multiple of denom / num, the
    // decoder rounds its output up and the last column or row is partly padding.
    void SetDecodeScale(uint32_t num, uint32_t denom)
    {
        m_decodeScaleNum = num;
        m_decodeScaleDenom = denom;
    }
    uint32_t GetDecodeScaleNum() const { return m_decodeScaleNum; }
    uint32_t GetDecodeScaleDenom() const { return m_decodeScaleDenom; }

    // --- loading and saving (ximage_io.cpp) ---
    // Loads page GetFrame() of the file. When imagetype does not fit the
    // content, the format the content shows is tried. True when an image was
    // decoded; never for a file that is not a regular one (a FIFO, a device).
    // Memory that runs out on the way fails the load (the image left empty);
    // it throws nothing.
    [[nodiscard]] bool Load(const QString& path, uint32_t imagetype = 0);
    [[nodiscard]] bool Decode(const uint8_t* data, size_t size, uint32_t imagetype = 0);
    // Writes the image in the format; a file that fails is removed. Memory
    // that runs out on the way fails the save (SaveResult::NoMemory); it
    // throws nothing.
    [[nodiscard]] SaveResult SaveFile(const QString& path, uint32_t imagetype) const;
    [[nodiscard]] SaveResult EncodeFile(FILE* file, uint32_t imagetype) const;
    // The same, true when written.
    [[nodiscard]] bool Save(const QString& path, uint32_t imagetype) const
    {
        return SaveFile(path, imagetype) == SaveResult::Saved;
    }
    [[nodiscard]] bool Encode(FILE* file, uint32_t imagetype) const
    {
        return EncodeFile(file, imagetype) == SaveResult::Saved;
    }
    // What loading a file of `fileBytes` as `imagetype` (as Load takes it) is
    // expected to take: the file read whole and the codec's figure from the
    // header, with `everyPage` that of the largest page of a TIFF whose pages
    // are read one after another.
    // Nothing when the header gives no figure. Reads the head of the file,
    // and a TIFF's directories.
    static std::optional<uint64_t> EstimateDecodeBytes(const ReadFileAt& read, uint64_t fileBytes,
                                                       uint32_t imagetype, bool everyPage = false);
    static bool IsTypeReadable(uint32_t imagetype);
    static bool IsTypeWritable(uint32_t imagetype);

    // --- operations on pixels ---
    [[nodiscard]] bool RotateRight(CxImage* dst = nullptr);
    [[nodiscard]] bool RotateLeft(CxImage* dst = nullptr);
    [[nodiscard]] bool Rotate180(CxImage* dst = nullptr);
    [[nodiscard]] bool Flip(bool flipSelection = false, bool flipAlpha = true);
    [[nodiscard]] bool Mirror(bool mirrorSelection = false, bool mirrorAlpha = true);
    [[nodiscard]] bool Rotate2(float angle, CxImage* dst, uint32_t interpolation, uint32_t overflow,
                               const RGBQUAD* replColor = nullptr, bool optimizeRightAngles = true,
                               bool keepOriginalSize = false);
    RGBQUAD GetPixelColor(int32_t x, int32_t y, bool getAlpha = true) const;
    [[nodiscard]] bool GrayScale();
    [[nodiscard]] bool HistogramNormalize();
    [[nodiscard]] bool IncreaseBpp(uint32_t nbit);
    [[nodiscard]] bool AlphaSet(uint8_t level);
    [[nodiscard]] bool Mix(CxImage& src, ImageOpType op, int32_t xOffset = 0, int32_t yOffset = 0,
                           bool mixAlpha = false);
    [[nodiscard]] bool FloodFill(int32_t xStart, int32_t yStart, RGBQUAD fillColor,
                                 uint8_t tolerance = 0, uint8_t opacity = 255,
                                 bool selectFilledArea = false, uint8_t selectionLevel = 255);
    [[nodiscard]] bool Resample(int32_t newWidth, int32_t newHeight, int mode = 1,
                                CxImage* dst = nullptr);
    [[nodiscard]] bool Resample2(int32_t newWidth, int32_t newHeight,
                                 uint32_t interpolation = IM_BICUBIC2, uint32_t edge = OM_REPEAT,
                                 CxImage* dst = nullptr, bool disableAveraging = false);
    // Resample2 by averaging, the output standing for the top-left
    // srcWidth x srcHeight of the image, fractions allowed, each more than 0
    // and at most the image's side: a reduced decode then resamples as the
    // whole file would, its padding left out.
    [[nodiscard]] bool ResampleExtent(int32_t newWidth, int32_t newHeight, double srcWidth,
                                      double srcHeight, uint32_t interpolation = IM_BICUBIC2,
                                      uint32_t edge = OM_REPEAT);
    [[nodiscard]] bool Crop(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            CxImage* dst = nullptr);
    [[nodiscard]] bool Expand(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              RGBQUAD canvasColor, CxImage* dst = nullptr);
    [[nodiscard]] bool Thumbnail(int32_t newWidth, int32_t newHeight, RGBQUAD canvasColor,
                                 CxImage* dst = nullptr);
    // Draws the text block with its bottom edge on row y (from the top). Needs a QGuiApplication.
    int32_t DrawStringEx(int32_t x, int32_t y, const CxTextInfo& text, bool setAlpha = false);
    // Width and line height of one line of text in the font, by the same engine as DrawStringEx.
    static void MeasureString(const LOGFONTW& font, const QString& text, int32_t* cx, int32_t* cy);

    // --- display ---
    QImage MakeQImage() const; // ARGB32 when there is alpha, else RGB
    void Draw(QPainter& painter, const QRect& target, bool smooth = true) const;

private:
    using Buffer = std::unique_ptr<uint8_t, ImageBufferFree>;
    // Null when memory runs out or the thread's frame allowance refuses it.
    static Buffer Allocate(size_t bytes);
    static Buffer Duplicate(const Buffer& buffer, size_t bytes);

    void CopySettings(const CxImage& src);
    bool ResampleOver(uint32_t outW, uint32_t outH, double srcWidth, double srcHeight,
                      uint32_t interpolation, uint32_t edge, CxImage* dst, bool disableAveraging);

    Buffer m_pixels;
    Buffer m_alpha;
    RGBQUAD m_palette[256]{};
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_bpp = 0;
    uint32_t m_stride = 0;
    uint32_t m_type = 0;
    int32_t m_transIndex = -1;
    RGBQUAD m_transColor{};
    int32_t m_xdpi = 96;
    int32_t m_ydpi = 96;
    int32_t m_numFrames = 0;
    int32_t m_frame = 0;
    uint32_t m_codecOptions[CMAX_IMAGE_FORMATS]{};
    uint8_t m_jpegQuality = 90;
    int32_t m_exifOrientation = 1;
    uint32_t m_decodeMinWidth = 0;
    uint32_t m_decodeMinHeight = 0;
    uint32_t m_decodeScaleNum = 1;
    uint32_t m_decodeScaleDenom = 1;
};

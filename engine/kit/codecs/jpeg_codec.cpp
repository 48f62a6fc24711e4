// JPEG through libjpeg-turbo. Pixels go straight between the library and the
// model's BGR rows (JCS_EXT_BGR); only CMYK and non-grey palettes need a
// per-row conversion.
//
// libjpeg reports fatal errors by calling error_exit, which longjmps back to
// the setjmp in RunDecode/RunEncode. Those two functions and everything they
// call while libjpeg is active keep no objects with destructors on the stack,
// so nothing is skipped by the jump; buffers live in the caller's frame.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>

#include "engine/kit/codecs/byte_io.h"
#include "engine/kit/codecs/codec.h"
#include "engine/kit/codecs/declared_size.h"
#include "engine/kit/library_charge.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int warnings;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Warnings (corrupt data, premature end) are counted, never printed.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(ErrorManager* err, j_common_ptr cinfo)
{
    cinfo->err = jpeg_std_error(&err->pub);
    err->pub.error_exit = ErrorExit;
    err->pub.emit_message = EmitMessage;
    err->pub.output_message = OutputMessage;
    err->warnings = 0;
}

// What IFD0 of an APP1 Exif block says: the orientation (tag 0x0112) and the
// resolution (0x011A, 0x011B with the unit 0x0128) in dots per inch.
struct ExifIfd0 {
    int orientation = 1; // 1 when absent or malformed
    int32_t xdpi = 0;    // 0 when absent, malformed or without an absolute unit
    int32_t ydpi = 0;
};

// One resolution value: a RATIONAL (at its offset), or a SHORT or LONG in
// place as some writers store it. 0 when unusable.
double ResolutionValue(const uint8_t* tiff, size_t len, const uint8_t* e, bool little)
{
    const uint16_t type = Get16(e + 2, little);
    if (Get32(e + 4, little) < 1)
        return 0;
    if (type == 3)
        return Get16(e + 8, little);
    if (type == 4)
        return Get32(e + 8, little);
    if (type != 5)
        return 0;
    const uint32_t at = Get32(e + 8, little);
    if (at > len || len - at < 8)
        return 0;
    const uint32_t num = Get32(tiff + at, little), den = Get32(tiff + at + 4, little);
    return den == 0 ? 0 : double(num) / den;
}

// Every offset is checked against the block's length.
ExifIfd0 ReadExifIfd0(const uint8_t* data, size_t size)
{
    ExifIfd0 result;
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < 6 + 8 || std::memcmp(data, kExif, 6) != 0)
        return result;
    const uint8_t* tiff = data + 6;
    const size_t len = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return result;
    if (Get16(tiff + 2, little) != 42)
        return result;
    const uint32_t ifd = Get32(tiff + 4, little);
    if (ifd > len || len - ifd < 2)
        return result;
    const uint32_t count = Get16(tiff + ifd, little);
    double xres = 0, yres = 0;
    uint16_t unit = 2; // inches, when the tag is absent
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > len)
            break;
        const uint8_t* e = tiff + entry;
        switch (Get16(e, little)) {
        case 0x0112:
            if (Get16(e + 2, little) == 3 && Get32(e + 4, little) >= 1) {
                const uint16_t value = Get16(e + 8, little);
                result.orientation = value >= 1 && value <= 8 ? value : 1;
            }
            break;
        case 0x011A:
            xres = ResolutionValue(tiff, len, e, little);
            break;
        case 0x011B:
            yres = ResolutionValue(tiff, len, e, little);
            break;
        case 0x0128:
            if (Get16(e + 2, little) == 3 && Get32(e + 4, little) >= 1)
                unit = Get16(e + 8, little);
            break;
        default:
            break;
        }
    }
    // Unit 1 gives only the aspect ratio, no density.
    if (unit == 2 || unit == 3) {
        const double factor = unit == 3 ? 2.54 : 1.0;
        const auto dpi = [factor](double v) {
            const double d = v * factor;
            return std::isfinite(d) && d >= 1 && d < 1e6 ? int32_t(std::lround(d)) : 0;
        };
        result.xdpi = dpi(xres);
        result.ydpi = dpi(yres);
    }
    return result;
}

struct DecodeJob {
    const uint8_t* data;
    size_t size;
    CxImage* image;
    std::vector<uint8_t>* row; // CMYK conversion row, sized inside once known
    LibraryCharge* charge;     // what libjpeg allocates
    ExifIfd0 exif;
    bool sawExif = false;
    jpeg_progress_mgr progress{};
    int scan = 0;              // the scan last counted
    uint64_t blocksRead = 0;   // in all scans counted
    jpeg_memory_mgr library{}; // libjpeg's own allocators, called after the charge
    uint64_t virtualBytes = 0; // arrays requested, made when realized
};

DecodeJob* JobOf(j_common_ptr cinfo)
{
    return static_cast<DecodeJob*>(cinfo->client_data);
}

// Progressive frames are read in as many scans as the file holds, each a pass
// over the blocks of its components, so a small file of very many scans takes
// minutes. At most 500 scans, the limit libjpeg-turbo's own fuzzers give its
// decoder (its djpeg has -maxscans for the same end); and since a scan of a
// large frame costs more than one of a small frame, at most 32 passes over
// the whole frame's blocks: the scan scripts of libjpeg, jpegtran and mozjpeg
// write 6 to 10 scans, about five passes.
constexpr int kMostScans = 500;
constexpr uint64_t kMostPasses = 32;

uint64_t ComponentBlocks(const jpeg_component_info& c)
{
    return uint64_t(c.width_in_blocks) * c.height_in_blocks;
}

void CountScans(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    DecodeJob* job = JobOf(cinfo);
    constexpr int kScanHeaderRead = 202; // libjpeg's DSTATE_READY: the first SOS is read
    if (d->input_scan_number == job->scan || d->global_state < kScanHeaderRead)
        return;
    // Called at least once in each scan, after its header was read.
    job->scan = d->input_scan_number;
    uint64_t frame = 0;
    for (int c = 0; c < d->num_components; ++c)
        frame += ComponentBlocks(d->comp_info[c]);
    for (int c = 0; c < d->comps_in_scan && c < MAX_COMPS_IN_SCAN; ++c)
        if (d->cur_comp_info[c])
            job->blocksRead += ComponentBlocks(*d->cur_comp_info[c]);
    if (job->scan > kMostScans || job->blocksRead > kMostPasses * frame)
        cinfo->err->error_exit(cinfo);
}

// libjpeg's allocations, charged to the decode's allowance before they are
// made; a refusal ends the decode as a failed allocation of libjpeg's would.
void Charge(j_common_ptr cinfo, uint64_t bytes)
{
    if (!JobOf(cinfo)->charge->Take(bytes))
        cinfo->err->error_exit(cinfo);
}

void* ChargedSmall(j_common_ptr cinfo, int pool, size_t bytes)
{
    Charge(cinfo, bytes);
    return JobOf(cinfo)->library.alloc_small(cinfo, pool, bytes);
}

void* ChargedLarge(j_common_ptr cinfo, int pool, size_t bytes)
{
    Charge(cinfo, bytes);
    return JobOf(cinfo)->library.alloc_large(cinfo, pool, bytes);
}

JSAMPARRAY ChargedSamples(j_common_ptr cinfo, int pool, JDIMENSION perRow, JDIMENSION rows)
{
    Charge(cinfo, uint64_t(perRow) * rows * sizeof(JSAMPLE) + uint64_t(rows) * sizeof(JSAMPROW));
    return JobOf(cinfo)->library.alloc_sarray(cinfo, pool, perRow, rows);
}

JBLOCKARRAY ChargedBlocks(j_common_ptr cinfo, int pool, JDIMENSION perRow, JDIMENSION rows)
{
    Charge(cinfo, uint64_t(perRow) * rows * sizeof(JBLOCK) + uint64_t(rows) * sizeof(JBLOCKROW));
    return JobOf(cinfo)->library.alloc_barray(cinfo, pool, perRow, rows);
}

// Virtual arrays (the coefficients of a progressive frame) are made whole when
// realized: their size is known when they are requested.
jvirt_sarray_ptr RequestSamples(j_common_ptr cinfo, int pool, boolean zero, JDIMENSION perRow,
                                JDIMENSION rows, JDIMENSION access)
{
    JobOf(cinfo)->virtualBytes += uint64_t(perRow) * rows * sizeof(JSAMPLE);
    return JobOf(cinfo)->library.request_virt_sarray(cinfo, pool, zero, perRow, rows, access);
}

jvirt_barray_ptr RequestBlocks(j_common_ptr cinfo, int pool, boolean zero, JDIMENSION perRow,
                               JDIMENSION rows, JDIMENSION access)
{
    JobOf(cinfo)->virtualBytes += uint64_t(perRow) * rows * sizeof(JBLOCK);
    return JobOf(cinfo)->library.request_virt_barray(cinfo, pool, zero, perRow, rows, access);
}

void RealizeArrays(j_common_ptr cinfo)
{
    DecodeJob* job = JobOf(cinfo);
    const uint64_t bytes = job->virtualBytes;
    job->virtualBytes = 0;
    Charge(cinfo, bytes);
    job->library.realize_virt_arrays(cinfo);
}

void ChargeLibraryAllocations(j_decompress_ptr cinfo, DecodeJob* job)
{
    jpeg_memory_mgr* mem = cinfo->mem;
    job->library = *mem;
    mem->alloc_small = ChargedSmall;
    mem->alloc_large = ChargedLarge;
    mem->alloc_sarray = ChargedSamples;
    mem->alloc_barray = ChargedBlocks;
    mem->request_virt_sarray = RequestSamples;
    mem->request_virt_barray = RequestBlocks;
    mem->realize_virt_arrays = RealizeArrays;
}

// Of APP1 the decode reads only the first Exif block (the metadata copy reads
// the file itself), in place: no segment is kept, however many the file has.
boolean ReadApp1(j_decompress_ptr cinfo)
{
    jpeg_source_mgr* src = cinfo->src;
    // The whole file is in the source's buffer (jpeg_mem_src).
    const size_t left = src->bytes_in_buffer;
    const size_t length = left >= 2 ? Be16(src->next_input_byte) : 2;
    DecodeJob* job = JobOf(reinterpret_cast<j_common_ptr>(cinfo));
    if (!job->sawExif && length >= 2 + 6 && length <= left &&
        std::memcmp(src->next_input_byte + 2, "Exif\0\0", 6) == 0) {
        job->exif = ReadExifIfd0(src->next_input_byte + 2, length - 2);
        job->sawExif = true;
    }
    src->skip_input_data(cinfo, long(std::max<size_t>(length, 2)));
    return TRUE;
}

// 1/8 or 1/2, the first whose output keeps the hinted size (the caller asks
// for twice its target), else the whole decode. Only 1/8 to 1/2 decode and
// resample in less time than the whole decode (5/8 to 7/8 take 1.15 to 1.6
// times as long: libjpeg-turbo runs the whole decode in SIMD, not those).
// Of these, 1/2 comes closer to the whole decode on photos than 3/8, in less
// time, and than 1/4, which misses 40 dB on finely detailed photos for 15 %
// less time. Below 128 x 128 pixels a reduced decode saves a tenth of a
// millisecond at most, and costs quality: such files decode whole.
void ChooseScale(jpeg_decompress_struct* cinfo, uint32_t minWidth, uint32_t minHeight)
{
    if (minWidth == 0 && minHeight == 0)
        return;
    if (uint64_t(cinfo->image_width) * cinfo->image_height < 128 * 128)
        return;
    for (const unsigned m : {1u, 4u}) {
        cinfo->scale_num = m;
        cinfo->scale_denom = 8;
        jpeg_calc_output_dimensions(cinfo);
        if (cinfo->output_width >= minWidth && cinfo->output_height >= minHeight)
            return;
    }
    cinfo->scale_num = cinfo->scale_denom = 1;
}

void CmykRowToBgr(const uint8_t* cmyk, uint8_t* bgr, uint32_t width, bool inverted)
{
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        // Adobe writes CMYK inverted: the stored value is already 255 - ink.
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = uint8_t((y * k + 127) / 255);
        bgr[1] = uint8_t((m * k + 127) / 255);
        bgr[2] = uint8_t((c * k + 127) / 255);
    }
}

bool RunDecode(jpeg_decompress_struct* cinfo, ErrorManager* err, DecodeJob* job)
{
    if (setjmp(err->jump))
        return false;
    cinfo->client_data = job;
    jpeg_create_decompress(cinfo);
    ChargeLibraryAllocations(cinfo, job);
    job->progress.progress_monitor = CountScans;
    cinfo->progress = &job->progress;
    jpeg_mem_src(cinfo, job->data, static_cast<unsigned long>(job->size));
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 1, ReadApp1);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (cinfo->image_width == 0 || cinfo->image_height == 0 ||
        cinfo->image_width > CxImage::kMaxSide || cinfo->image_height > CxImage::kMaxSide ||
        uint64_t(cinfo->image_width) * cinfo->image_height > CxImage::kMaxPixels)
        return false;
    // Huffman coding spends a bit or more on every block of a component (its DC
    // code); arithmetic coding can spend less, so it is not held to this.
    if (!cinfo->arith_code) {
        uint64_t fewestBlocks = UINT64_MAX;
        for (int c = 0; c < cinfo->num_components; ++c)
            fewestBlocks =
                std::min<uint64_t>(fewestBlocks, uint64_t(cinfo->comp_info[c].width_in_blocks) *
                                                     cinfo->comp_info[c].height_in_blocks);
        if (!CanHoldPixels(job->size, fewestBlocks, 8))
            return false;
    }

    if (cinfo->density_unit == 1 && cinfo->X_density > 0 && cinfo->Y_density > 0) {
        job->image->SetXDPI(cinfo->X_density);
        job->image->SetYDPI(cinfo->Y_density);
    } else if (cinfo->density_unit == 2 && cinfo->X_density > 0 && cinfo->Y_density > 0) {
        job->image->SetXDPI(int32_t(cinfo->X_density * 2.54 + 0.5));
        job->image->SetYDPI(int32_t(cinfo->Y_density * 2.54 + 0.5));
    } else {
        // No JFIF density (most camera files): the Exif resolution, where given.
        if (job->exif.xdpi > 0)
            job->image->SetXDPI(job->exif.xdpi);
        if (job->exif.ydpi > 0)
            job->image->SetYDPI(job->exif.ydpi);
    }

    const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
    ChooseScale(cinfo, job->image->GetDecodeMinWidth(), job->image->GetDecodeMinHeight());
    jpeg_calc_output_dimensions(cinfo);
    if (!job->image->Create(cinfo->output_width, cinfo->output_height, grey ? 8 : 24))
        return false;
    if (cmyk)
        job->row->resize(size_t(cinfo->output_width) * 4);

    jpeg_start_decompress(cinfo);
    const bool inverted = cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        if (cmyk) {
            JSAMPROW row = job->row->data();
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
                return false;
            CmykRowToBgr(row, job->image->ScanLine(y), cinfo->output_width, inverted);
        } else {
            // Hand libjpeg as many rows as it produces at once, straight into the image.
            JSAMPROW rows[16];
            JDIMENSION n = cinfo->output_height - y;
            if (n > 16)
                n = 16;
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = job->image->ScanLine(y + i);
            if (jpeg_read_scanlines(cinfo, rows, n) == 0)
                return false;
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

struct EncodeJob {
    const CxImage* image;
    FILE* file;
    std::vector<uint8_t>* row; // expanded row for palette images
};

// One row in the form the compressor takes.
const uint8_t* EncodeRow(const EncodeJob* job, uint32_t y, bool grey)
{
    const CxImage& img = *job->image;
    if (img.GetBpp() == 24 || (grey && img.GetBpp() == 8))
        return img.ScanLine(y);
    uint8_t* out = job->row->data();
    const uint32_t w = img.GetWidth();
    for (uint32_t x = 0; x < w; ++x) {
        const RGBQUAD c = img.GetPaletteColor(img.PixelIndexTop(x, y));
        if (grey) {
            out[x] = c.rgbRed;
        } else {
            out[x * 3] = c.rgbBlue;
            out[x * 3 + 1] = c.rgbGreen;
            out[x * 3 + 2] = c.rgbRed;
        }
    }
    return out;
}

bool RunEncode(jpeg_compress_struct* cinfo, ErrorManager* err, const EncodeJob* job)
{
    if (setjmp(err->jump))
        return false;
    const CxImage& img = *job->image;
    const bool grey = img.GetBpp() <= 8 && img.IsGrayScale();
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, job->file);
    cinfo->image_width = img.GetWidth();
    cinfo->image_height = img.GetHeight();
    cinfo->input_components = grey ? 1 : 3;
    cinfo->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(cinfo);

    int quality = img.GetJpegQuality();
    if (quality > 100)
        quality = 100;
    jpeg_set_quality(cinfo, quality, TRUE);
    const uint32_t flags = img.GetCodecOption(CXIMAGE_FORMAT_JPG);
    if (flags & 16)
        jpeg_simple_progression(cinfo);
    if (flags & 8)
        cinfo->optimize_coding = TRUE;
    if (!grey) {
        // 4:2:0 chroma.
        cinfo->comp_info[0].h_samp_factor = 2;
        cinfo->comp_info[0].v_samp_factor = 2;
        cinfo->comp_info[1].h_samp_factor = cinfo->comp_info[1].v_samp_factor = 1;
        cinfo->comp_info[2].h_samp_factor = cinfo->comp_info[2].v_samp_factor = 1;
    }
    cinfo->write_JFIF_header = TRUE;
    cinfo->density_unit = 1;
    const auto density = [](int32_t dpi) {
        return UINT16(dpi < 1 ? 96 : dpi > 65535 ? 65535 : dpi);
    };
    cinfo->X_density = density(img.GetXDPI());
    cinfo->Y_density = density(img.GetYDPI());

    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(EncodeRow(job, cinfo->next_scanline, grey));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

class JpegFormat final : public ImageCodec {
public:
    uint32_t formatId() const override { return CXIMAGE_FORMAT_JPG; }

    bool probe(const uint8_t* data, size_t size) const override
    {
        return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    }

    // The image at full size, and where libjpeg reads the frame in more than
    // one scan (progressive, or a first scan without every component) its
    // coefficients of every component: two bytes a sample, in whole blocks
    // of whole MCUs. The first scan's header is found by walking the markers.
    bool peekDecodeBytes(const uint8_t* d, size_t size, uint64_t* bytes) const override
    {
        if (!probe(d, size))
            return false;
        std::optional<uint64_t> image, coefficients;
        bool progressive = false;
        uint32_t components = 0;
        for (size_t pos = 2; pos + 4 <= size && d[pos] == 0xFF;) {
            const uint8_t marker = d[pos + 1];
            if (marker == 0xFF) {
                ++pos; // fill byte
                continue;
            }
            if (marker == 0xD9)
                return false;
            const size_t length = Be16(d + pos + 2);
            if (length < 2 || length > size - pos - 2)
                return false;
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                               marker != 0xC8 && marker != 0xCC;
            if (frame && !image) {
                const uint8_t* sof = d + pos + 4;
                components = length >= 8 ? sof[5] : 0;
                if (components == 0 || length < 8 + 3 * size_t(components))
                    return false;
                const uint64_t height = Be16(sof + 1), width = Be16(sof + 3);
                uint32_t hMax = 1, vMax = 1;
                for (uint32_t c = 0; c < components; ++c) {
                    hMax = std::max<uint32_t>(hMax, sof[6 + 3 * c + 1] >> 4);
                    vMax = std::max<uint32_t>(vMax, sof[6 + 3 * c + 1] & 15);
                }
                uint64_t blocks = 0;
                for (uint32_t c = 0; c < components; ++c) {
                    const uint64_t h = std::max(1, sof[6 + 3 * c + 1] >> 4);
                    const uint64_t v = std::max(1, sof[6 + 3 * c + 1] & 15);
                    const auto side = [](uint64_t pixels, uint64_t factor, uint64_t most) {
                        const uint64_t blocks = (pixels * factor + 8 * most - 1) / (8 * most);
                        return (blocks + factor - 1) / factor * factor;
                    };
                    blocks += side(width, h, hMax) * side(height, v, vMax);
                }
                image = width * height * (components == 1 ? 1 : 3);
                coefficients = blocks * 64 * 2;
                progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
            }
            if (marker == 0xDA) {
                if (!image || length < 3)
                    return false;
                const bool multiScan = progressive || d[pos + 4] < components;
                *bytes = *image + (multiScan ? *coefficients : 0);
                return true;
            }
            pos += 2 + length;
        }
        // The head ends before the first scan: it may be one of several.
        if (!image)
            return false;
        *bytes = *image + *coefficients;
        return true;
    }

    // A file cut short after its header still loads (unless too short for a
    // bit a block): libjpeg fills the missing part grey, as most readers show it.
    bool decode(const uint8_t* data, size_t size, CxImage& image) const override
    {
        ErrorManager err;     // outlives the decompressor, which reports to it
        LibraryCharge charge; // given back after the decompressor is destroyed
        // Destroyed also when a buffer of ours cannot be had and the decode throws.
        struct Decompress {
            jpeg_decompress_struct cinfo;
            ~Decompress() { jpeg_destroy_decompress(&cinfo); }
        } d;
        jpeg_decompress_struct& cinfo = d.cinfo;
        std::memset(&cinfo, 0, sizeof cinfo);
        InstallErrorManager(&err, reinterpret_cast<j_common_ptr>(&cinfo));
        std::vector<uint8_t> row;
        DecodeJob job{data, size, &image, &row, &charge, {}};
        const bool ok = RunDecode(&cinfo, &err, &job);
        if (!ok)
            return false;
        // The exact scale, for a resample that leaves the padding out.
        image.SetDecodeScale(cinfo.scale_num, cinfo.scale_denom);
        image.SetExifOrientation(job.exif.orientation);
        image.SetNumFrames(1);
        return true;
    }

    bool canWrite() const override { return true; }

    bool encode(const CxImage& image, FILE* file) const override
    {
        if (image.GetWidth() > JPEG_MAX_DIMENSION || image.GetHeight() > JPEG_MAX_DIMENSION)
            return false;
        jpeg_compress_struct cinfo;
        ErrorManager err;
        std::memset(&cinfo, 0, sizeof cinfo);
        InstallErrorManager(&err, reinterpret_cast<j_common_ptr>(&cinfo));
        std::vector<uint8_t> row;
        if (image.GetBpp() <= 8)
            row.resize(size_t(image.GetWidth()) * 3);
        const EncodeJob job{&image, file, &row};
        const bool ok = RunEncode(&cinfo, &err, &job);
        jpeg_destroy_compress(&cinfo);
        return ok;
    }
};

} // namespace

const ImageCodec& JpegCodec()
{
    static const JpegFormat codec;
    return codec;
}

// Every DCT scale of the reduced JPEG decode on the given files: for each
// scale M/8 the best wall-clock milliseconds of a decode, and for each target
// width (a fraction of the file's width, aspect kept) and filter the PSNR
// against the whole decode resampled the same way, at every scale that keeps
// twice the target, beside the scale the kit chooses; with the default
// filter also the best milliseconds of that decode and its resample together
// ("+ms"), the conversion's cost.
//
//   bench_reduced_decode [--runs N] [--widths "F ..."] FILE.jpg ...
//   bench_reduced_decode --decode M [--to F] FILE.jpg ...
//     one decode at M/8 of each file (resampled to F of its width when given),
//     for callgrind's instruction counts
//
// Each scale is decoded here by libjpeg as the kit's decoder sets it up (BGR
// or grey, the library's defaults) and checked against the kit's own decode
// at the scale it chooses; the resample is the conversion's (ProcessImage).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "core/options_record.h"
#include "engine/kit/ximage.h"
#include "engine/process_image.h"

namespace {

struct Failure {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void Fail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<Failure*>(cinfo->err)->jump, 1);
}

// The file decoded at M/8, or false (CMYK files, which the kit converts
// itself, are left out).
bool DecodeAt(const QByteArray& bytes, unsigned m, CxImage& image)
{
    jpeg_decompress_struct cinfo;
    Failure err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Fail;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (!grey && cinfo.num_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    cinfo.scale_num = m;
    cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo);
    if (!image.Create(cinfo.output_width, cinfo.output_height, grey ? 8 : 24)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION y = cinfo.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - y);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = image.ScanLine(y + i);
        jpeg_read_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    image.SetDecodeScale(m, 8);
    return true;
}

SourceSize HeaderSize(const QByteArray& bytes)
{
    jpeg_decompress_struct cinfo;
    Failure err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Fail;
    SourceSize size;
    if (!setjmp(err.jump)) {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        size = {cinfo.image_width, cinfo.image_height};
    }
    jpeg_destroy_decompress(&cinfo);
    return size;
}

bool SameBytes(const CxImage& a, const CxImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetBpp() != b.GetBpp())
        return false;
    const size_t n = size_t(a.GetWidth()) * a.GetBpp() / 8;
    for (uint32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), n) != 0)
            return false;
    return true;
}

double Psnr(const CxImage& a, const CxImage& b)
{
    double se = 0;
    const size_t n = size_t(b.GetWidth()) * b.GetBpp() / 8;
    for (uint32_t y = 0; y < b.GetHeight(); ++y)
        for (size_t i = 0; i < n; ++i) {
            const double d = double(a.ScanLine(y)[i]) - b.ScanLine(y)[i];
            se += d * d;
        }
    const double mse = se / (double(n) * b.GetHeight());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double Ms(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

OptionsRecord OptionsFor(int32_t width, uint32_t method)
{
    OptionsRecord o;
    o.m_nWidth = o.m_nHeight = width;
    o.m_bWidthPercent = o.m_bHeightPercent = false;
    o.m_nInterpolation = method;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    int decodeOnly = 0;
    double only = 0;
    std::vector<double> fractions;
    std::vector<QString> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--decode" && i + 1 < argc) {
            decodeOnly = std::atoi(argv[++i]);
        } else if (a == "--to" && i + 1 < argc) {
            only = std::atof(argv[++i]);
        } else if (a == "--widths" && i + 1 < argc) {
            std::istringstream in(argv[++i]);
            for (double f; in >> f;)
                fractions.push_back(f);
        } else {
            files.push_back(QString::fromLocal8Bit(argv[i]));
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] [--widths \"F ...\"] [--decode M] FILE.jpg...\n",
                     argv[0]);
        return 1;
    }
    if (fractions.empty())
        fractions = {0.04, 0.06, 0.07, 0.09, 0.12, 0.15, 0.17, 0.18, 0.2,  0.22, 0.24,
                     0.27, 0.3,  0.32, 0.34, 0.36, 0.38, 0.4,  0.42, 0.44, 0.46, 0.48};
    const struct {
        const char* name;
        uint32_t method;
    } filters[] = {{"bilinear", IM_BILINEAR}, {"bicubic", IM_BICUBIC2}, {"lanczos", IM_LANCZOS}};

    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        const QString name = QFileInfo(path).fileName();
        if (decodeOnly) {
            CxImage image(0);
            if (!DecodeAt(bytes, unsigned(decodeOnly), image))
                return 1;
            if (only > 0) {
                SizingSwitches switches;
                switches.keepAspect = true;
                const SourceSize full = HeaderSize(bytes);
                const int32_t target = int32_t(std::lround(full.width * only));
                if (!ProcessImage(image, switches, OptionsFor(target, IM_BICUBIC2), full))
                    return 1;
            }
            continue;
        }
        CxImage whole(0);
        if (!whole.Load(path, CXIMAGE_FORMAT_JPG))
            continue;
        const uint32_t W = whole.GetWidth(), H = whole.GetHeight();
        // Milliseconds per decode at each scale, the best of `runs`, the scales
        // taken in turn so that the machine's load falls on all alike.
        double best[9];
        std::fill(std::begin(best), std::end(best), 1e30);
        bool readable = true;
        for (int r = 0; r < runs && readable; ++r)
            for (unsigned m = 1; m <= 8 && readable; ++m) {
                CxImage image(0);
                const auto t0 = std::chrono::steady_clock::now();
                readable = DecodeAt(bytes, m, image);
                best[m] = std::min(best[m], Ms(t0));
            }
        if (!readable) {
            std::printf("# %s: not a YCbCr or grey JPEG, left out\n", qPrintable(name));
            continue;
        }
        std::printf("# %s %ux%u ms per decode (best of %d):", qPrintable(name), W, H, runs);
        for (unsigned m = 1; m <= 8; ++m)
            std::printf(" %u/8 %.2f", m, best[m]);
        std::printf("\n");

        for (const double f : fractions) {
            const int32_t target = int32_t(std::lround(W * f));
            if (target < 1 || uint32_t(target) >= W)
                continue;
            for (const auto& filter : filters) {
                const OptionsRecord options = OptionsFor(target, filter.method);
                SizingSwitches switches;
                switches.keepAspect = true;
                CxImage reference(whole);
                if (!ProcessImage(reference, switches, options))
                    return 1;
                // The kit's own choice, as a conversion loads the file.
                const auto size = ReducedDecodeSize(W, H, switches, options);
                unsigned chosen = 8;
                if (size) {
                    const SourceSize hint = DecodeHintFor({W, H}, *size);
                    CxImage kit(0);
                    kit.SetDecodeMinSize(hint.width, hint.height);
                    if (!kit.Load(path, CXIMAGE_FORMAT_JPG))
                        return 1;
                    chosen = kit.GetDecodeScaleNum() * 8 / kit.GetDecodeScaleDenom();
                    CxImage same(0);
                    if (!DecodeAt(bytes, chosen, same) || !SameBytes(kit, same)) {
                        std::fprintf(stderr, "%s: this decode at %u/8 is not the kit's\n",
                                     qPrintable(name), chosen);
                        return 1;
                    }
                }
                std::printf("%-28s %5u %5d %.4f %-8s chosen %u/8", qPrintable(name), W, target,
                            double(target) / W, filter.name, chosen);
                for (unsigned m = 1; m <= 8; ++m) {
                    const uint64_t decodedW = (uint64_t(W) * m + 7) / 8;
                    const uint64_t decodedH = (uint64_t(H) * m + 7) / 8;
                    if (decodedW < std::min<uint64_t>(W, 2 * uint64_t(reference.GetWidth())) ||
                        decodedH < std::min<uint64_t>(H, 2 * uint64_t(reference.GetHeight()))) {
                        std::printf(" %u:-", m);
                        continue;
                    }
                    // The conversion's cost at this scale: decode and resample.
                    double ms = 1e30;
                    CxImage reduced(0);
                    for (int r = 0; r < (filter.method == IM_BICUBIC2 ? runs : 1); ++r) {
                        const auto t0 = std::chrono::steady_clock::now();
                        if (!DecodeAt(bytes, m, reduced) ||
                            !ProcessImage(reduced, switches, options, SourceSize{W, H}))
                            return 1;
                        ms = std::min(ms, Ms(t0));
                    }
                    const double psnr = m == 8 ? (Psnr(reduced, reference) >= 99 ? 99.0 : -1.0)
                                               : Psnr(reduced, reference);
                    if (filter.method == IM_BICUBIC2)
                        std::printf(" %u:%.2f+%.2fms", m, psnr, ms);
                    else
                        std::printf(" %u:%.2f", m, psnr);
                }
                std::printf("\n");
            }
        }
        std::fflush(stdout);
    }
    return 0;
}

// Loads one photo, then saves it in every format the kit writes and loads each
// result back, printing the best wall-clock time of a few runs of each step.
// Usage: bench_codecs PHOTO.jpg OUTPUT_FOLDER [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "engine/kit/ximage.h"

namespace {

struct Format {
    uint32_t id;
    const char* name;
    const char* ext;
};

constexpr Format kFormats[] = {
    {CXIMAGE_FORMAT_JPG, "JPEG q90 flags 9", "jpg"},
    {CXIMAGE_FORMAT_PNG, "PNG", "png"},
    {CXIMAGE_FORMAT_TIF, "TIFF (auto: LZW)", "tif"},
    {CXIMAGE_FORMAT_GIF, "GIF (LZW)", "gif"},
    {CXIMAGE_FORMAT_BMP, "BMP", "bmp"},
    {CXIMAGE_FORMAT_TGA, "TGA", "tga"},
    {CXIMAGE_FORMAT_PCX, "PCX", "pcx"},
    {CXIMAGE_FORMAT_ICO, "ICO", "ico"},
    {CXIMAGE_FORMAT_WBMP, "WBMP", "wbmp"},
    {CXIMAGE_FORMAT_JP2, "JP2", "jp2"},
    {CXIMAGE_FORMAT_JPC, "J2K", "j2k"},
    {CXIMAGE_FORMAT_PGX, "PGX", "pgx"},
    {CXIMAGE_FORMAT_PNM, "PNM", "ppm"},
    {CXIMAGE_FORMAT_RAS, "Sun raster", "ras"},
    {CXIMAGE_FORMAT_SKA, "SKA", "ska"},
};

// Best of `runs` timings of f in milliseconds; negative when f fails.
double BestMs(int runs, const std::function<bool()>& f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!f())
            return -1;
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

void PrintCell(double ms)
{
    if (ms < 0)
        std::printf(" %10s", "fails");
    else
        std::printf(" %10.1f", ms);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PHOTO.jpg OUTPUT_FOLDER [RUNS]\n", argv[0]);
        return 2;
    }
    const QString photo = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    QDir().mkpath(out);

    CxImage source;
    // Untimed first loads: the first runs in a fresh process are slower on
    // some machines (page faults, clock ramp-up) and would skew the first row.
    for (int i = 0; i < 2; ++i)
        if (!source.Load(photo, CXIMAGE_FORMAT_JPG)) {
            std::fprintf(stderr, "cannot load %s\n", argv[1]);
            return 1;
        }
    const double load = BestMs(runs, [&] { return source.Load(photo, CXIMAGE_FORMAT_JPG); });
    if (load < 0) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    std::printf("source %s: %u x %u, %u bpp\n", argv[1], source.GetWidth(), source.GetHeight(),
                source.GetBpp());
    std::printf("%-18s %10s %10s %12s\n", "format", "save ms", "load ms", "bytes");
    std::printf("%-18s %10s", "JPEG (source)", "");
    PrintCell(load);
    std::printf(" %12lld\n", static_cast<long long>(QFileInfo(photo).size()));

    source.SetJpegQuality(90);
    source.SetCodecOption(9, CXIMAGE_FORMAT_JPG); // baseline, optimised Huffman tables
    for (const Format& f : kFormats) {
        const QString path = out + QStringLiteral("/bench.") + QString::fromLatin1(f.ext);
        std::printf("%-18s", f.name);
        const double save = CxImage::IsTypeWritable(f.id)
                                ? BestMs(runs, [&] { return source.Save(path, f.id); })
                                : -1;
        PrintCell(save);
        CxImage back;
        const double loadBack = save < 0 ? -1 : BestMs(runs, [&] { return back.Load(path, f.id); });
        PrintCell(loadBack);
        if (save >= 0)
            std::printf(" %12lld", static_cast<long long>(QFileInfo(path).size()));
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

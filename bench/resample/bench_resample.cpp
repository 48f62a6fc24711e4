// Times CxImage::Resample2 on one thread, the resample alone (the input is
// read from a binary PPM before the clock starts).
//
//   bench_resample [--alpha] IN.ppm WIDTH HEIGHT METHOD[,METHOD...] [REPEAT] [OUTDIR]
//
// With --alpha the image gets an alpha plane first (opaque, transparent and
// partly transparent bands), which takes the premultiplied path.
// Prints one line per method: the best and the median wall time of REPEAT
// runs, and the best thread CPU time (which a busy machine disturbs less), in
// milliseconds. With OUTDIR, writes each result as OUTDIR/<kernel name>.ppm.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <vector>

#include "engine/kit/kernels.h"
#include "engine/kit/ximage.h"

namespace {

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool ReadPpm(const char* path, CxImage* img)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    unsigned w = 0, h = 0, maxval = 0;
    const bool header = std::fscanf(f, "P6 %u %u %u", &w, &h, &maxval) == 3 && maxval == 255 &&
                        std::fgetc(f) != EOF;
    bool ok = header && img->Create(w, h, 24);
    std::vector<uint8_t> rgb(size_t(w) * 3);
    for (uint32_t y = 0; ok && y < h; ++y) {
        ok = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
        uint8_t* d = img->ScanLine(y);
        for (uint32_t x = 0; ok && x < w; ++x) {
            d[3 * x] = rgb[3 * x + 2];
            d[3 * x + 1] = rgb[3 * x + 1];
            d[3 * x + 2] = rgb[3 * x];
        }
    }
    std::fclose(f);
    return ok;
}

bool WritePpm(const std::string& path, const CxImage& img)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%u %u\n255\n", img.GetWidth(), img.GetHeight());
    std::vector<uint8_t> rgb(size_t(img.GetWidth()) * 3);
    for (uint32_t y = 0; y < img.GetHeight(); ++y) {
        const uint8_t* s = img.ScanLine(y);
        for (uint32_t x = 0; x < img.GetWidth(); ++x) {
            rgb[3 * x] = s[3 * x + 2];
            rgb[3 * x + 1] = s[3 * x + 1];
            rgb[3 * x + 2] = s[3 * x];
        }
        std::fwrite(rgb.data(), 1, rgb.size(), f);
    }
    return std::fclose(f) == 0;
}

// Bands across the image: opaque, a ramp down, transparent, a ramp up.
// False when the plane cannot be made.
bool AddAlpha(CxImage* img)
{
    if (!img->AlphaCreate())
        return false;
    for (uint32_t y = 0; y < img->GetHeight(); ++y) {
        uint8_t* a = img->AlphaLine(y);
        for (uint32_t x = 0; x < img->GetWidth(); ++x) {
            const uint32_t t = (x * 4 / 1024) % 4, r = x % 256;
            a[x] = uint8_t(t == 0 ? 255 : t == 1 ? 255 - r : t == 2 ? 0 : r);
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bool alpha = argc > 1 && std::string(argv[1]) == "--alpha";
    if (alpha) {
        --argc;
        ++argv;
    }
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s [--alpha] IN.ppm WIDTH HEIGHT METHOD[,METHOD...] [REPEAT] "
                     "[OUTDIR]\n",
                     argv[0]);
        return 2;
    }
    CxImage src;
    if (!ReadPpm(argv[1], &src)) {
        std::fprintf(stderr, "cannot read %s (binary PPM, 8 bits)\n", argv[1]);
        return 1;
    }
    if (alpha && !AddAlpha(&src)) {
        std::fprintf(stderr, "no memory for the alpha plane\n");
        return 1;
    }
    const int32_t w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    const int repeat = argc > 5 ? std::max(1, std::atoi(argv[5])) : 5;
    const std::string outDir = argc > 6 ? argv[6] : "";

    std::string methods = argv[4];
    for (size_t pos = 0; pos <= methods.size();) {
        const size_t comma = std::min(methods.find(',', pos), methods.size());
        const uint32_t method = uint32_t(std::atoi(methods.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
        const ResampleKernel* kernel = KernelFor(method);
        if (!kernel) {
            std::fprintf(stderr, "no method %u\n", method);
            return 2;
        }
        std::vector<double> ms;
        double cpu = 1e300;
        CxImage out;
        for (int i = 0; i < repeat; ++i) {
            out.Destroy();
            const double c0 = ThreadCpuMs();
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = src.Resample2(w, h, method, OM_REPEAT, &out);
            const auto t1 = std::chrono::steady_clock::now();
            cpu = std::min(cpu, ThreadCpuMs() - c0);
            if (!ok) {
                std::fprintf(stderr, "Resample2 failed\n");
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        std::printf("kadrel %-10s %ux%u -> %dx%d  best %6.1f ms  median %6.1f ms  cpu %6.1f ms\n",
                    kernel->name, src.GetWidth(), src.GetHeight(), w, h, ms.front(),
                    ms[ms.size() / 2], cpu);
        if (!outDir.empty() && !WritePpm(outDir + "/" + kernel->name + ".ppm", out))
            return 1;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("kadrel peak resident %ld MB\n", ru.ru_maxrss / 1024);
    return 0;
}

// Quantizer settings against time: reads a binary PPM, reduces it to 256
// colours with libimagequant on this thread alone for each setting named on
// the command line, and writes each result as a PPM for run.sh to compare
// with the source. Prints one line a setting: speed, dithering, the best wall
// and processor milliseconds of RUNS (processor time is what a loaded machine
// changes least), the result's file.
//   bench_gif_quantize SOURCE.ppm OUTDIR RUNS SPEED:DITHER...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <libimagequant.h>
#include <omp.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

long ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

bool ReadPpm(const char* path, Rgb& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    int maxval = 0;
    const bool ok = std::fscanf(f, "P6 %d %d %d", &out.width, &out.height, &maxval) == 3 &&
                    maxval == 255 && std::fgetc(f) != EOF;
    if (ok) {
        out.rgb.resize(size_t(out.width) * out.height * 3);
        if (std::fread(out.rgb.data(), 1, out.rgb.size(), f) != out.rgb.size())
            out.rgb.clear();
    }
    std::fclose(f);
    return ok && !out.rgb.empty();
}

bool WritePpm(const std::string& path, const Rgb& img)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", img.width, img.height);
    const bool ok = std::fwrite(img.rgb.data(), 1, img.rgb.size(), f) == img.rgb.size();
    return std::fclose(f) == 0 && ok;
}

// One reduction as the GIF writer makes it: RGBA in, indices and palette out.
bool Reduce(const Rgb& src, int speed, float dither, Rgb& out)
{
    std::vector<liq_color> rgba(size_t(src.width) * src.height);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = {src.rgb[3 * i], src.rgb[3 * i + 1], src.rgb[3 * i + 2], 255};
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_set_speed(attr, speed);
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), src.width, src.height, 0);
    liq_result* result = nullptr;
    bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
    std::vector<unsigned char> indices(rgba.size());
    if (ok) {
        liq_set_dithering_level(result, dither);
        ok = liq_write_remapped_image(result, image, indices.data(), indices.size()) == LIQ_OK;
    }
    if (ok) {
        const liq_palette* pal = liq_get_palette(result);
        out.width = src.width;
        out.height = src.height;
        out.rgb.resize(src.rgb.size());
        for (size_t i = 0; i < indices.size(); ++i) {
            const liq_color c = pal->entries[indices[i]];
            out.rgb[3 * i] = c.r;
            out.rgb[3 * i + 1] = c.g;
            out.rgb[3 * i + 2] = c.b;
        }
    }
    if (result)
        liq_result_destroy(result);
    if (image)
        liq_image_destroy(image);
    liq_attr_destroy(attr);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s SOURCE.ppm OUTDIR RUNS SPEED:DITHER...\n", argv[0]);
        return 2;
    }
    omp_set_max_active_levels(0); // as the writer runs it: on the caller's thread
    omp_set_num_threads(1);
    Rgb src;
    if (!ReadPpm(argv[1], src)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const int runs = std::max(1, std::atoi(argv[3]));
    for (int a = 4; a < argc; ++a) {
        int speed = 0;
        float dither = 0;
        if (std::sscanf(argv[a], "%d:%f", &speed, &dither) != 2)
            return 2;
        long best = -1, bestCpu = -1;
        Rgb out;
        for (int r = 0; r < runs; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            const long c0 = ThreadCpuMs();
            if (!Reduce(src, speed, dither, out))
                return 1;
            const long cpu = ThreadCpuMs() - c0;
            const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - t0)
                                     .count());
            best = best < 0 ? ms : std::min(best, ms);
            bestCpu = bestCpu < 0 ? cpu : std::min(bestCpu, cpu);
        }
        const std::string name = std::string(argv[2]) + "/s" + std::to_string(speed) + "_d" +
                                 std::to_string(int(dither * 100)) + ".ppm";
        if (!WritePpm(name, out))
            return 1;
        std::printf("%d %.2f %ld %ld %s\n", speed, dither, best, bestCpu, name.c_str());
    }
    return 0;
}

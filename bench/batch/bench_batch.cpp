// The real batch run over a folder of images: BatchRun with a host that holds
// fixed choices (JPEG quality 90 with flags 9, fit 1280 x 1024 keeping the
// aspect ratio, bicubic soft) and answers the closing question with No.
// Prints wall time, images per second, CPU time and peak memory.
//
//   bench_batch INPUT_FOLDER OUTPUT_FOLDER [WORKERS]
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>

#include <QDir>
#include <QStringList>

#include "bench/batch/fixed_host.h"
#include "core/options_record.h"
#include "engine/batch_run.h"
#include "engine/jpeg_probe.h"

namespace {

double Seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT_FOLDER OUTPUT_FOLDER [WORKERS]\n", argv[0]);
        return 2;
    }
    const QDir input(QString::fromLocal8Bit(argv[1]));
    QStringList files;
    for (const QString& name :
         input.entryList({"*.jpg", "*.jpeg", "*.JPG"}, QDir::Files, QDir::Name))
        files << input.filePath(name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "no JPEG files in %s\n", argv[1]);
        return 2;
    }
    uint64_t largest = 0;
    for (const QString& f : files)
        if (const auto size = ProbeJpegSize(f))
            largest = std::max<uint64_t>(largest, uint64_t(size->width) * size->height * 3);

    {
        std::lock_guard lock(OptionsLock());
        theOptions.m_nWidth = 1280;
        theOptions.m_nHeight = 1024;
        theOptions.m_bWidthPercent = false;
        theOptions.m_bHeightPercent = false;
        theOptions.m_nInterpolation = 5; // bicubic soft
        theOptions.m_nJpegQuality = 90;
        theOptions.m_nJpegFlags = 9; // baseline, optimised Huffman tables
    }

    FixedHost host(files, QString::fromLocal8Bit(argv[2]));
    BatchRun::Settings settings;
    if (argc > 3)
        settings.workersPerGroup = std::atoi(argv[3]);
    const int workers = settings.workersPerGroup > 0 ? std::min(settings.workersPerGroup, 64)
                                                     : WorkersPerGroup(GetProcessorCount());
    BatchRun run(host, settings);

    const auto start = std::chrono::steady_clock::now();
    if (run.OnStart() != StartOutcome::Started) {
        std::fprintf(stderr, "the run did not start (is %s a folder?)\n", argv[2]);
        return 1;
    }
    run.Wait();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    const double peakMiB = double(usage.ru_maxrss) / 1024.0;
    const double limitMiB = double(workers) * 3.0 * double(largest) / (1024.0 * 1024.0) + 100.0;
    std::printf("files %lld  workers %d\n", static_cast<long long>(files.size()), workers);
    std::printf("wall %.3f s  %.2f images/s  cpu %.3f s\n", wall, double(files.size()) / wall, cpu);
    std::printf("peak memory %.1f MiB (limit %d x 3 x %.1f MiB + 100 = %.1f MiB) %s\n", peakMiB,
                workers, double(largest) / (1024.0 * 1024.0), limitMiB,
                peakMiB <= limitMiB ? "ok" : "OVER");
    return 0;
}

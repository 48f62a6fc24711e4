// Peak memory of decoding large images: a batch run (converting to JPEG at
// 800 x 600, or with --tiff to TIFF at full size, where a multi-page TIFF
// keeps all its pages) or the file list's thumbnail readers, over the files given, all at
// once as a run or a screen of thumbnails would take them. Prints the decode
// budget, the wall time and the peak resident memory.
//
//   bench_ui_memory batch OUTPUT_FOLDER FILE... [--budget MIB] [--tiff [--scale PERCENT]]
//   bench_ui_memory thumbnails FILE... [--budget MIB]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QStringList>

#include "bench/batch/fixed_host.h"
#include "core/options_record.h"
#include "engine/batch_run.h"
#include "engine/decode_budget.h"
#include "platform/file_name.h"
#include "ui/file_list/thumbnail_pool.h"

namespace {

void RunBatch(const QString& destination, const QStringList& files, bool tiff, int scale)
{
    {
        std::lock_guard lock(OptionsLock());
        // A TIFF keeps every page at its processed size.
        theOptions.m_nWidth = tiff ? scale : 800;
        theOptions.m_nHeight = tiff ? scale : 600;
        theOptions.m_bWidthPercent = tiff;
        theOptions.m_bHeightPercent = tiff;
    }
    FixedHost host(files, destination,
                   tiff ? QStringLiteral("TIF (*.tif) TIFF Bitmap")
                        : QStringLiteral("JPG (*.jpg) JPEG Bitmap"));
    BatchRun run(host);
    if (run.OnStart() == StartOutcome::Started)
        run.Wait();
}

int RunThumbnails(const QStringList& files)
{
    int left = int(files.size()), made = 0;
    ThumbnailPool pool;
    QObject::connect(&pool, &ThumbnailPool::ready, qApp,
                     [&](quint64, const ThumbnailResult& result) {
                         made += result.thumbnail.isNull() ? 0 : 1;
                         if (--left == 0)
                             qApp->quit();
                     });
    for (qsizetype i = 0; i < files.size(); ++i)
        pool.Request(uint64_t(i + 1), files[i]);
    QCoreApplication::exec();
    return made;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args;
    bool tiff = false;
    int scale = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--budget") == 0 && i + 1 < argc)
            DecodeBudget::Process().SetCapacity(uint64_t(std::atoll(argv[++i])) << 20);
        else if (std::strcmp(argv[i], "--tiff") == 0)
            tiff = true;
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc)
            scale = std::atoi(argv[++i]);
        else
            args << DecodeFileName(argv[i]);
    }
    const bool batch = !args.isEmpty() && args.front() == "batch";
    const bool thumbnails = !args.isEmpty() && args.front() == "thumbnails";
    if ((!batch && !thumbnails) || args.size() < (batch ? 3 : 2)) {
        std::fprintf(stderr,
                     "usage: %s batch OUTPUT_FOLDER FILE... | thumbnails FILE... "
                     "[--budget MIB] [--tiff [--scale PERCENT]]\n",
                     argv[0]);
        return 2;
    }
    args.removeFirst();
    const auto start = std::chrono::steady_clock::now();
    QString made;
    if (batch) {
        const QString destination = args.takeFirst();
        RunBatch(destination, args, tiff, scale);
    } else {
        made = QStringLiteral("  thumbnails %1").arg(RunThumbnails(args));
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double budgetMiB = double(DecodeBudget::Process().Capacity()) / (1 << 20);
    const double peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::printf("%s: files %lld%s  wall %.2f s  budget %.0f MiB  peak %.0f MiB "
                "(target: below budget + 300 MB = %.0f MiB) %s\n",
                batch ? "batch" : "thumbnails", static_cast<long long>(args.size()),
                made.toUtf8().constData(), wall, budgetMiB, peakMiB, budgetMiB + 286.1,
                peakMiB < budgetMiB + 286.1 ? "ok" : "OVER");
    return 0;
}

// The preview control as the main dialog holds it (167 x 115 dialog units,
// 250 x 187 pixels): from a file chosen to its preview painted, and each
// UpdateImage with and without a text watermark. Prints the median and the
// range over the rounds; the first load (file not yet in the control) apart.
// With --render, also writes PNGs of the control: the image, the image turned
// by 90 degrees, the image with a watermark, and a failed load.
//
//   bench_ui_preview IMAGE [ROUNDS] [--render OUTPUT_FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QEvent>

#include "bench/ui/event_loop.h"
#include "core/options_record.h"
#include "engine/kit/qt/qt_text_engine.h"
#include "ui/preview/dib_static.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F> double Millis(F&& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void Report(const char* what, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    std::printf("  %-34s median %7.2f ms   min %7.2f   max %7.2f   (%zu rounds)\n", what,
                t[t.size() / 2], t.front(), t.back(), t.size());
}

void SetWatermark(bool on)
{
    std::lock_guard g(OptionsLock());
    WatermarkSettings& t = theOptions.m_TextWatermark;
    SetFixedText(t.m_szText, on ? u"\u00a9 Kadrel 2026" : u"");
    t.m_lfFont.lfHeight = -160;
    t.m_lfFont.lfWeight = 700;
    t.m_crText = RGB(255, 255, 255);
    t.m_bUseBack = true;
    t.m_crBack = RGB(0, 0, 0);
    t.m_nTransparency = 40;
    t.m_nPosition = 6;
}

void SetRotation(int degrees)
{
    std::lock_guard g(OptionsLock());
    theOptions.m_nRotation = degrees;
}

// Counts the control's paints, so the figures show that each round painted.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

bool Render(CDIBStatic& preview, const QString& image, const QString& folder)
{
    QDir().mkpath(folder);
    const auto shot = [&](const char* name) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(name));
        const bool ok = preview.grab().save(path);
        std::printf("  %s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
        return ok;
    };
    bool ok = preview.LoadFromFile(image) && Spin([&] { return !preview.IsLoading(); }) &&
              shot("preview_image.png");
    SetRotation(90);
    preview.UpdateImage();
    ok = shot("preview_rotated.png") && ok;
    SetRotation(0);
    SetWatermark(true);
    preview.UpdateImage();
    ok = shot("preview_watermark.png") && ok;
    SetWatermark(false);
    preview.LoadFromFile(QDir(folder).filePath("missing.jpg"));
    Spin([&] { return !preview.IsLoading(); });
    return shot("preview_failed.png") && ok;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtTextEngine();
    const QStringList args = app.arguments().mid(1);
    const qsizetype renderAt = args.indexOf("--render");
    const QStringList plain = renderAt < 0 ? args : args.mid(0, renderAt);
    if (plain.isEmpty() || (renderAt >= 0 && renderAt + 1 >= args.size())) {
        std::fprintf(stderr, "usage: bench_ui_preview IMAGE [ROUNDS] [--render FOLDER]\n");
        return 2;
    }
    const QString image = plain[0];
    const int rounds = plain.size() > 1 ? std::max(1, plain[1].toInt()) : 20;

    CDIBStatic preview;
    preview.resize(250, 187);
    preview.show();
    QCoreApplication::processEvents();
    PaintCounter counter;
    preview.installEventFilter(&counter);

    const auto loadAndPaint = [&] {
        // The load runs on a thread of its own; the GUI thread waits for its result.
        if (!preview.LoadFromFile(image) || !Spin([&] { return !preview.IsLoading(); }) ||
            !preview.HasDecodedImage()) {
            std::fprintf(stderr, "cannot load %s\n", qPrintable(image));
            std::exit(1);
        }
        preview.repaint();
    };
    const double first = Millis(loadAndPaint);
    std::printf("%s: %u x %u, shown at scale %.4f\n", qPrintable(image), preview.m_nImageWidth,
                preview.m_nImageHeight, preview.m_dZoomX);
    std::printf("  %-34s %7.2f ms\n", "first load to preview painted", first);

    std::vector<double> load, plainUpdate, watermarkUpdate;
    for (int i = 0; i < rounds; ++i)
        load.push_back(Millis(loadAndPaint));
    Report("load to preview painted", load);
    for (int i = 0; i < rounds; ++i)
        plainUpdate.push_back(Millis([&] {
            preview.UpdateImage();
            preview.repaint();
        }));
    Report("UpdateImage + paint, no watermark", plainUpdate);
    SetWatermark(true);
    for (int i = 0; i < rounds; ++i)
        watermarkUpdate.push_back(Millis([&] {
            preview.UpdateImage();
            preview.repaint();
        }));
    Report("UpdateImage + paint, text watermark", watermarkUpdate);
    SetWatermark(false);
    std::printf("  paints: %d in %d rounds\n", counter.paints, 1 + 3 * rounds);

    if (renderAt >= 0 && !Render(preview, image, args[renderAt + 1]))
        return 1;
    return 0;
}

// The watermark sheet with a 12-MP JPEG as the main window's preview file:
// each keystroke in the watermark text box, from the key to the page preview
// repainted (target under 50 ms). Measured with the text alone and with a logo
// watermark on as well; prints the median, the 90th percentile and the range.
//
//   bench_ui_watermark IMAGE LOGO [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "bench/ui/event_loop.h"
#include "core/options_record.h"
#include "engine/kit/qt/qt_text_engine.h"
#include "ui/dialogs/watermark_dlg.h"
#include "ui/framework/controls.h"
#include "ui/preview/dib_static.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report(const char* what, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    std::printf("  %-30s median %6.2f ms   p90 %6.2f   min %6.2f   max %6.2f   (%zu keys)\n", what,
                t[t.size() / 2], t[t.size() * 9 / 10], t.front(), t.back(), t.size());
}

std::vector<double> TypeInto(CWatermarkDlg& sheet, int rounds)
{
    QPlainTextEdit* box =
        FindControl<QPlainTextEdit>(&sheet.TextPage(), CWatermarkPage::IDC_EDIT_TEXT);
    CDIBStatic& preview = sheet.TextPage().Preview();
    box->clear();
    QApplication::processEvents();
    const QString keys = QStringLiteral("Kadrel 2026 watermark ");
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const QString key = keys.mid(i % keys.size(), 1);
        const auto t0 = Clock::now();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QApplication::sendEvent(box, &press);
        preview.repaint(); // the paint the key asked for, now
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        QApplication::processEvents();
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallQtTextEngine();
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_ui_watermark IMAGE LOGO [ROUNDS]\n");
        return 2;
    }
    const QString image = QString::fromLocal8Bit(argv[1]);
    const QString logo = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::max(10, std::atoi(argv[3])) : 100;
    {
        std::lock_guard g(OptionsLock());
        WatermarkSettings& t = theOptions.m_TextWatermark;
        t.m_bUseBack = true;
        t.m_nPosition = 3;
    }
    const auto t0 = Clock::now();
    CWatermarkDlg sheet(QStringLiteral("Watermarks"), nullptr, image);
    sheet.show();
    Spin([&] { return !sheet.TextPage().Preview().IsLoading(); });
    const double open = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!sheet.TextPage().Preview().HasDecodedImage()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("preview %ux%u, sheet open with it in %.1f ms\n",
                sheet.TextPage().Preview().m_nImageWidth, sheet.TextPage().Preview().m_nImageHeight,
                open);
    Report("key -> preview repainted", TypeInto(sheet, rounds));
    SetFixedText(sheet.m_logo.m_szImagePath, logo);
    Report("  ... with a logo as well", TypeInto(sheet, rounds));
    return 0;
}

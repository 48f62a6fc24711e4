#pragma once

#include <functional>
#include <optional>
#include <thread>

#include <QObject>
#include <QString>

#include "engine/conversion_host.h"
#include "engine/kit/ximage.h"

// Runs the preview's conversion on a thread of its own, so that the window
// keeps working while a large file converts, and hands the result to the GUI
// thread. The conversion reads the settings taken when it was started, never
// the window, so a window that closes meanwhile is not touched; destroying the
// runner waits for a conversion in flight and drops its result.
class PreviewConversionRunner : public QObject {
    Q_OBJECT
public:
    using Conversion = std::function<std::optional<CxImage>(ConversionHost&, const QString&)>;
    using Done = std::function<void(std::optional<CxImage>)>;

    // `convert` is the engine's preview conversion; tests may wrap it.
    explicit PreviewConversionRunner(Conversion convert, QObject* parent = nullptr);
    ~PreviewConversionRunner() override;

    // Converts `path` with the sizing switches and format entry given; `done`
    // is called on the GUI thread with the result. False, and nothing started,
    // while a conversion is in flight.
    bool Start(const QString& path, const SizingSwitches& switches, const QString& formatText,
               Done done);
    // The conversion in flight, if any, finishes unseen (the runner stays busy until it ends).
    void Drop();
    bool IsBusy() const { return m_busy; }

private:
    void Join();

    Conversion m_convert;
    std::thread m_thread;
    bool m_busy = false;  // from Start until its result reached the GUI thread
    uint64_t m_round = 0; // a result is delivered only to the round that asked for it
};

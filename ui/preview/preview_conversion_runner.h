#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "engine/conversion_host.h"
#include "engine/kit/ximage.h"
#include "platform/thread_start.h"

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
    // while a conversion is in flight or when no thread can be had for it.
    bool Start(const QString& path, const SizingSwitches& switches, const QString& formatText,
               Done done);
    // The conversion in flight, if any, finishes unseen (the runner stays busy until it ends).
    void Drop();
    bool IsBusy() const { return m_busy && !m_resultLost; }

private:
    void Join();

    Conversion m_convert;
    Thread m_thread;
    bool m_busy = false; // from Start until its result reached the GUI thread
    // The thread could not post its result (memory ran out): none will come.
    std::atomic<bool> m_resultLost{false};
    uint64_t m_round = 0; // a result is delivered only to the round that asked for it
};

#include "ui/preview/preview_conversion_runner.h"

#include <memory>
#include <utility>

namespace {

// The dialog's choices as they were at the click; the rest of the host is
// never asked by a preview.
class SettingsAtClick : public ConversionHost {
public:
    SettingsAtClick(const SizingSwitches& switches, const QString& format)
        : m_switches(switches), m_format(format)
    {}
    SizingSwitches sizingSwitches() override { return m_switches; }
    bool keepFolders() override { return false; }
    QString destinationText() override { return {}; }
    QString formatText() override { return m_format; }
    QString overwriteDirText() override { return {}; }
    QStringList takeNextPaths(int) override { return {}; }
    int fileCount() override { return 0; }
    int askExistingFile(const QString&) override { return 4; }
    bool runStarted(RunId, int) override { return false; }
    void groupStarted(RunId, const QString&, int) override {}
    void groupFinished(RunId, int) override {}
    bool askOpenDestination(int) override { return false; }
    void openDestinationFolder(const QString&) override {}
    void runEnded(RunId, bool) override {}

private:
    SizingSwitches m_switches;
    QString m_format;
};

} // namespace

PreviewConversionRunner::PreviewConversionRunner(Conversion convert, QObject* parent)
    : QObject(parent), m_convert(std::move(convert))
{}

PreviewConversionRunner::~PreviewConversionRunner()
{
    // The thread's last act is posting its result to this object; what it
    // posted goes with the object.
    Join();
}

void PreviewConversionRunner::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool PreviewConversionRunner::Start(const QString& path, const SizingSwitches& switches,
                                    const QString& formatText, Done done)
{
    if (IsBusy())
        return false;
    Join(); // the last round's thread has posted its result, or given up, and is ending
    m_resultLost = false;
    const uint64_t round = ++m_round;
    m_thread =
        StartThread("preview", [this, path, switches, formatText, round, done = std::move(done)] {
            try {
                auto result = std::make_shared<std::optional<CxImage>>();
                try {
                    SettingsAtClick host(switches, formatText);
                    *result = m_convert(host, path);
                } catch (...) {
                    // Out of memory for a huge file: no result, as for a file that fails to load.
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, round, result, done] {
                        m_busy = false;
                        if (round != m_round)
                            return;
                        done(std::move(*result));
                    },
                    Qt::QueuedConnection);
            } catch (...) {
                // Not even the end could be posted: the runner is free all the same.
                m_resultLost = true;
            }
        });
    // No thread to be had: nothing runs, as for a file that fails to load.
    m_busy = m_thread.joinable();
    return m_busy;
}

void PreviewConversionRunner::Drop()
{
    ++m_round;
}

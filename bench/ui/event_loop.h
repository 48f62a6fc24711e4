#pragma once

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

// What the UI benchmarks measure of the GUI thread's event loop.

// The longest time between two ticks of a 1-ms timer: how long the GUI thread
// was kept from its events.
class GapMeter {
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start(1);
    }
    double LongestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until `done` holds (false after `seconds`).
template <class F> bool Spin(F done, int seconds = 60)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

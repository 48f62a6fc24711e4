#pragma once

#include <algorithm>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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
    // Starts the count again from now.
    void Reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double LongestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until `done` holds (false after `seconds`). The loop
// sleeps between its checks: a spinning GUI thread would take a processor from
// what is measured.
template <class F> bool Spin(F done, int seconds = 60)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer clock;
    clock.start();
    bool met = true;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        } else if (clock.elapsed() > qint64(seconds) * 1000) {
            met = false;
            loop.quit();
        }
    });
    tick.start(2);
    loop.exec();
    return met;
}

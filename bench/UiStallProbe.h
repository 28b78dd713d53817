#pragma once

// How long the UI thread went without handling events, watched from a
// thread of its own: every millisecond the watcher posts an event to the UI
// thread unless the last one is still waiting, and keeps the longest time
// one waited. A stall of the UI thread shows as such a wait, within a
// millisecond of its length. It costs the UI thread a wake-up a millisecond,
// so the benchmarks that time replies run without it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

class UiStallProbe {
public:
    UiStallProbe()
    {
        m_clock.start();
        m_watcher.moveToThread(&m_thread);
        m_tick.moveToThread(&m_thread);
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, &m_watcher, [this] { postIfIdle(); });
        QObject::connect(&m_thread, &QThread::started, &m_tick, qOverload<>(&QTimer::start));
        QObject::connect(&m_thread, &QThread::finished, &m_tick, &QTimer::stop);
        m_thread.start();
    }

    ~UiStallProbe()
    {
        m_thread.quit();
        m_thread.wait();
        QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall); // the last one posted
    }

    UiStallProbe(const UiStallProbe &) = delete;
    UiStallProbe &operator=(const UiStallProbe &) = delete;

    // Starts a new measure; the longest wait since the last reset, in ms.
    void reset() { m_longestNs = 0; }
    double longestMs() const { return m_longestNs * 1e-6; }

private:
    void postIfIdle()
    {
        if (m_waiting.exchange(true))
            return;
        const qint64 posted = m_clock.nsecsElapsed();
        QMetaObject::invokeMethod(qApp, [this, posted] {
            const qint64 waited = m_clock.nsecsElapsed() - posted;
            m_longestNs = std::max<qint64>(m_longestNs, waited);
            m_waiting = false;
        }, Qt::QueuedConnection);
    }

    QElapsedTimer m_clock;
    QThread m_thread;
    QObject m_watcher;
    QTimer m_tick;
    std::atomic<bool> m_waiting{false};
    std::atomic<qint64> m_longestNs{0};
};

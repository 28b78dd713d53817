#pragma once

// How long the UI thread went without handling events, watched from a
// thread of its own: every millisecond the watcher posts an event to the UI
// thread unless the last one is still waiting, and keeps the longest time
// one waited. A stall of the UI thread shows as such a wait, within a
// millisecond of its length. On a shared machine the thread may also have
// been waiting for a core, so the UI thread's own CPU time over the longest
// stall is kept beside it. It costs the UI thread a wake-up a millisecond,
// so the benchmarks that time replies run without it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

#include <pthread.h>
#include <time.h>

class UiStallProbe {
public:
    // Built on the UI thread.
    UiStallProbe()
    {
        pthread_getcpuclockid(pthread_self(), &m_uiCpuClock);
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

    // Starts a new measure; the longest wait since the last reset, in ms,
    // and the UI thread's CPU time during it.
    void reset()
    {
        m_longestNs = 0;
        m_longestCpuNs = 0;
    }
    double longestMs() const { return m_longestNs * 1e-6; }
    double longestCpuMs() const { return m_longestCpuNs * 1e-6; }

private:
    void postIfIdle()
    {
        if (m_waiting.exchange(true))
            return;
        const qint64 posted = m_clock.nsecsElapsed();
        const qint64 cpuAtPost = uiCpuNs();
        QMetaObject::invokeMethod(qApp, [this, posted, cpuAtPost] {
            const qint64 waited = m_clock.nsecsElapsed() - posted;
            if (waited > m_longestNs) {
                m_longestNs = waited;
                m_longestCpuNs = uiCpuNs() - cpuAtPost;
            }
            m_waiting = false;
        }, Qt::QueuedConnection);
    }

    qint64 uiCpuNs() const
    {
        timespec now {};
        clock_gettime(m_uiCpuClock, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QElapsedTimer m_clock;
    QThread m_thread;
    QObject m_watcher;
    QTimer m_tick;
    std::atomic<bool> m_waiting{false};
    clockid_t m_uiCpuClock {};
    std::atomic<qint64> m_longestNs{0};
    std::atomic<qint64> m_longestCpuNs{0};
};

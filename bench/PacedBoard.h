#pragma once

// The board's end of a pseudo-terminal for the benchmarks that stream
// console output at a fixed pace.

#include "BenchFigures.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <unistd.h>

// The board's end of the line, in a thread of its own: writes the console
// text at a fixed byte rate in the small bursts a USB serial adapter hands
// over, and reads and drops whatever the station types back.
class PacedBoard : public QObject {
    Q_OBJECT
public:
    PacedBoard(int master, const QByteArray &text, double bytesPerSecond)
        : m_master(master), m_text(text), m_bytesPerSecond(bytesPerSecond)
    {
    }

    // The bytes the board wanted out but the line did not take, at worst.
    qint64 maxBacklog() const { return m_maxBacklog; }
    double cpuSeconds() const { return m_cpuSeconds; }

public slots:
    void start()
    {
        m_cpuAtStart = BenchFigures::threadCpuSeconds();
        m_replies = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_replies, &QSocketNotifier::activated, this, [this] {
            char sink[4096];
            while (::read(m_master, sink, sizeof sink) > 0) {
            }
        });
        m_pace = new QTimer(this);
        m_pace->setTimerType(Qt::PreciseTimer);
        m_pace->setInterval(2);
        connect(m_pace, &QTimer::timeout, this, &PacedBoard::writeDue);
        m_clock.start();
        m_pace->start();
    }

signals:
    void finished();

private:
    void writeDue()
    {
        const qint64 due = std::min<qint64>(m_text.size(), qint64(m_clock.nsecsElapsed() * 1e-9 * m_bytesPerSecond));
        while (m_written < due) {
            const ssize_t n = ::write(m_master, m_text.constData() + m_written, size_t(due - m_written));
            if (n <= 0)
                break;
            m_written += n;
        }
        m_maxBacklog = std::max(m_maxBacklog, due - m_written);
        if (m_written < m_text.size())
            return;
        m_pace->stop();
        m_cpuSeconds = BenchFigures::threadCpuSeconds() - m_cpuAtStart;
        emit finished();
    }

    const int m_master;
    const QByteArray m_text;
    const double m_bytesPerSecond;
    QElapsedTimer m_clock;
    QTimer *m_pace = nullptr;
    QSocketNotifier *m_replies = nullptr;
    qint64 m_written = 0;
    qint64 m_maxBacklog = 0;
    double m_cpuAtStart = 0;
    double m_cpuSeconds = 0;
};

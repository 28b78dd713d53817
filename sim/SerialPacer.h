#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The board's UART transmitter: queues console output and lets it out no
// faster than the line speed allows (baud / 10 bytes a second), or at once
// when pacing is off. Output always leaves from the event loop, never from
// inside send().
class SerialPacer : public QObject {
    Q_OBJECT
public:
    explicit SerialPacer(int baud, bool paced, QObject *parent = nullptr);

    void send(const QByteArray &bytes);
    // Drops everything not yet transmitted (power loss).
    void clear();
    bool isIdle() const { return m_queue.isEmpty(); }

signals:
    void transmitted(const QByteArray &bytes);
    // The queue ran empty: everything sent so far is on the line.
    void drained();

private:
    void transmitDue();

    const qint64 m_bytesPerSecond;
    const bool m_paced;
    QByteArray m_queue;
    QTimer m_tick;
    QElapsedTimer m_burst;     // time since the queue last became busy
    qint64 m_burstSent = 0;    // bytes transmitted since then
};

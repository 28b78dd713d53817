/*
 * Queues outgoing bytes and lets them out on timer ticks. Paced, a burst may send one byte at once
 * and then baud / 10 bytes a second, counted from the burst's start. Unpaced, the zero interval
 * sends the whole queue on the next pass of the event loop. A burst starts when send() finds the
 * queue empty and the timer stopped. Each time the queue empties, drained() follows.
 */
#include "SerialPacer.h"

#include <algorithm>

namespace {
constexpr int kTickMs = 5;
}

SerialPacer::SerialPacer(int baud, bool paced, QObject *parent)
    : QObject(parent), m_bytesPerSecond(std::max(1, baud / 10)), m_paced(paced)
{
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(m_paced ? kTickMs : 0);
    connect(&m_tick, &QTimer::timeout, this, &SerialPacer::transmitDue);
}

void SerialPacer::send(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_queue.isEmpty() && !m_tick.isActive()) {
        m_burst.start();
        m_burstSent = 0;
        m_tick.start();
    }
    m_queue += bytes;
}

void SerialPacer::clear()
{
    m_queue.clear();
    m_tick.stop();
}

void SerialPacer::transmitDue()
{
    qint64 count = m_queue.size();
    if (m_paced) {
        // One byte may go at the start of a burst; after that the line speed rules.
        const qint64 allowed = 1 + m_burst.elapsed() * m_bytesPerSecond / 1000;
        count = std::min(count, allowed - m_burstSent);
    }
    if (count > 0) {
        const QByteArray out = m_queue.left(count);
        m_queue.remove(0, count);
        m_burstSent += count;
        emit transmitted(out);
    }
    if (m_queue.isEmpty()) {
        m_tick.stop();
        emit drained();
    }
}

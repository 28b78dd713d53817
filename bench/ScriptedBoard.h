#pragma once

// The board's end of a pseudo-terminal for the benchmarks: plays a passing
// board's session and times the station's replies.

#include "BoardSession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <map>
#include <string>
#include <vector>

#include <unistd.h>

inline QString visible(const std::string &bytes)
{
    return QString::fromStdString(bytes).replace(QLatin1Char('\r'), QLatin1String("\\r"));
}

// A reply's script row by its first word: the setmac line differs per board.
inline QString rowName(const std::string &reply)
{
    return visible(reply.substr(0, reply.find(' ')));
}

// The board's end of the line, in a thread of its own. It prints a session
// chunk by chunk: after a chunk that asks nothing it keeps quiet for longer
// than the link's silence, after a prompt it waits for the reply and prints
// on as soon as the reply is complete.
class ScriptedBoard : public QObject {
    Q_OBJECT
public:
    static constexpr int BetweenChunksMs = 150; // longer than the silence that ends a chunk

    // floorMs is taken off every reply time; a reply that takes longer than
    // replyTimeoutMs (give the pauses their time) fails the session.
    ScriptedBoard(int master, double floorMs, int replyTimeoutMs = 5000)
        : m_master(master), m_floorMs(floorMs), m_replyTimeoutMs(replyTimeoutMs)
    {
    }

    // Set while the board is idle, before play().
    void setSession(std::vector<Exchange> session) { m_session = std::move(session); }

    // Reply times above the floor, in ms, by row; the paused rows left out.
    const std::map<QString, std::vector<double>> &replyMs() const { return m_replyMs; }
    std::vector<double> allReplyMs() const
    {
        std::vector<double> all;
        for (const auto &row : m_replyMs)
            all.insert(all.end(), row.second.begin(), row.second.end());
        return all;
    }
    QString failure() const { return m_failure; }
    // Forgets the reply times so far, on the board's thread.
    void clearFigures() { m_replyMs.clear(); }

public slots:
    void play()
    {
        if (!m_replies) {
            m_replies = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
            connect(m_replies, &QSocketNotifier::activated, this, &ScriptedBoard::readReplies);
            m_next = new QTimer(this);
            m_next->setSingleShot(true);
            m_next->setTimerType(Qt::PreciseTimer);
            connect(m_next, &QTimer::timeout, this, [this] {
                if (m_waiting)
                    fail(QStringLiteral("no reply to chunk %1").arg(m_index));
                else
                    printNext();
            });
            m_clock.start();
        }
        m_index = 0;
        printNext();
    }

signals:
    void done();

private:
    void printNext()
    {
        if (m_index == m_session.size()) {
            emit done();
            return;
        }
        const Exchange &exchange = m_session[m_index];
        if (::write(m_master, exchange.chunk.data(), exchange.chunk.size()) != ssize_t(exchange.chunk.size()))
            return fail(QStringLiteral("the line took only part of chunk %1").arg(m_index));
        m_promptEnd = m_clock.nsecsElapsed();
        m_received.clear();
        if (exchange.reply.empty()) {
            ++m_index;
            m_next->start(BetweenChunksMs);
        } else {
            m_waiting = true;
            m_next->start(m_replyTimeoutMs);
        }
    }

    void readReplies()
    {
        char buffer[512];
        ssize_t n;
        while ((n = ::read(m_master, buffer, sizeof buffer)) > 0) {
            if (m_received.empty())
                m_replyStart = m_clock.nsecsElapsed();
            m_received.append(buffer, size_t(n));
        }
        if (!m_waiting)
            return fail(QStringLiteral("unasked reply \"%1\"").arg(visible(m_received)));
        const Exchange &exchange = m_session[m_index];
        if (m_received.size() < exchange.reply.size())
            return;
        if (m_received != exchange.reply)
            return fail(QStringLiteral("chunk %1 answered \"%2\"").arg(m_index).arg(visible(m_received)));
        if (!exchange.paused)
            m_replyMs[rowName(exchange.reply)].push_back((m_replyStart - m_promptEnd) * 1e-6 - m_floorMs);
        m_waiting = false;
        ++m_index;
        m_next->stop();
        printNext();
    }

    void fail(const QString &why)
    {
        m_failure = why;
        m_waiting = false;
        m_next->stop();
        m_index = m_session.size();
        emit done();
    }

    const int m_master;
    const double m_floorMs;
    const int m_replyTimeoutMs;
    QSocketNotifier *m_replies = nullptr;
    QTimer *m_next = nullptr;
    QElapsedTimer m_clock;
    std::vector<Exchange> m_session;
    size_t m_index = 0;
    bool m_waiting = false; // for the reply to m_session[m_index]
    std::string m_received;
    qint64 m_promptEnd = 0;
    qint64 m_replyStart = 0;
    std::map<QString, std::vector<double>> m_replyMs;
    QString m_failure;
};

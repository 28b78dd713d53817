#pragma once

// A raw pseudo-terminal pair for the benchmarks: the station opens
// slavePath() as its console port and the benchmark plays the board on the
// master side, from whichever thread it likes. The slave stays open here, so
// the master never reports a hang-up while the station has the port closed.

#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPair {
public:
    PtyPair()
    {
        termios raw {};
        ::cfmakeraw(&raw);
        if (::openpty(&m_master, &m_slave, nullptr, &raw, nullptr) != 0) {
            m_master = m_slave = -1;
            return;
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    }

    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0; }
    // Non-blocking descriptor of the board's end.
    int master() const { return m_master; }
    // Blocking descriptor of the station's end, for measuring the line alone.
    int slave() const { return m_slave; }
    QString slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

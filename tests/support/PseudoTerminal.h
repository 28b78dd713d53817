#pragma once

// A pseudo-terminal pair standing in for the board's serial line: the code
// under test opens slavePath() as its serial port, the test plays the board
// on the master side. Header-only; use it from Qt Test executables.

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

class PseudoTerminal {
public:
    // Raw: no echo, no CR/LF translation, no control characters, from the
    // start (a fresh pty is cooked until the serial port opens it).
    // Cooked: the line as the kernel creates it.
    enum class Line { Raw, Cooked };

    explicit PseudoTerminal(Line line = Line::Raw)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0)
            return;
        if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            closeMaster();
            return;
        }
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        // While no slave descriptor is open the master reports a hang-up,
        // which would wake the event loop without end whenever the code
        // under test has the port closed.
        m_slaveHold = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        if (line == Line::Raw)
            makeRaw();
        m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated,
                         [this] { readMaster(); });
        m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
        m_writeNotifier->setEnabled(false);
        QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated,
                         [this] { writeUnsent(); });
    }

    ~PseudoTerminal() { closeMaster(); }

    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0 && m_slaveHold >= 0; }

    // The device the serial link opens, e.g. "/dev/pts/3".
    QString slavePath() const { return m_slavePath; }

    // Sends bytes to the slave side as the board would. What the line cannot
    // take at once goes out from the event loop, in order.
    void writeToMaster(const QByteArray &bytes)
    {
        m_unsent += bytes;
        writeUnsent();
    }

    // Waits, running the event loop, until count bytes came from the slave
    // side or timeoutMs passed; returns at most count of them, oldest first.
    QByteArray readFromMaster(int count, int timeoutMs = 2000)
    {
        // On timeout, whatever came is returned and the caller's comparison fails.
        (void)QTest::qWaitFor([&] { return m_received.size() >= count; }, timeoutMs);
        const QByteArray bytes = m_received.left(count);
        m_received.remove(0, bytes.size());
        return bytes;
    }

    // What the slave side has written by now, read without running the event
    // loop: for a test that holds its thread up.
    QByteArray readAtOnce()
    {
        readMaster();
        return takeReceived();
    }

    // Everything that came from the slave side so far and was not read yet.
    QByteArray takeReceived()
    {
        QByteArray bytes;
        bytes.swap(m_received);
        return bytes;
    }

    // Stops or resumes reading the slave side's output, as a board that
    // stalls: once the line's buffer is full, writes to it cannot go on.
    void setReading(bool reading)
    {
        if (m_readNotifier)
            m_readNotifier->setEnabled(reading);
        if (reading)
            readMaster();
    }

    // Hangs the line up: the slave side sees the device vanish.
    void closeMaster()
    {
        m_readNotifier.reset();
        m_writeNotifier.reset();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slaveHold >= 0)
            ::close(m_slaveHold);
        m_master = -1;
        m_slaveHold = -1;
    }

private:
    void makeRaw()
    {
        termios line {};
        if (::tcgetattr(m_slaveHold, &line) == 0) {
            ::cfmakeraw(&line);
            ::tcsetattr(m_slaveHold, TCSANOW, &line);
        }
    }

    void readMaster()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_received.append(buffer, n);
        }
    }

    void writeUnsent()
    {
        while (!m_unsent.isEmpty() && m_master >= 0) {
            const ssize_t n = ::write(m_master, m_unsent.constData(), m_unsent.size());
            if (n <= 0)
                break;
            m_unsent.remove(0, n);
        }
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(!m_unsent.isEmpty());
    }

    int m_master = -1;
    int m_slaveHold = -1;
    QString m_slavePath;
    QByteArray m_received;
    QByteArray m_unsent;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

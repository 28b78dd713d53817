/*
 * Opens the simulator's pseudo-terminal slave raw and non-blocking, watches it with a socket
 * notifier that drains every readable byte into one growing output buffer, and lets tests wait for
 * text in that buffer past a moving cursor. Writes go straight to the descriptor and are also kept
 * in a sent buffer. open must come before send and expect. close, which the destructor also runs,
 * drops the notifier before closing the descriptor.
 */
#include "StationPeer.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

StationPeer::~StationPeer()
{
    close();
}

bool StationPeer::open(const QString &path)
{
    close();
    m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return false;
    termios settings{};
    ::tcgetattr(m_fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(m_fd, TCSANOW, &settings);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StationPeer::readSlave);
    return true;
}

void StationPeer::close()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void StationPeer::send(const QByteArray &bytes)
{
    m_sent += bytes;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (count <= 0)
            return;
        done += count;
    }
}

bool StationPeer::expect(const QByteArray &text, int timeoutMs)
{
    QSignalSpy arrivals(this, &StationPeer::received);
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype at;
    // Each search starts where the previous match ended, so text the board prints twice needs two
    // expect calls.
    while ((at = m_output.indexOf(text, m_cursor)) < 0) {
        if (deadline.hasExpired() || !arrivals.wait(int(deadline.remainingTime())))
            return false;
    }
    m_cursor = at + text.size();
    return true;
}

void StationPeer::readSlave()
{
    char buffer[4096];
    ssize_t count;
    while ((count = ::read(m_fd, buffer, sizeof buffer)) > 0)
        m_output.append(buffer, count);
    emit received();
}

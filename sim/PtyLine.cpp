/*
 * Provides the board's console as a pseudo-terminal. The master side is read and written here, and
 * a station opens the slave, optionally through a symbolic link. A 20 ms poll notices when a
 * station opens the slave; EIO on read notices when it closes. setPeerPresent switches the read
 * notifier and the poll between those two states and discards buffered output. Writes are dropped
 * while no station is present, and otherwise queue in m_pending, with the write notifier resuming
 * them when the terminal has room. open must succeed before the other calls, since they use the
 * notifiers it creates.
 */
#include "PtyLine.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
// How often checkPeer looks for a station while none is present.
constexpr int kPeerPollMs = 20;

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

PtyLine::PtyLine(QObject *parent) : QObject(parent)
{
    m_peerPoll.setInterval(kPeerPollMs);
    connect(&m_peerPoll, &QTimer::timeout, this, &PtyLine::checkPeer);
}

PtyLine::~PtyLine()
{
    // The link is removed only if it still points to this slave, so a link replaced by someone
    // else is left alone.
    if (!m_linkPath.isEmpty() && QFileInfo(m_linkPath).symLinkTarget() == m_slavePath)
        QFile::remove(m_linkPath);
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyLine::open(QString *error)
{
    // Non-blocking, so read and write return at once when there is nothing to read or no room. A
    // descriptor left open by a failed grant or unlock is closed by the destructor.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = systemError("pseudo-terminal");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));

    // A fresh slave echoes and translates; whoever opens it later may not
    // change that, so it is made raw here. Closing it again leaves the
    // master in the hang-up state that means "no one listening".
    const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        *error = systemError("pseudo-terminal slave");
        return false;
    }
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
    ::close(slave);

    // Both notifiers start disabled; setPeerPresent enables reading, and writePending enables
    // writing only while bytes are queued.
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyLine::readMaster);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyLine::writePending);
    m_peerPoll.start();
    return true;
}

bool PtyLine::linkTo(const QString &linkPath, QString *error)
{
    const QFileInfo existing(linkPath);
    // An existing symbolic link is replaced; any other file at the path is refused.
    if (existing.isSymLink()) {
        QFile::remove(linkPath);
    } else if (existing.exists()) {
        *error = QStringLiteral("%1 exists and is not a symbolic link").arg(linkPath);
        return false;
    }
    if (::symlink(m_slavePath.toLocal8Bit().constData(), linkPath.toLocal8Bit().constData()) != 0) {
        *error = systemError("symbolic link");
        return false;
    }
    m_linkPath = linkPath;
    return true;
}

void PtyLine::write(const QByteArray &bytes)
{
    // Output with no one listening is dropped, not queued.
    if (!m_peerPresent)
        return;
    m_pending += bytes;
    writePending();
}

void PtyLine::writePending()
{
    while (!m_pending.isEmpty()) {
        const ssize_t written = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        // Stops on a full terminal (non-blocking write fails) or any other error, keeping the rest
        // queued.
        if (written <= 0)
            break;
        m_pending.remove(0, written);
    }
    // The station is not reading fast enough: go on when it has made room.
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void PtyLine::readMaster()
{
    char buffer[4096];
    for (;;) {
        // Reads until nothing is left, emitting each chunk of up to 4096 bytes in order.
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count > 0) {
            emit received(QByteArray(buffer, count));
            continue;
        }
        // EIO: the last slave descriptor was closed.
        if (count < 0 && errno == EIO)
            setPeerPresent(false);
        return;
    }
}

void PtyLine::checkPeer()
{
    // A zero timeout makes this a check, not a wait. Absence of hang-up means a slave is open;
    // only arrival is detected here, and departure comes from readMaster.
    pollfd watch{m_master, POLLIN, 0};
    if (::poll(&watch, 1, 0) >= 0 && !(watch.revents & POLLHUP))
        setPeerPresent(true);
}

void PtyLine::setPeerPresent(bool present)
{
    // Repeated reports of the same presence do nothing, so output is not flushed twice.
    if (present == m_peerPresent)
        return;
    m_peerPresent = present;
    // Nothing of the old conversation is left for the next reader.
    m_pending.clear();
    ::tcflush(m_master, TCOFLUSH);
    m_readNotifier->setEnabled(present);
    m_writeNotifier->setEnabled(false);
    if (present)
        m_peerPoll.stop();
    else
        m_peerPoll.start();
    emit peerPresenceChanged(present);
}

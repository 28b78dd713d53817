/*
 * Names who holds a local UDP port by joining two views of /proc. The kernel's UDP tables give
 * each bound socket's inode and owning uid, and each process's fd links name the socket inodes it
 * has open. socketsOnPort collects the inodes first. describeUdpPortHolders then walks every
 * numeric /proc entry, matches its fds through socketInode and crosses each matched inode off, so
 * whatever is left over is reported by its owner alone.
 */
#include "UdpPortHolders.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace {

// Falls back to the number itself when the passwd database has no entry for the uid, so a holder's
// text never lacks a user.
QString userName(uint uid)
{
    const passwd *user = ::getpwuid(uid);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
}

// Socket inode -> owning uid of every socket bound to the local port. The
// tables' columns: sl, local_address (hex address:port), rem_address, st,
// tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, timeout, inode, ...
QMap<QString, uint> socketsOnPort(quint16 port)
{
    QMap<QString, uint> sockets;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the header
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 10)
                continue;
            bool isNumber = false;
            // local_address ends in the port as hex after the last colon, so 0100007F:0045 gives
            // 0x45 = 69; taking what follows the last colon suits the longer udp6 addresses too.
            const uint localPort = fields.at(1).mid(fields.at(1).lastIndexOf(':') + 1).toUInt(&isNumber, 16);
            if (isNumber && localPort == port)
                sockets.insert(QString::fromLatin1(fields.at(9)), fields.at(7).toUInt());
        }
    }
    return sockets;
}

// The inode of the socket an open file is, empty when it is no socket.
QString socketInode(const QString &fdLink)
{
    char target[64];
    const ssize_t length = ::readlink(QFile::encodeName(fdLink).constData(), target, sizeof target);
    // readlink writes no terminating zero and returns -1 on failure, so the text is built from the
    // returned length, and a failed read gives an empty text that fails the prefix test below.
    const QByteArray text(target, length > 0 ? int(length) : 0);
    if (!text.startsWith("socket:[") || !text.endsWith(']'))
        return {};
    // Drops the 8-character prefix and the closing bracket: socket:[4711] gives 4711.
    return QString::fromLatin1(text.mid(8, text.size() - 9));
}

} // namespace

QString describeUdpPortHolders(quint16 port)
{
    QMap<QString, uint> sockets = socketsOnPort(port);
    if (sockets.isEmpty())
        return {};
    QStringList holders;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (!pid.front().isDigit())
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
            const QString inode = socketInode(fds.filePath(fd));
            if (!sockets.contains(inode))
                continue;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                                 : QStringLiteral("a program");
            holders.append(QStringLiteral("%1 (pid %2, user %3)").arg(name, pid, userName(sockets.value(inode))));
            // The inode is crossed off and the loop leaves after the first match, so each process
            // is named once and a socket found here is not reported again by its owner below.
            sockets.remove(inode);
            break;
        }
    }
    // Sockets whose process this account cannot see.
    for (uint uid : sockets) {
        // Several unseen sockets of one user, such as its udp and udp6 socket, give one entry,
        // since the same text is added only once.
        const QString hidden = QStringLiteral("a program of user %1").arg(userName(uid));
        if (!holders.contains(hidden))
            holders.append(hidden);
    }
    return holders.join(QStringLiteral(" and "));
}

#pragma once

// Loopback helpers for tests that run a real TFTP server. Header-only; use it
// from Qt Test executables.

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringList>
#include <QUdpSocket>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <functional>

// A UDP port on 127.0.0.1 that nobody holds at the moment of asking.
inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Writes a file of `size` pseudo-random bytes for a server to serve and
// returns them; empty when the file cannot be written.
inline QByteArray writeServedFile(const QString &path, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        return {};
    return bytes;
}

// atftpd's arguments to serve `directory` on 127.0.0.1:port in the
// foreground, as the user running the test: started as root, atftpd would
// serve as nobody, who cannot read a private temporary folder.
inline QStringList atftpdArguments(quint16 port, const QString &directory)
{
    return {QStringLiteral("--daemon"), QStringLiteral("--no-fork"),
            QStringLiteral("--port"), QString::number(port),
            QStringLiteral("--bind-address"), QStringLiteral("127.0.0.1"),
            QStringLiteral("--user"), QString::fromLocal8Bit(getpwuid(geteuid())->pw_name),
            QStringLiteral("--group"), QString::fromLocal8Bit(getgrgid(getegid())->gr_name),
            directory};
}

// Whether a TFTP server answers on 127.0.0.1:port: a request for a file that
// does not exist must come back as an error packet. Asks every 100 ms, at most
// 30 times, while keepAsking() holds.
inline bool tftpServerAnswers(quint16 port, const std::function<bool()> &keepAsking = [] { return true; })
{
    QUdpSocket client;
    client.bind(QHostAddress::LocalHost, 0);
    const QByteArray request = QByteArray("\0\1", 2) + "no-such-probe-file" + '\0' + "octet" + '\0';
    QSignalSpy replies(&client, &QUdpSocket::readyRead);
    for (int attempt = 0; attempt < 30 && keepAsking(); ++attempt) {
        client.writeDatagram(request, QHostAddress::LocalHost, port);
        if (replies.wait(100))
            return true;
    }
    return false;
}

#include "AtftpdServer.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUdpSocket>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}
} // namespace

AtftpdServer::AtftpdServer()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

AtftpdServer::~AtftpdServer()
{
    stop();
}

bool AtftpdServer::start()
{
    // Another program may take the port between the probe and the start.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeUdpPort();
        m_process.start(QStringLiteral("atftpd"),
                        {QStringLiteral("--daemon"), QStringLiteral("--no-fork"),
                         QStringLiteral("--port"), QString::number(m_port),
                         QStringLiteral("--bind-address"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--logfile"), QStringLiteral("-"),
                         QStringLiteral("--user"), QString::fromLocal8Bit(getpwuid(geteuid())->pw_name),
                         QStringLiteral("--group"), QString::fromLocal8Bit(getgrgid(getegid())->gr_name),
                         m_directory.path()});
        if (m_process.waitForStarted() && answersRequests())
            return true;
        stop();
    }
    return false;
}

// A request for a file that does not exist must come back as an error packet.
bool AtftpdServer::answersRequests()
{
    QUdpSocket client;
    client.bind(QHostAddress::LocalHost, 0);
    const QByteArray request = QByteArray("\0\1", 2) + "no-such-probe-file" + '\0' + "octet" + '\0';
    QSignalSpy replies(&client, &QUdpSocket::readyRead);
    for (int attempt = 0; attempt < 30 && m_process.state() == QProcess::Running; ++attempt) {
        client.writeDatagram(request, QHostAddress::LocalHost, m_port);
        if (replies.wait(100))
            return true;
    }
    return false;
}

QByteArray AtftpdServer::addFile(const QString &name, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    QFile file(m_directory.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        return {};
    return bytes;
}

void AtftpdServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished();
}

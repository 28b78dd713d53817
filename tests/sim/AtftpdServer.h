#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real atftpd on a free loopback port, serving a temporary directory.
class AtftpdServer {
public:
    AtftpdServer();
    ~AtftpdServer();

    // Starts the server and waits until it answers requests.
    bool start();
    quint16 port() const { return m_port; }
    // Writes a file of `size` pseudo-random bytes into the served directory.
    QByteArray addFile(const QString &name, qsizetype size);

private:
    void stop();

    QTemporaryDir m_directory;
    QProcess m_process;
    quint16 m_port = 0;
};

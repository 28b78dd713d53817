/*
 * Runs atftpd as a child process that serves a temporary directory on a free loopback UDP port,
 * with its output discarded. start picks a fresh port on each of up to three attempts, and an
 * attempt counts only once the server answers TFTP while the process is still running. A failed
 * attempt, and destruction, end the process.
 */
#include "AtftpdServer.h"

#include "EndProcess.h"
#include "LoopbackTftp.h"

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
        m_process.start(QStringLiteral("atftpd"), atftpdArguments(m_port, m_directory.path()));
        if (m_process.waitForStarted()
            && tftpServerAnswers(m_port, [this] { return m_process.state() == QProcess::Running; }))
            return true;
        stop();
    }
    return false;
}

QByteArray AtftpdServer::addFile(const QString &name, qsizetype size)
{
    return writeServedFile(m_directory.filePath(name), size);
}

void AtftpdServer::stop()
{
    endProcess(m_process);
}

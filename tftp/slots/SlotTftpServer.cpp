/*
 * Runs one slot's server as a child QProcess and reads its merged output line by line: each line
 * updates m_lastLine, may signal running, and is fed to AtftpdTransferLog, whose events become
 * transferStarted and transferEnded. m_stopping and m_restart tell processEnded whether an exit
 * was asked for, is part of a restart, or is a failure to report with the last line as its reason.
 */
#include "SlotTftpServer.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kServing = QStringLiteral("running in daemon mode");
} // namespace

QStringList slotServerCommand(const SlotTftpConfig &config)
{
    const QStringList helper{config.helper, QStringLiteral("serve"), config.interface, config.folder,
                             QString::number(config.retryTimeoutSeconds)};
    if (!config.throughSudo)
        return helper;
    // -n makes sudo fail rather than wait for a password no one can type.
    return QStringList{QStringLiteral("sudo"), QStringLiteral("-n")} + helper;
}

SlotTftpServer::SlotTftpServer(const SlotTftpConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_process(this), m_log([folder = QDir(config.folder)](const QString &file) {
          const QFileInfo info(folder.filePath(file));
          return info.isFile() ? info.size() : qint64(-1);
      })
{
    // Merged so error text from stderr also reaches readLog and m_lastLine.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SlotTftpServer::readLog);
    connect(&m_process, &QProcess::finished, this, &SlotTftpServer::processEnded);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that failed to start emits no finished signal, so this is its only report.
        if (error == QProcess::FailedToStart)
            emit failed(failure(m_process.errorString()));
    });
}

SlotTftpServer::~SlotTftpServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Disconnected first so the exit during destruction fires neither processEnded nor failed.
    m_process.disconnect(this);
    // Through sudo the signal reaches the server only while sudo lives to
    // pass it on: give it that time rather than killing sudo at once.
    m_process.terminate();
    m_process.waitForFinished(2000);
}

void SlotTftpServer::start()
{
    if (m_process.state() != QProcess::NotRunning) {
        // A running server is stopped first; processEnded sees m_restart and calls start again
        // once it has exited.
        m_restart = true;
        stop();
        return;
    }
    m_stopping = false;
    m_restart = false;
    m_lastLine.clear();
    m_clock.start();
    const QStringList command = slotServerCommand(m_config);
    m_process.start(command.first(), command.mid(1));
}

void SlotTftpServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_stopping = true;
    m_process.terminate();
}

void SlotTftpServer::readLog()
{
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine();
        m_lastLine = QString::fromLocal8Bit(line).trimmed();
        if (m_lastLine.contains(kServing))
            emit running();
        const std::optional<AtftpdTransferLog::Event> event = m_log.feed(line, m_clock.elapsed());
        if (event && event->kind == AtftpdTransferLog::Event::Kind::Started)
            emit transferStarted(event->transfer);
        else if (event)
            emit transferEnded(event->transfer);
    }
}

void SlotTftpServer::processEnded()
{
    // Drains the lines still buffered so m_lastLine holds the server's final word before it is
    // used as a reason.
    readLog();
    if (m_restart) {
        start();
        return;
    }
    if (!m_stopping)
        emit failed(failure(m_lastLine.isEmpty() ? QStringLiteral("it ended at once") : m_lastLine));
}

QString SlotTftpServer::failure(const QString &reason) const
{
    return QStringLiteral("The TFTP server of interface %1 (folder %2) is not serving: %3")
        .arg(m_config.interface, m_config.folder, reason);
}

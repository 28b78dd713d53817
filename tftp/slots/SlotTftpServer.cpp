#include "SlotTftpServer.h"

#include "NamespaceProcesses.h"
#include "ProcessStopper.h"

#include <QDir>
#include <QFileInfo>

namespace {
// How long a leftover server gets to end before it is killed.
constexpr std::chrono::milliseconds kLeftoverGrace{3000};
const QString kServing = QStringLiteral("running in daemon mode");
} // namespace

QStringList slotServerCommand(const SlotTftpConfig &config)
{
    return config.privilegedPrefix
           + QStringList{QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), config.netns,
                         config.program, QStringLiteral("--daemon"), QStringLiteral("--no-fork"),
                         QStringLiteral("--port"), QStringLiteral("69"), QStringLiteral("--bind-address"),
                         config.address, QStringLiteral("--retry-timeout"),
                         QString::number(config.retryTimeoutSeconds), QStringLiteral("--logfile"),
                         QStringLiteral("-"), QStringLiteral("--verbose=7"), QStringLiteral("--user"), config.user,
                         QStringLiteral("--group"), config.group, config.folder};
}

SlotTftpServer::SlotTftpServer(const SlotTftpConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_process(this), m_log([folder = QDir(config.folder)](const QString &file) {
          const QFileInfo info(folder.filePath(file));
          return info.isFile() ? info.size() : qint64(-1);
      })
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SlotTftpServer::readLog);
    connect(&m_process, &QProcess::finished, this, &SlotTftpServer::processEnded);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit failed(failure(m_process.errorString()));
    });
}

SlotTftpServer::~SlotTftpServer()
{
    stop();
}

void SlotTftpServer::start()
{
    stop();
    stopProcesses(processesInNamespace(m_config.netns, m_config.program), kLeftoverGrace);
    m_stopping = false;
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
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished();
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
            emit transferStarted(event->transfer.file);
        else if (event)
            emit transferEnded(event->transfer);
    }
}

void SlotTftpServer::processEnded()
{
    readLog();
    if (!m_stopping)
        emit failed(failure(m_lastLine.isEmpty() ? QStringLiteral("it ended at once") : m_lastLine));
}

QString SlotTftpServer::failure(const QString &reason) const
{
    return QStringLiteral("The TFTP server in network namespace %1 (folder %2) is not serving: %3")
        .arg(m_config.netns, m_config.folder, reason);
}

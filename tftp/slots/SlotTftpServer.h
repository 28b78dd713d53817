#pragma once

#include "AtftpdTransferLog.h"
#include "SlotTftpConfig.h"
#include "SlotTransfer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The command line that runs the slot's server in the foreground, logging
// every transfer to its standard output.
QStringList slotServerCommand(const SlotTftpConfig &config);

// One slot's TFTP server, a child process of this object. start() replaces
// any server still running in the slot's namespace (left by a station that
// ended without stopping it) with a fresh one; each transfer the server sees
// is reported once it ends. Other slots' servers run in other namespaces
// and are never touched. Nothing here waits, but the destructor: it gives
// a running server up to 2 s to end.
class SlotTftpServer : public QObject {
    Q_OBJECT
public:
    explicit SlotTftpServer(const SlotTftpConfig &config, QObject *parent = nullptr);
    ~SlotTftpServer() override;

    void start();
    // Asks the server to end.
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

signals:
    // The server has bound its port and serves.
    void running();
    // The server could not start, or ended while it should be serving.
    void failed(const QString &message);
    void transferStarted(const SlotTransfer &transfer);
    void transferEnded(const SlotTransfer &transfer);

private:
    void readLog();
    void processEnded();
    QString failure(const QString &reason) const;

    const SlotTftpConfig m_config;
    QProcess m_process;
    AtftpdTransferLog m_log;
    QElapsedTimer m_clock;
    QString m_lastLine;
    bool m_stopping = false;
    bool m_restart = false;
};

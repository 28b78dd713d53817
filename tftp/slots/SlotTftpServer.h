#pragma once

#include "AtftpdTransferLog.h"
#include "SlotTransfer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// Where and how one slot's TFTP server runs. The slot's network namespace
// holds that slot's board-facing interface alone, with the server address
// the boards use, so the server binds that address without meeting the other
// slots, which carry the same one.
struct SlotTftpConfig {
    QString netns;  // the slot's network namespace (under /run/netns)
    QString folder; // the slot's uboot.bin and firmware.img
    QString program = QStringLiteral("/usr/sbin/atftpd");
    QString address = QStringLiteral("10.10.10.3");
    // Prepended to the command: how the station gains the right to start a
    // process in the namespace. Empty when the station runs as root.
    QStringList privilegedPrefix;
    int retryTimeoutSeconds = 5; // atftpd's wait for an acknowledgement
    QString user = QStringLiteral("nobody");
    QString group = QStringLiteral("nogroup");
};

// The command line that runs the slot's server in the foreground, logging
// every transfer to its standard output.
QStringList slotServerCommand(const SlotTftpConfig &config);

// One slot's TFTP server, a child of this object: start() ends any server
// program still running in the slot's namespace (left by a station that
// ended without stopping it), then starts a fresh one. Each transfer the
// server sees is reported once it ends. Other slots' servers run in other
// namespaces and are never touched. start() and stop() wait for a server to
// end (a few seconds at most): call them from the slot's own thread, never
// the window's.
class SlotTftpServer : public QObject {
    Q_OBJECT
public:
    explicit SlotTftpServer(const SlotTftpConfig &config, QObject *parent = nullptr);
    ~SlotTftpServer() override;

    void start();
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

signals:
    // The server has bound its port and serves.
    void running();
    // The server could not start, or ended while it should be serving.
    void failed(const QString &message);
    void transferStarted(const QString &file);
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
};

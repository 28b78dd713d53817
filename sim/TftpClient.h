#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

// The board's TFTP client (RFC 1350): reads one file in octet mode with
// 512-byte blocks, acknowledging each block. It talks only to the server
// address it is given. The data itself is counted and hashed, not kept.
class TftpClient : public QObject {
    Q_OBJECT
public:
    explicit TftpClient(QObject *parent = nullptr);

    void setServer(const QHostAddress &address, quint16 port);
    // Wait for each reply, and how many expiries in a row end the transfer.
    void setPatience(int timeoutMs, int retries);
    // A broken link: nothing goes out and nothing comes in.
    void setLinkDown(bool down);

    void fetch(const QString &fileName);
    // Ends the transfer in progress without a word to the server.
    void abort();
    bool isBusy() const { return !m_socket.isNull(); }
    // SHA-256 (lower-case hex) of the file the last finished transfer brought.
    QByteArray sha256() const { return m_finishedSha256; }

signals:
    // Another block arrived; `blocks` counts the data blocks of this transfer.
    void blockReceived(int blocks);
    void finished(qint64 bytes);
    // The server answered with an error packet.
    void serverError(int code, const QByteArray &message);
    // A reply did not come in time; the last packet was sent again.
    void timedOut();
    // `retries` expiries in a row: the transfer is abandoned.
    void retriesExhausted();

private:
    void readDatagrams();
    void handleData(quint16 block, QByteArrayView payload);
    void sendPacket(const QByteArray &packet, quint16 port);
    void sendError(int code, const QByteArray &message, quint16 port);
    void expire();

    QHostAddress m_server = QHostAddress(QHostAddress::LocalHost);
    quint16 m_serverPort = 69;
    int m_retries = 10;
    bool m_linkDown = false;

    QPointer<QUdpSocket> m_socket;
    QTimer m_replyTimer;
    QByteArray m_lastPacket;
    quint16 m_lastPort = 0;
    quint16 m_peerPort = 0;     // the server's transfer port, once known
    quint16 m_expectedBlock = 1;
    int m_blocks = 0;
    qint64 m_bytes = 0;
    QCryptographicHash m_digest{QCryptographicHash::Sha256};
    QByteArray m_finishedSha256;
    int m_expiries = 0;
};

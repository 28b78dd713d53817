/*
 * Runs one TFTP read at a time over a fresh UDP socket. fetch sends the request, readDatagrams
 * filters what comes back, and handleData acknowledges each block. A single-shot reply timer
 * resends the last packet until too many expiries come in a row. The first data packet fixes the
 * server's transfer port. The socket's presence marks a transfer as busy; abort stops the timer
 * and drops the socket, so later datagrams are not read.
 */
#include "TftpClient.h"

#include <QNetworkDatagram>
#include <QtEndian>

namespace {
enum Opcode : quint16 { ReadRequest = 1, DataPacket = 3, AckPacket = 4, ErrorPacket = 5 };
constexpr qsizetype kBlockSize = 512;
constexpr qsizetype kHeaderSize = 4;
constexpr int kUnknownTransferId = 5;

QByteArray header(quint16 opcode, quint16 value)
{
    QByteArray bytes(kHeaderSize, '\0');
    qToBigEndian(opcode, bytes.data());
    qToBigEndian(value, bytes.data() + 2);
    return bytes;
}

quint16 word(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}
} // namespace

TftpClient::TftpClient(QObject *parent) : QObject(parent)
{
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setInterval(50);
    connect(&m_replyTimer, &QTimer::timeout, this, &TftpClient::expire);
}

void TftpClient::setServer(const QHostAddress &address, quint16 port)
{
    m_server = address;
    m_serverPort = port;
}

void TftpClient::setPatience(int timeoutMs, int retries)
{
    m_replyTimer.setInterval(timeoutMs);
    m_retries = retries;
}

void TftpClient::setLinkDown(bool down)
{
    m_linkDown = down;
}

void TftpClient::fetch(const QString &fileName)
{
    abort();
    m_socket = new QUdpSocket(this);
    const bool v6 = m_server.protocol() == QAbstractSocket::IPv6Protocol;
    // Port 0 lets the system pick a free local port, and the address family follows the server's
    // address so datagrams can reach it.
    m_socket->bind(QHostAddress(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4), 0);
    connect(m_socket, &QUdpSocket::readyRead, this, &TftpClient::readDatagrams);
    m_peerPort = 0;
    m_expectedBlock = 1;
    m_blocks = 0;
    m_bytes = 0;
    m_digest.reset();
    m_expiries = 0;

    QByteArray request(2, '\0');
    qToBigEndian<quint16>(ReadRequest, request.data());
    // The request is opcode, file name, a zero byte, the mode "octet", then a zero byte.
    request += fileName.toLatin1() + '\0' + "octet" + '\0';
    sendPacket(request, m_serverPort);
}

void TftpClient::abort()
{
    m_replyTimer.stop();
    if (m_socket) {
        m_socket->deleteLater();
        m_socket.clear();
    }
}

void TftpClient::readDatagrams()
{
    // A signal handler may end the transfer (and drop the socket) midway.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        // With the link down, datagrams are still taken off the socket, but they are thrown away.
        if (m_linkDown || !datagram.senderAddress().isEqual(m_server))
            continue;
        const quint16 port = quint16(datagram.senderPort());
        // Once the transfer port is known, a packet from another port of the server gets an error
        // sent back to that port, and the transfer goes on untouched.
        if (m_peerPort != 0 && port != m_peerPort) {
            sendError(kUnknownTransferId, "Unknown transfer ID", port);
            continue;
        }
        const QByteArray packet = datagram.data();
        if (packet.size() < kHeaderSize)
            continue;
        switch (word(packet, 0)) {
        case DataPacket:
            m_peerPort = port;
            handleData(word(packet, 2), QByteArrayView(packet).sliced(kHeaderSize));
            break;
        case ErrorPacket: {
            const int code = word(packet, 2);
            // The message runs up to the first zero byte, or to the end of the packet if there is
            // none.
            const QByteArray message = packet.mid(kHeaderSize).split('\0').first();
            abort();
            emit serverError(code, message);
            break;
        }
        default:
            break;
        }
    }
}

void TftpClient::handleData(quint16 block, QByteArrayView payload)
{
    if (block != m_expectedBlock) {
        // The server missed our acknowledgement of the previous block.
        if (block == quint16(m_expectedBlock - 1))
            sendPacket(header(AckPacket, block), m_peerPort);
        return;
    }
    sendPacket(header(AckPacket, block), m_peerPort);
    ++m_expectedBlock;
    ++m_blocks;
    m_bytes += payload.size();
    m_digest.addData(payload);
    // Only a new block resets the expiry count; repeated blocks do not.
    m_expiries = 0;
    emit blockReceived(m_blocks);
    // A short block ends the file, unless a handler already ended the transfer.
    if (payload.size() < kBlockSize && m_socket) {
        abort();
        m_finishedSha256 = m_digest.result().toHex();
        emit finished(m_bytes);
    }
}

void TftpClient::sendPacket(const QByteArray &packet, quint16 port)
{
    m_lastPacket = packet;
    m_lastPort = port;
    // With the link down the packet is still remembered and the timer still started, so expiries
    // pile up until retries run out.
    if (!m_linkDown)
        m_socket->writeDatagram(packet, m_server, port);
    m_replyTimer.start();
}

void TftpClient::sendError(int code, const QByteArray &message, quint16 port)
{
    if (!m_linkDown)
        m_socket->writeDatagram(header(ErrorPacket, quint16(code)) + message + '\0', m_server, port);
}

void TftpClient::expire()
{
    ++m_expiries;
    emit timedOut();
    if (!m_socket)
        return;
    // Example with retries at 10: the first 9 expiries in a row each resend the last packet, and
    // the 10th abandons the transfer.
    if (m_expiries >= m_retries) {
        abort();
        emit retriesExhausted();
        return;
    }
    sendPacket(m_lastPacket, m_lastPort);
}

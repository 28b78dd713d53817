#include "SerialLink.h"

#include <poll.h>

namespace {

constexpr int ChunkSize = 2048;
constexpr std::chrono::milliseconds Quiet{100};

QString openFailureMessage(QSerialPort::SerialPortError error)
{
    // The path opened but takes no terminal calls: a regular file, /dev/null...
    if (error == QSerialPort::UnsupportedOperationError)
        return QStringLiteral("File handle is not a comm handle ");
    return QStringLiteral("Error opening serial port");
}

} // namespace

SerialLink::SerialLink(QObject *parent)
    : QObject(parent)
    , m_port(this) // children move with the link to another thread
    , m_quietTimer(Quiet, this)
{
    connect(&m_quietTimer, &QuietTimer::timeout, this, &SerialLink::emitGathered);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::gatherReceived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::checkDevice);
}

SerialLink::~SerialLink()
{
    close();
}

QString SerialLink::open(const QString &portName, qint32 baudRate)
{
    if (m_open)
        return QStringLiteral("This serial port already opened");

    m_port.setPortName(portName);
    if (!m_port.open(QIODevice::ReadWrite))
        return openFailureMessage(m_port.error());

    applyLineSettings(baudRate);
    m_port.clear();
    m_open = true;
    return {};
}

// Applied after opening so that a setting the driver refuses (a pseudo-terminal
// has no modem lines, for one) leaves the port open with what the driver keeps.
void SerialLink::applyLineSettings(qint32 baudRate)
{
    m_port.setBaudRate(baudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
}

void SerialLink::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_quietTimer.stop();
    m_gathered.clear();
    if (m_port.isOpen()) {
        m_port.clear(); // unsent bytes are dropped, not drained
        m_port.close();
    }
}

bool SerialLink::isOpen() const
{
    return m_open;
}

bool SerialLink::write(const QByteArray &bytes)
{
    if (bytes.isEmpty() || !m_port.isOpen())
        return false;
    m_port.write(bytes);
    // The port itself would send on a later pass of the event loop; the board
    // is waiting for the reply, so it goes now. Flushing does not block: what
    // the line does not take at once is sent as it drains.
    m_port.flush();
    return true;
}

void SerialLink::gatherReceived()
{
    m_gathered += m_port.readAll();
    while (m_gathered.size() >= ChunkSize) {
        const QByteArray chunk = m_gathered.left(ChunkSize);
        m_gathered.remove(0, ChunkSize);
        emit chunkReceived(chunk);
    }
    if (m_gathered.isEmpty())
        m_quietTimer.stop();
    else
        m_quietTimer.start();
}

void SerialLink::emitGathered()
{
    if (m_gathered.isEmpty())
        return;
    const QByteArray chunk = m_gathered;
    m_gathered.clear();
    emit chunkReceived(chunk);
}

// A failed read or write is either a device that is gone (an adapter pulled,
// the far end of a pseudo-terminal closed: the descriptor reports a hang-up
// or an error) or a device that cannot take more bytes yet. A gone device is
// closed at once, since its descriptor stays readable and yields nothing;
// bytes already gathered are delivered first. A full device keeps the
// unsent bytes, which go out in order once it takes them.
void SerialLink::checkDevice(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError && error != QSerialPort::ResourceError)
        return;
    if (!m_open || !m_port.isOpen() || !deviceGone())
        return;
    QString message = m_port.errorString();
    if (message.isEmpty())
        message = QStringLiteral("The serial port is no longer available");
    m_quietTimer.stop();
    emitGathered();
    m_open = false;
    m_port.close();
    emit deviceLost(message);
}

bool SerialLink::deviceGone() const
{
    pollfd device{int(m_port.handle()), POLLIN | POLLOUT, 0};
    if (::poll(&device, 1, 0) < 0)
        return true;
    return device.revents & (POLLHUP | POLLERR | POLLNVAL);
}

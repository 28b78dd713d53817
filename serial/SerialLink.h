#pragma once

#include "QuietTimer.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

// The board's console port: 8N1, no flow control, DTR and RTS asserted.
// Received bytes are handed on in chunks of at most 2048 bytes, each ending
// at 2048 bytes or after 100 ms without a byte, in read order, on the thread
// that owns the link. Writes are queued and go out in order.
class SerialLink : public QObject {
    Q_OBJECT
public:
    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    // Empty on success, else the message the operator is shown
    // ("This serial port already opened", "Error opening serial port", ...).
    // The name is a device name under /dev ("ttyUSB0") or a path.
    QString open(const QString &portName, qint32 baudRate);
    // Drops unsent bytes and any partly gathered chunk; nothing if closed.
    void close();
    // False once closed or once the device was lost.
    bool isOpen() const;
    // False when the port is closed, its device has failed, or there is
    // nothing to send.
    bool write(const QByteArray &bytes);

signals:
    void chunkReceived(const QByteArray &chunk);
    // The device went away while open (an adapter pulled, a hang-up): the
    // link has closed itself after delivering what it had gathered. The
    // message is the serial port's own.
    void deviceLost(const QString &message);

private:
    void applyLineSettings(qint32 baudRate);
    void gatherReceived();
    void emitGathered();
    void checkDevice(QSerialPort::SerialPortError error);
    bool deviceGone() const;

    QSerialPort m_port;
    // Restarted on every read; fires when the line has been quiet long enough.
    QuietTimer m_quietTimer;
    QByteArray m_gathered;
    // Open from the operator's view: the device itself may have been dropped.
    bool m_open = false;
};

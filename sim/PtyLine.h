#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <memory>

// The board's end of the console cable: the master side of a pseudo-terminal
// whose slave the station opens as its serial port. The slave starts raw (no
// echo, no line-end translation). Like a real line, bytes sent while no one
// has the slave open are lost; the station may close and reopen it freely.
class PtyLine : public QObject {
    Q_OBJECT
public:
    explicit PtyLine(QObject *parent = nullptr);
    ~PtyLine() override;

    bool open(QString *error);
    QString slavePath() const { return m_slavePath; }
    // Makes (or replaces) a symbolic link to the slave; removed with the line.
    bool linkTo(const QString &linkPath, QString *error);
    bool isPeerPresent() const { return m_peerPresent; }

public slots:
    void write(const QByteArray &bytes);

signals:
    void received(const QByteArray &bytes);
    void peerPresenceChanged(bool present);

private:
    void readMaster();
    void writePending();
    void checkPeer();
    void setPeerPresent(bool present);

    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
    bool m_peerPresent = false;
    QByteArray m_pending;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    // With no slave open the master reports a hang-up without end, so it is
    // polled for the station's return instead of watched.
    QTimer m_peerPoll;
};

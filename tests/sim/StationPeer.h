#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

// Plays the station on the slave side of the simulator's pseudo-terminal:
// opens it raw, keeps everything the board prints and everything it sent.
class StationPeer : public QObject {
    Q_OBJECT
public:
    ~StationPeer() override;

    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    void send(const QByteArray &bytes);
    // Waits until `text` appears after the previous match, which it then
    // becomes; false when it has not come within the time.
    bool expect(const QByteArray &text, int timeoutMs = 5000);
    // What arrived after the previous match, not yet matched.
    QByteArray unmatched() const { return m_output.mid(m_cursor); }
    const QByteArray &output() const { return m_output; }
    const QByteArray &sent() const { return m_sent; }

signals:
    void received();

private:
    void readSlave();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_output;
    QByteArray m_sent;
    qsizetype m_cursor = 0;
};

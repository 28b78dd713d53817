#pragma once

#include "SlotTransfer.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// Follows atftpd's log (--logfile - --verbose=7) line by line and puts
// together each transfer it served: the file, whether it ended well or why
// not, how often a block went out again after a timeout, and its time from
// the request line to the line that ends the server thread. Transfers are
// told apart by atftpd's thread, so several at once stay separate.
class AtftpdTransferLog {
public:
    // A transfer began (its file and size known so far) or ended.
    struct Event {
        enum class Kind { Started, Ended } kind;
        SlotTransfer transfer;
    };

    // sizeOf gives the size of a served file by the name the board asked for.
    explicit AtftpdTransferLog(std::function<qint64(const QString &file)> sizeOf);

    // One line as it arrived, at nowMs on a steady clock: a transfer at its
    // request line and once its thread has ended.
    std::optional<Event> feed(const QByteArray &line, qint64 nowMs);

private:
    struct Open {
        SlotTransfer transfer;
        qint64 startMs = 0;
    };

    std::function<qint64(const QString &)> m_sizeOf;
    QHash<QByteArray, Open> m_open; // by atftpd's thread
    int m_started = 0;
};

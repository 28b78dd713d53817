#pragma once

#include "RunEvents.h"
#include "SlotTransfer.h"

#include <QHash>
#include <QString>

#include <functional>

class Journal;

// Keeps one journal record per board the engine follows: opened with the
// port and the identity on screen, fed every console chunk and failure
// message, given the identity sent with setmac, and closed with the outcome.
class RunRecorder : public RunEvents {
public:
    struct Shown {
        QString port;
        QString wan;
        QString sn;
    };
    using ShownNow = std::function<Shown()>;

    // `slot`: the slot's number, from 1; 0 for a station of one board.
    RunRecorder(Journal &journal, QString deviceCode, int slot, ShownNow shownNow);

    // The id of the record an identity about to be cleared will belong to:
    // the next run's when `nextRun` or when no run is open (the id is then
    // reserved for the record the next run opens), else the open run's.
    QString recordIdForIdentity(bool nextRun);
    // A reserved id is given up: the port opened or closed, or a reset.
    void forgetReservation() { m_reserved.clear(); }

    void runOpened() override;
    void consoleReceived(std::string_view bytes) override;
    void failureReported(const std::string &message) override;
    void identitySent(const std::string &wan, const std::string &sn, const std::string &deviceCode) override;
    void runEnded(Outcome outcome) override;
    // A transfer the slot's own TFTP server saw belongs to the record open
    // when it began. A run that ends while a transfer of its own is still
    // going (the board gave up before the server did) closes its record
    // once that transfer ends, so the record is whole when it is forwarded.
    void transferStarted(const SlotTransfer &transfer);
    void transferEnded(const SlotTransfer &transfer);
    // The slot's server ended or the slot closes: no transfer will end now;
    // every record waiting for one is closed.
    void transfersOver();

private:
    Journal &m_journal;
    const QString m_deviceCode;
    const int m_slot;
    const ShownNow m_shownNow;
    QString m_record;   // id of the open record, empty between runs
    QString m_reserved; // id the next record opens with, when one was given out
    QHash<int, QString> m_transfers; // transfer going on -> its record
    struct Ending {
        QString outcome;
        qint64 endedMs = 0; // when the run ended, not when its record closes
    };
    QHash<QString, Ending> m_closing; // ended record, waiting for its transfers

    void closeWhenSettled(const QString &record);
};

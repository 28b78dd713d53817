#pragma once

#include "IdentityVerdict.h"
#include "JournalSettings.h"

#include <QObject>
#include <QThread>

class LineForwarder;
class LocalWriter;

// The station's production journal: one record per board, kept in a local
// SQLite file and forwarded to the line's PostgreSQL database when one is
// configured.
//
// Every call is made from the UI thread and returns at once: the work is
// queued to the journal's own threads (one writes the local file, one talks
// to the line database), so a slow disk, a locked file or a dead server
// never holds up the caller. Results come back as signals on the UI thread.
//
// A record is created by openRecord() and completed by closeRecord(). A
// station killed in between leaves it `open`; the next start() of a journal
// with the same station name marks it `interrupted`. Transcript bytes reach
// the file within about 100 ms. Times are milliseconds since the epoch, UTC.
class Journal : public QObject {
    Q_OBJECT

public:
    explicit Journal(const JournalSettings &settings, QObject *parent = nullptr);
    // Writes everything queued, then stops the journal's threads. Waits for
    // them: at most as long as the last queued writes and a line database
    // connection attempt (3 s unless the setting says otherwise) take.
    ~Journal() override;

    // Opens the local file (created or upgraded as needed), marks this
    // station's records left open interrupted, and starts forwarding to the
    // line database. Calls made before start() are queued as well; the
    // first write opens the file in the same way.
    void start();

    // A fresh record id (a UUID), for a record to be opened later.
    static QString newRecordId();
    // Creates a record, outcome `open`, started now, with the id given or a
    // fresh one; returns its id. The WAN is kept as AA:BB:CC:DD:EE:FF when it
    // is a MAC address. Pass the identity as shown on screen; setIdentity()
    // replaces it with what was sent to the board.
    QString openRecord(const QString &port, const QString &wan, const QString &sn, const QString &deviceCode,
                       const QString &id = QString());
    // Adds console bytes exactly as received to the record's transcript.
    void appendTranscript(const QString &id, const QByteArray &bytes);
    // Adds a failure message; a record keeps every one, in order.
    void addFailure(const QString &id, const QString &message);
    // The identity as sent to the board with setmac.
    void setIdentity(const QString &id, const QString &wan, const QString &sn, const QString &deviceCode);
    // Completes the record: outcome "pass", "fail" or "abandoned", ended now.
    // Any other outcome is refused through localFailure(). A completed record
    // is then forwarded to the line database.
    void closeRecord(const QString &id, const QString &outcome);

    // Asks whether the pair may be written to a board; the answer comes as
    // identityChecked() with the same requestId. Refused when a PASS record
    // holds this WAN with another SN, or this SN with another WAN. Looks in
    // the local journal first (it holds this station's newest records), then
    // in the line journal when it is configured and reachable; the verdict
    // names the journal that answered.
    void lookupIdentity(quint64 requestId, const QString &wan, const QString &sn);

    // Records durably that this identity is about to be written to the board
    // of record `recordId`; answers with intentRecorded().
    void recordIntent(quint64 requestId, const QString &recordId, const QString &wan, const QString &sn,
                      const QString &deviceCode);

signals:
    void identityChecked(quint64 requestId, const IdentityVerdict &verdict);
    // Empty problem: the intent is on disk.
    void intentRecorded(quint64 requestId, const QString &problem);
    // The line journal's state for the window: whether one is configured,
    // whether its server answers, how many completed records wait to be
    // forwarded, and the last problem (empty when none), such as a refused
    // connection string. Sent at start and whenever one of them changes.
    void lineStatusChanged(bool configured, bool reachable, int waiting, const QString &problem);
    // The local journal cannot be opened or written (missing folder, full
    // disk, file locked for more than 2 s); what waits is kept and tried
    // again every second. An empty message: writing works again.
    void localFailure(const QString &message);

private:
    const JournalSettings settings;
    QThread writerThread;
    QThread lineThread;
    LocalWriter *writer;
    LineForwarder *forwarder = nullptr;
};

#pragma once

#include "IdentityVerdict.h"
#include "JournalRecord.h"
#include "JournalSettings.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <optional>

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
// with the same station name marks it `interrupted`, ended at its last
// transcript chunk. Transcript bytes reach the file within about 100 ms.
// Times are milliseconds since the epoch, UTC.
//
// Questions that guard an identity (recordIntent(), lookupIdentity()) are
// answered within 2 s whatever the disk or the line database do: a timer on
// the caller's thread answers in their place, and a late answer is dropped.
//
// What the window shows about the journals: nothing while all is well,
// that is while localFailure() last said "" and lineStatusChanged() last
// said (configured false) or (reachable true, problem "") and
// lineAttention() last said an empty list. Records waiting while the line
// is reachable and without a problem are on their way: no need to show
// them.
class Journal : public QObject {
    Q_OBJECT

public:
    explicit Journal(const JournalSettings &settings, QObject *parent = nullptr);
    // Writes everything queued, then stops the journal's threads. Waits for
    // them: at most as long as the last queued writes and a line database
    // connection attempt (2 s unless the setting says otherwise) take, or a
    // query the line server is still answering (a server that accepted the
    // query and hangs holds this up until it answers or drops).
    ~Journal() override;

    // Opens the local file (created or upgraded as needed), marks this
    // station's records left open interrupted, and starts forwarding to the
    // line database. Calls made before start() are queued as well; the
    // first write opens the file in the same way.
    void start();

    // A fresh record id (a UUID without braces), for a record opened later.
    static QString newRecordId();

    // Creates a record, outcome `open`, started now; returns its id: `id`
    // when given (reserved earlier with newRecordId()), else a fresh one.
    // The WAN is kept as AA:BB:CC:DD:EE:FF when it is a MAC address. Pass the
    // identity as shown on screen; setIdentity() replaces it with what was
    // sent to the board. `slot` is the board's slot (1..8) on a station of
    // several boards, 0 on a station of one.
    QString openRecord(const QString &port, const QString &wan, const QString &sn, const QString &deviceCode,
                       const QString &id = QString(), int slot = 0);
    // Adds console bytes exactly as received to the record's transcript.
    void appendTranscript(const QString &id, const QByteArray &bytes);
    // Adds a failure message; a record keeps every one, in order.
    void addFailure(const QString &id, const QString &message);
    // A TFTP transfer the record's board made, as its slot's server saw it;
    // a record keeps every one, in the order they were added. Add them before
    // closeRecord(): the line journal takes a record as it was at its close.
    void addTransfer(const QString &recordId, const JournalTransfer &transfer);
    // The identity as sent to the board with setmac.
    void setIdentity(const QString &id, const QString &wan, const QString &sn, const QString &deviceCode);
    // Completes the record: outcome "pass", "fail" or "abandoned", ended at
    // endedMs, or now when it is 0. Any other outcome is refused through
    // localFailure(). A completed record is then forwarded to the line
    // database.
    void closeRecord(const QString &id, const QString &outcome, qint64 endedMs = 0);

    // Records durably, in the local file and before answering, that this
    // identity is about to be written to the board of record `recordId`,
    // with this station and the time: a transaction of its own, synced to
    // disk (synchronous = FULL), not waiting for the batch of other writes.
    // The answer is intentRecorded() with the same requestId, within 2 s
    // even when the file cannot be written.
    void recordIntent(quint64 requestId, const QString &recordId, const QString &wan, const QString &sn,
                      const QString &deviceCode);

    // Asks whether the pair may be written to a board; the answer comes as
    // identityChecked() with the same requestId, within 2 s. Refused when a
    // PASS record holds this WAN with another SN, or this SN with another
    // WAN. Looks in the local journal first (it holds this station's newest
    // records), then in the line journal when it is configured. When the
    // line is down or has not answered within 2 s of the request, the local
    // verdict answers, marked lineUnreachable (see IdentityVerdict::warning());
    // with Journal/RequireLine such a verdict is a refusal.
    void lookupIdentity(quint64 requestId, const QString &wan, const QString &sn);

    // Marks acknowledged the conflicts and rejected records that
    // lineAttention() last listed; they leave the list.
    void acknowledgeConflicts();

signals:
    void identityChecked(quint64 requestId, const IdentityVerdict &verdict);
    // problem empty: the intent is on disk. Otherwise a short reason for the
    // screen, such as "the journal cannot write: disk full"; the identity
    // must then not be written.
    void intentRecorded(quint64 requestId, const QString &problem);
    // The line journal's state for the window: whether one is configured,
    // whether its server answers, how many completed records wait to be
    // forwarded, and the last problem (empty when none), such as a refused
    // connection string. Sent at start and whenever one of them changes.
    void lineStatusChanged(bool configured, bool reachable, int waiting, const QString &problem);
    // What the window should show about the line beyond its state, one line
    // each: records the line refused for good (count and last reason) and
    // conflicts found on the line that are not acknowledged. Empty: nothing.
    void lineAttention(const QStringList &lines);
    // The local journal cannot be opened or written (missing folder, full
    // disk, file locked for more than 2 s); what waits is kept and tried
    // again every second. An empty message: writing works again.
    void localFailure(const QString &message);

private:
    struct PendingLookup {
        quint64 serial = 0;
        QString wan;
        QString sn;
        std::optional<IdentityVerdict> local; // once the local journal answered
    };

    void localVerdict(quint64 requestId, const IdentityVerdict &verdict);
    void lineVerdict(quint64 requestId, const IdentityVerdict &verdict);
    void lookupDue(quint64 requestId, quint64 serial);
    void answerLookup(quint64 requestId, IdentityVerdict verdict);
    void intentAnswered(quint64 requestId, const QString &problem);
    void intentDue(quint64 requestId, quint64 serial);
    void lineAnswered();
    void lineSilent();
    void pingLine();
    void forwardLineStatus(bool configured, bool reachable, int waiting, const QString &problem);

    const JournalSettings settings;
    QThread writerThread;
    QThread lineThread;
    LocalWriter *writer;
    LineForwarder *forwarder = nullptr;
    quint64 serials = 0;
    QHash<quint64, PendingLookup> lookups;
    QHash<quint64, quint64> intents; // requestId -> serial
    // The line thread has not answered a question in time: checks answer
    // from the local journal at once until it answers again.
    bool lineStalled = false;
    QTimer pingTimer;
    bool pingOutstanding = false;
    quint64 pings = 0;
    int lineWaiting = 0; // the forwarder's last figures, repeated after a stall
    bool lineReachable = false;
    QString lineProblem;
};

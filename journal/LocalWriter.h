#pragma once

#include "IdentityVerdict.h"
#include "JournalRecord.h"

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

// The local journal's writer. Lives on the journal's writer thread and owns
// the only connection that writes the SQLite file. Calls queue their write
// and return; queued writes go to the file together, in order, in one
// transaction, 100 ms after the first of them. Writes that fail stay queued
// and are tried again every second; the failure is reported once through
// localFailure(), and an empty localFailure() says the file takes writes
// again.
//
// What waits in memory is bounded, so that a file that takes no writes for
// hours (a full disk) costs no more memory than one that fails for a second:
// at most 64 records' writes and 1 MiB of transcript wait. Beyond that, new
// records and transcript bytes are not kept; the failure message says so,
// and once the file takes writes again a row of `gaps` counts what was lost.
// No identity is lost this way: an identity goes to a board only after
// recordIntent() has put it on disk (see Journal). A write the file refuses
// for good (a constraint, such as a record id opened twice) is dropped
// alone, noted in `gaps` with the reason, and the rest of its batch kept.
class LocalWriter : public QObject {
    Q_OBJECT

public:
    LocalWriter(const QString &path, const QString &station);
    ~LocalWriter() override;

    // Opens (creates, upgrades) the file and marks this station's open
    // records interrupted; tried again with the next write when it fails.
    void start();
    void openRecord(const JournalRecord &record);
    // atMs: when the bytes arrived.
    void appendTranscript(const QString &id, const QByteArray &bytes, qint64 atMs);
    void addFailure(const QString &id, const QString &message);
    void addTransfer(const QString &id, const JournalTransfer &transfer);
    void setIdentity(const QString &id, const QString &wan, const QString &sn, const QString &deviceCode);
    void closeRecord(const QString &id, qint64 endedMs, const QString &outcome);
    // Writes the intent in a transaction of its own at once, then answers
    // with intentRecorded(): an empty problem when it is on disk.
    void recordIntent(quint64 requestId, const JournalRecord &intent);
    // Writes what waits, then looks the pair up in the file.
    void lookupIdentity(quint64 requestId, const QString &wan, const QString &sn);
    // Writes what waits, closes the file and ends the thread.
    void finish();

signals:
    void opened();           // the schema is in place
    void recordsCompleted(); // completed records were queued for the line journal
    void localVerdict(quint64 requestId, const IdentityVerdict &verdict);
    void intentRecorded(quint64 requestId, const QString &problem);
    void localFailure(const QString &message);

private:
    struct Write {
        enum Kind { Open, Transcript, Failure, Transfer, Identity, Close } kind;
        JournalRecord record; // id always; the fields each kind writes
        qint64 atMs = 0;      // Transcript: when its last bytes arrived
    };
    // What the bounds turned away since the file last took writes.
    struct Lost {
        int records = 0;
        qint64 transcriptBytes = 0;
    };

    void queue(Write write);
    bool writeQueued();
    bool ensureOpen();
    bool apply(const Write &write, QString *error);
    bool complete(const QString &id, qint64 endedMs, const QString &outcome, QString *error);
    bool markInterrupted(QString *error);
    bool keeps(const Write &write);
    bool noteGap(const Lost &gap, const QString &reason, QString *error);
    bool applyAlone(const Write &write, Lost *refused, QString *refusal, QString *error);
    void report(const QString &error);

    const QString path;
    const QString station;
    const QString connection;
    QSqlDatabase db;
    QList<Write> queued;
    int queuedRecords = 0;          // Open writes in `queued`
    qint64 queuedTranscriptBytes = 0;
    QStringList turnedAway;         // the newest records not kept, so that their later writes follow
    Lost lost;
    QString failing;                // the last write failure, without what was lost
    QTimer writeTimer{this}; // a child, so that it moves to the writer thread
    QString reported;
};

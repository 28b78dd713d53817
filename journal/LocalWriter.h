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
class LocalWriter : public QObject {
    Q_OBJECT

public:
    LocalWriter(const QString &path, const QString &station, bool lineConfigured);
    ~LocalWriter() override;

    // Opens (creates, upgrades) the file and marks this station's open
    // records interrupted; tried again with the next write when it fails.
    void start();
    void openRecord(const JournalRecord &record);
    void appendTranscript(const QString &id, const QByteArray &bytes);
    void addFailure(const QString &id, const QString &message);
    void setIdentity(const QString &id, const QString &wan, const QString &sn, const QString &deviceCode);
    void closeRecord(const QString &id, qint64 endedMs, const QString &outcome);
    // Writes what waits, then looks the pair up in the file; an allowed pair
    // goes on to the line journal when one is configured.
    void lookupIdentity(quint64 requestId, const QString &wan, const QString &sn);
    // Writes what waits, closes the file and ends the thread.
    void finish();

signals:
    void opened();           // the schema is in place
    void recordsCompleted(); // completed records were queued for the line journal
    void identityChecked(quint64 requestId, const IdentityVerdict &verdict);
    void checkOnLine(quint64 requestId, const QString &wan, const QString &sn, const IdentityVerdict &localVerdict);
    void localFailure(const QString &message);

private:
    struct Write {
        enum Kind { Open, Transcript, Failure, Identity, Close } kind;
        JournalRecord record; // id always; the fields each kind writes
    };

    void queue(Write write);
    bool writeQueued();
    bool ensureOpen();
    bool apply(const Write &write, QString *error);
    bool complete(const QString &id, qint64 endedMs, const QString &outcome, QString *error);
    bool markInterrupted(QString *error);
    void report(const QString &error);

    const QString path;
    const QString station;
    const bool lineConfigured;
    const QString connection;
    QSqlDatabase db;
    QList<Write> queued;
    QTimer writeTimer{this}; // a child, so that it moves to the writer thread
    QString reported;
};

/*
 * Keeps the local SQLite journal on its own thread. Calls that open, extend, close or identify a
 * record are queued, and a single-shot timer writes them as one transaction 100 ms after the first
 * one waits. When the file cannot be written, the same timer retries every second. The queue is
 * bounded: an open beyond 64 waiting records, or transcript bytes beyond 1 MiB, is dropped and
 * counted. The count is written later as a gap row, and the loss is reported through localFailure.
 * Intents are written at once in their own transaction. Look-ups flush the queue before reading,
 * and a batch that closes a record emits recordsCompleted.
 */
#include "LocalWriter.h"

#include "IdentityGuard.h"
#include "LocalSchema.h"
#include "RecordStore.h"
#include "StepTimes.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const auto batchDelay = 100ms;
const auto retryDelay = 1s;
const QString doing = QStringLiteral("local journal");
// At most this many Open writes wait in the queue; once it is reached, further opens are turned
// away.
constexpr int recordBound = 64;
// At most 1 MiB of transcript bytes waits in the queue at once, counted over all records.
constexpr qint64 transcriptBound = 1 << 20;
// The ids whose open was turned away are remembered, so that their later writes are dropped too;
// only the newest 16 are kept.
constexpr int turnedAwayKept = 16;

// The reason an intent could not be written, short enough for the screen.
QString cannotWrite(const QString &error)
{
    // Matching is done on the lowercased error text, and "full" is checked first. For example,
    // "database or disk is full" becomes "disk full". Text that matches none of the checks is
    // shown as it is.
    const QString lower = error.toLower();
    QString why = error;
    if (lower.contains(QStringLiteral("full")))
        why = QStringLiteral("disk full");
    else if (lower.contains(QStringLiteral("locked")) || lower.contains(QStringLiteral("busy")))
        why = QStringLiteral("the file is locked by another program");
    else if (lower.contains(QStringLiteral("newer program")))
        why = QStringLiteral("the file was written by a newer program");
    return QStringLiteral("the journal cannot write: %1").arg(why);
}

} // namespace

LocalWriter::LocalWriter(const QString &path, const QString &station)
    : path(path),
      station(station),
      connection(QStringLiteral("kv-journal-writer-%1").arg(quintptr(this)))
{
    writeTimer.setSingleShot(true);
    // This one single-shot timer serves both the 100 ms batch delay and the 1 s retry delay.
    connect(&writeTimer, &QTimer::timeout, this, &LocalWriter::writeQueued);
}

LocalWriter::~LocalWriter()
{
    // The handle is released first, because removeDatabase() expects no QSqlDatabase to still
    // refer to the connection.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
}

void LocalWriter::start()
{
    if (!ensureOpen())
        writeTimer.start(retryDelay);
}

void LocalWriter::openRecord(const JournalRecord &record)
{
    queue({Write::Open, record});
}

void LocalWriter::appendTranscript(const QString &id, const QByteArray &bytes, qint64 atMs)
{
    // Bytes for the record of the last queued transcript write join it.
    Write *last = queued.isEmpty() ? nullptr : &queued.last();
    // The bytes are merged only into the last queued write, only for the same id, and only within
    // the byte bound. The chunk then takes the newest atMs, so it keeps the time of its last byte.
    // Because a merge skips keeps(), the byte count is raised here.
    if (last && last->kind == Write::Transcript && last->record.id == id
        && queuedTranscriptBytes + bytes.size() <= transcriptBound) {
        last->record.transcript += bytes;
        last->atMs = atMs;
        queuedTranscriptBytes += bytes.size();
        return;
    }
    JournalRecord record;
    record.id = id;
    record.transcript = bytes;
    // Otherwise a new chunk write goes through queue(), where keeps() may turn it away.
    queue({Write::Transcript, record, atMs});
}

void LocalWriter::addFailure(const QString &id, const QString &message)
{
    JournalRecord record;
    record.id = id;
    record.failures = {message};
    queue({Write::Failure, record});
}

void LocalWriter::addTransfer(const QString &id, const JournalTransfer &transfer)
{
    JournalRecord record;
    record.id = id;
    record.transfers = {transfer};
    queue({Write::Transfer, record});
}

void LocalWriter::setIdentity(const QString &id, const QString &wan, const QString &sn, const QString &deviceCode)
{
    JournalRecord record;
    record.id = id;
    record.wan = canonicalWan(wan);
    record.sn = sn;
    record.deviceCode = deviceCode;
    queue({Write::Identity, record});
}

void LocalWriter::closeRecord(const QString &id, qint64 endedMs, const QString &outcome)
{
    JournalRecord record;
    record.id = id;
    record.endedMs = endedMs;
    record.outcome = outcome;
    queue({Write::Close, record});
}

void LocalWriter::recordIntent(quint64 requestId, const JournalRecord &intent)
{
    QString error;
    // The intent does not wait for the timer: the caller gets its answer now. An empty text means
    // the intent was written; otherwise the text is the reason shown.
    if (!ensureOpen()) {
        writeTimer.start(retryDelay);
        emit intentRecorded(requestId, cannotWrite(reported));
        return;
    }
    QSqlQuery query(db);
    // Its own transaction, committed (and, with synchronous = FULL, synced)
    // before the answer; queued writes keep their batch.
    const bool written = db.transaction()
        && runSql(query,
                  QStringLiteral("INSERT INTO intents (record_id, station, at_ms, wan, sn, device_code) "
                                 "VALUES (?, ?, ?, ?, ?, ?)"),
                  {intent.id, station, intent.startedMs, intent.wan, intent.sn, intent.deviceCode}, doing, &error)
        && db.commit();
    if (!written) {
        // runSql() sets error for a failed insert. An empty error means the transaction could not
        // start or the commit failed.
        if (error.isEmpty())
            error = sqlFailure(doing, db.lastError());
        db.rollback();
        emit intentRecorded(requestId, cannotWrite(error));
        return;
    }
    emit intentRecorded(requestId, {});
}

void LocalWriter::lookupIdentity(quint64 requestId, const QString &wan, const QString &sn)
{
    // The queue is flushed first, so that the verdict also sees records and identities queued
    // during the last 100 ms.
    writeQueued();
    IdentityVerdict verdict;
    if (db.isOpen()) {
        verdict = checkIdentity(db, JournalSource::local, wan, sn);
    } else {
        verdict.allowed = false;
        verdict.source = JournalSource::local;
        verdict.error = reported.isEmpty() ? QStringLiteral("not open") : reported;
    }
    emit localVerdict(requestId, verdict);
}

void LocalWriter::finish()
{
    // The timer is stopped before the final flush, then the event loop of the thread the writer
    // lives on is quit.
    writeTimer.stop();
    writeQueued();
    db.close();
    thread()->quit();
}

void LocalWriter::queue(Write write)
{
    if (!keeps(write))
        return;
    queued.append(std::move(write));
    // A running timer is not restarted. A batch therefore waits at most 100 ms from its first
    // write, and a pending 1 s retry is not cut short.
    if (!writeTimer.isActive())
        writeTimer.start(batchDelay);
}

// Whether a write fits the bounds on what waits; one that does not is
// counted as lost.
bool LocalWriter::keeps(const Write &write)
{
    // This snapshot shows afterwards whether this call lost a record.
    const int lostRecords = lost.records;
    const QString &id = write.record.id;
    // A write for a record whose open was turned away is dropped, because the file never holds
    // that record. Only its transcript bytes are counted.
    if (turnedAway.contains(id)) {
        lost.transcriptBytes += write.record.transcript.size();
        return false;
    }
    // Only Open writes count against recordBound. Failures, transfers, identities and closes of
    // kept records always fit.
    if (write.kind == Write::Open && queuedRecords >= recordBound) {
        ++lost.records;
        turnedAway.append(id);
        if (turnedAway.size() > turnedAwayKept)
            turnedAway.removeFirst();
    } else if (write.kind == Write::Transcript && queuedTranscriptBytes + write.record.transcript.size() > transcriptBound) {
        lost.transcriptBytes += write.record.transcript.size();
    } else {
        // The counters return to zero only after a batch commits in writeQueued().
        queuedRecords += write.kind == Write::Open ? 1 : 0;
        queuedTranscriptBytes += write.record.transcript.size();
        return true;
    }
    // The loss is reported for each newly lost record, and once for the first transcript bytes
    // lost since the last commit. For example, losing 500 bytes makes 500 == 500 and reports;
    // losing 300 more makes 800 != 300 and does not. The summary is added only while a failure is
    // current.
    if (lost.records != lostRecords || lost.transcriptBytes == write.record.transcript.size())
        report(failing);
    return false;
}

// Records what was not kept, and why, in the transaction of the writes
// around it.
bool LocalWriter::noteGap(const Lost &gap, const QString &reason, QString *error)
{
    // When nothing was lost and there is no reason, no gaps row is written.
    if (gap.records == 0 && gap.transcriptBytes == 0 && reason.isEmpty())
        return true;
    QSqlQuery query(db);
    return runSql(query,
                  QStringLiteral("INSERT INTO gaps (at_ms, records, transcript_bytes, reason) VALUES (?, ?, ?, ?)"),
                  {QDateTime::currentMSecsSinceEpoch(), gap.records, gap.transcriptBytes, reason}, doing, error);
}

// One write of a batch, under a savepoint: a write the file refuses for
// good (a constraint, such as a record id opened twice, or a type) is rolled
// back alone and counted in *refused, so that it cannot hold up every write
// after it; any other failure fails the batch, to be tried again.
bool LocalWriter::applyAlone(const Write &write, Lost *refused, QString *refusal, QString *error)
{
    QSqlQuery savepoint(db);
    // The savepoint nests inside the batch transaction that writeQueued() opened.
    if (!savepoint.exec(QStringLiteral("SAVEPOINT one_write"))) {
        *error = sqlFailure(doing, savepoint.lastError());
        return false;
    }
    QString writeError;
    const bool applied = apply(write, &writeError);
    // The SQLite error text decides the case: one of these phrases means the write is refused for
    // good. Any other failure, such as locked, busy or I/O, fails the whole batch.
    static const QStringList forGood = {QStringLiteral("constraint failed"), QStringLiteral("datatype mismatch"),
                                        QStringLiteral("too big")};
    const bool refusedForGood = !applied
        && std::any_of(forGood.cbegin(), forGood.cend(), [&](const QString &why) { return writeError.contains(why); });
    if (!applied && !refusedForGood) {
        *error = writeError;
        return false;
    }
    if (refusedForGood) {
        // A refused write is counted like a lost one and written as a gap. refusal keeps only the
        // text of the last refused write in the batch.
        refused->records += write.kind == Write::Open ? 1 : 0;
        refused->transcriptBytes += write.record.transcript.size();
        *refusal = QStringLiteral("a write refused by the file: %1").arg(writeError);
        qWarning("kv-journal: %s", qPrintable(*refusal));
    }
    // A write that was applied is only released. A refused one is rolled back to the savepoint
    // first, so the rest of the batch goes on without it.
    const bool released = (applied || savepoint.exec(QStringLiteral("ROLLBACK TO one_write")))
        && savepoint.exec(QStringLiteral("RELEASE one_write"));
    if (!released)
        *error = sqlFailure(doing, savepoint.lastError());
    return released;
}

bool LocalWriter::writeQueued()
{
    if (!ensureOpen()) {
        writeTimer.start(retryDelay);
        return false;
    }
    if (queued.isEmpty())
        return true;
    QString error;
    bool written = db.transaction();
    if (!written)
        error = sqlFailure(doing, db.lastError());
    Lost refused;
    QString refusal;
    // The loop stops at the first failure that is not a refusal.
    for (qsizetype i = 0; written && i < queued.size(); ++i)
        written = applyAlone(queued.at(i), &refused, &refusal, &error);
    // The gap rows commit with the batch: the bound losses with the failure current when they
    // happened, then the refused writes with their reason.
    written = written && noteGap(lost, failing, &error) && noteGap(refused, refusal, &error);
    if (written && !db.commit()) {
        error = sqlFailure(doing, db.lastError());
        written = false;
    }
    // The queue stays intact. After the rollback, the whole batch is rerun 1 s later, including
    // the writes that had been applied before.
    if (!written) {
        db.rollback();
        report(error);
        writeTimer.start(retryDelay);
        return false;
    }
    // Only a Close can add to forward_queue, so a batch without one does not signal.
    const bool completed = std::any_of(queued.cbegin(), queued.cend(),
                                       [](const Write &write) { return write.kind == Write::Close; });
    queued.clear();
    queuedRecords = 0;
    queuedTranscriptBytes = 0;
    // The lost counts are cleared only now, because their gap row has just been committed.
    lost = {};
    report({});
    if (completed)
        emit recordsCompleted();
    return true;
}

bool LocalWriter::ensureOpen()
{
    if (db.isOpen())
        return true;
    QString error;
    db = openLocalDatabase(path, connection, &error);
    // The order is: open, upgrade the schema, then end the records an earlier run left open.
    // opened() is emitted only when all three succeed.
    if (db.isOpen() && upgradeLocalSchema(db, localSchemaVersion, &error) && markInterrupted(&error)) {
        report({});
        emit opened();
        return true;
    }
    // Dropped whole, so that the next try sets the connection up afresh.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection);
    report(error);
    return false;
}

bool LocalWriter::apply(const Write &write, QString *error)
{
    // Each kind carries its data in a JournalRecord that fills only the fields that kind needs.
    const JournalRecord &r = write.record;
    QSqlQuery query(db);
    switch (write.kind) {
    case Write::Open:
        return runSql(query,
                   QStringLiteral("INSERT INTO records (id, station, port, slot, started_ms, wan, sn, device_code, "
                                  "outcome, program_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {r.id, r.station, r.port, r.slot, r.startedMs, r.wan, r.sn, r.deviceCode, Outcome::open,
                    r.programVersion},
                   doing, error);
    case Write::Transcript:
        return runSql(query, QStringLiteral("INSERT INTO transcript_chunks (record_id, bytes, at_ms) VALUES (?, ?, ?)"),
                   {r.id, r.transcript, write.atMs}, doing, error);
    case Write::Failure:
        return runSql(query,
                   QStringLiteral("INSERT INTO failures (record_id, seq, message) "
                                  "SELECT ?, COALESCE(MAX(seq), 0) + 1, ? FROM failures WHERE record_id = ?"),
                   {r.id, r.failures.constFirst(), r.id}, doing, error);
    case Write::Transfer: {
        const JournalTransfer &t = r.transfers.constFirst();
        return runSql(query,
                   QStringLiteral("INSERT INTO transfers (record_id, seq, at_ms, file, size, elapsed_ms, retransmits, "
                                  "complete, error) SELECT ?, COALESCE(MAX(seq), 0) + 1, ?, ?, ?, ?, ?, ?, ? "
                                  "FROM transfers WHERE record_id = ?"),
                   {r.id, t.atMs, t.file, knownOrNull(t.size), t.elapsedMs, t.retransmits, t.complete, t.error, r.id},
                   doing, error);
    }
    case Write::Identity:
        return runSql(query, QStringLiteral("UPDATE records SET wan = ?, sn = ?, device_code = ? WHERE id = ?"),
                   {r.wan, r.sn, r.deviceCode, r.id}, doing, error);
    case Write::Close:
        return complete(r.id, r.endedMs, r.outcome, error);
    }
    return false;
}

// Ends an open record: its transcript chunks joined into the record (with
// the time each chunk ended at), the outcome and end time set, and the
// record queued for the line journal. A record that is not open is left
// alone.
bool LocalWriter::complete(const QString &id, qint64 endedMs, const QString &outcome, QString *error)
{
    QSqlQuery query(db);
    if (!runSql(query,
             QStringLiteral("SELECT bytes, at_ms FROM transcript_chunks WHERE record_id = ? ORDER BY chunk"), {id},
             doing, error))
        return false;
    // The array starts empty but not null, so a record with no chunks is bound an empty transcript
    // rather than a null byte array.
    QByteArray transcript("");
    QList<ChunkTime> times;
    while (query.next()) {
        transcript += query.value(0).toByteArray();
        if (!query.value(1).isNull())
            times.append({transcript.size(), query.value(1).toLongLong()});
    }
    const StepTimes steps = measureSteps(transcript, times);
    if (!runSql(query,
             QStringLiteral("UPDATE records SET outcome = ?, ended_ms = ?, transcript = ?, transcript_times = ?, "
                            "bootloader_transfer_ms = ?, firmware_transfer_ms = ?, flash_write_ms = ? "
                            "WHERE id = ? AND outcome = 'open'"),
             {outcome, endedMs, transcript, formatChunkTimes(times), knownOrNull(steps.bootloaderTransferMs),
              knownOrNull(steps.firmwareTransferMs), knownOrNull(steps.flashWriteMs), id},
             doing, error))
        return false;
    // No row changed means the record is missing or no longer open. Its chunks stay and it is not
    // queued, so a second Close never queues a record twice.
    if (query.numRowsAffected() == 0)
        return true;
    // The chunks are dropped once they are joined into the record. forward_queue's INTEGER PRIMARY
    // KEY numbers the records in the order they completed.
    return runSql(query, QStringLiteral("DELETE FROM transcript_chunks WHERE record_id = ?"), {id}, doing, error)
        && runSql(query, QStringLiteral("INSERT INTO forward_queue (record_id) VALUES (?)"), {id}, doing, error);
}

// A record still open when the journal starts belongs to a run that never
// ended: this station was killed or lost power. It ended when the board was
// last heard from (its last transcript chunk), or at its start when nothing
// was.
bool LocalWriter::markInterrupted(QString *error)
{
    QSqlQuery query(db);
    // Only this station's open records are ended here.
    if (!runSql(query,
             QStringLiteral("SELECT id, COALESCE((SELECT MAX(at_ms) FROM transcript_chunks c WHERE c.record_id = r.id), "
                            "started_ms) FROM records r WHERE station = ? AND outcome = 'open' ORDER BY started_ms"),
             {station}, doing, error))
        return false;
    QList<QPair<QString, qint64>> open;
    while (query.next())
        open.append({query.value(0).toString(), query.value(1).toLongLong()});
    // The SELECT is released before the transaction starts writing.
    query.finish();
    bool marked = db.transaction();
    for (const auto &[id, lastHeardMs] : std::as_const(open))
        marked = marked && complete(id, lastHeardMs, Outcome::interrupted, error);
    if (marked && db.commit())
        return true;
    if (marked)
        *error = sqlFailure(doing, db.lastError());
    db.rollback();
    return false;
}

void LocalWriter::report(const QString &error)
{
    failing = error;
    QString message = error;
    // Counts of what was lost are appended only while there is a failure; an empty error clears
    // the message entirely.
    if (!error.isEmpty() && lost.records > 0)
        message += QStringLiteral("; %1 records not kept").arg(lost.records);
    if (!error.isEmpty() && lost.transcriptBytes > 0)
        message += QStringLiteral("; transcripts cut short");
    // An unchanged message is not emitted again, so a retry that fails the same way every second
    // stays quiet.
    if (message == reported)
        return;
    reported = message;
    emit localFailure(message);
}

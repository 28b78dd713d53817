#include "LocalWriter.h"

#include "IdentityGuard.h"
#include "LocalSchema.h"
#include "RecordStore.h"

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

} // namespace

LocalWriter::LocalWriter(const QString &path, const QString &station, bool lineConfigured)
    : path(path),
      station(station),
      lineConfigured(lineConfigured),
      connection(QStringLiteral("kv-journal-writer-%1").arg(quintptr(this)))
{
    writeTimer.setSingleShot(true);
    connect(&writeTimer, &QTimer::timeout, this, &LocalWriter::writeQueued);
}

LocalWriter::~LocalWriter()
{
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

void LocalWriter::appendTranscript(const QString &id, const QByteArray &bytes)
{
    // Bytes for the record of the last queued transcript write join it.
    if (!queued.isEmpty() && queued.last().kind == Write::Transcript && queued.last().record.id == id) {
        queued.last().record.transcript += bytes;
        return;
    }
    JournalRecord record;
    record.id = id;
    record.transcript = bytes;
    queue({Write::Transcript, record});
}

void LocalWriter::addFailure(const QString &id, const QString &message)
{
    JournalRecord record;
    record.id = id;
    record.failures = {message};
    queue({Write::Failure, record});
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

void LocalWriter::lookupIdentity(quint64 requestId, const QString &wan, const QString &sn)
{
    writeQueued();
    IdentityVerdict verdict;
    if (db.isOpen()) {
        verdict = checkIdentity(db, JournalSource::local, wan, sn);
    } else {
        verdict.allowed = false;
        verdict.source = JournalSource::local;
        verdict.error = reported.isEmpty() ? QStringLiteral("not open") : reported;
    }
    if (verdict.allowed && lineConfigured)
        emit checkOnLine(requestId, wan, sn, verdict);
    else
        emit identityChecked(requestId, verdict);
}

void LocalWriter::finish()
{
    writeTimer.stop();
    writeQueued();
    db.close();
    thread()->quit();
}

void LocalWriter::queue(Write write)
{
    queued.append(std::move(write));
    if (!writeTimer.isActive())
        writeTimer.start(batchDelay);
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
    for (const Write &write : std::as_const(queued))
        written = written && apply(write, &error);
    if (written && !db.commit()) {
        error = sqlFailure(doing, db.lastError());
        written = false;
    }
    if (!written) {
        db.rollback();
        report(error);
        writeTimer.start(retryDelay);
        return false;
    }
    const bool completed = std::any_of(queued.cbegin(), queued.cend(),
                                       [](const Write &write) { return write.kind == Write::Close; });
    queued.clear();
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
    const JournalRecord &r = write.record;
    QSqlQuery query(db);
    switch (write.kind) {
    case Write::Open:
        return runSql(query,
                   QStringLiteral("INSERT INTO records (id, station, port, started_ms, wan, sn, device_code, outcome, "
                                  "program_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                   {r.id, r.station, r.port, r.startedMs, r.wan, r.sn, r.deviceCode, Outcome::open, r.programVersion},
                   doing, error);
    case Write::Transcript:
        return runSql(query, QStringLiteral("INSERT INTO transcript_chunks (record_id, bytes) VALUES (?, ?)"),
                   {r.id, r.transcript}, doing, error);
    case Write::Failure:
        return runSql(query,
                   QStringLiteral("INSERT INTO failures (record_id, seq, message) "
                                  "SELECT ?, COALESCE(MAX(seq), 0) + 1, ? FROM failures WHERE record_id = ?"),
                   {r.id, r.failures.constFirst(), r.id}, doing, error);
    case Write::Identity:
        return runSql(query, QStringLiteral("UPDATE records SET wan = ?, sn = ?, device_code = ? WHERE id = ?"),
                   {r.wan, r.sn, r.deviceCode, r.id}, doing, error);
    case Write::Close:
        return complete(r.id, r.endedMs, r.outcome, error);
    }
    return false;
}

// Ends an open record: its transcript chunks joined into the record, the
// outcome and end time set, and the record queued for the line journal.
// A record that is not open is left alone.
bool LocalWriter::complete(const QString &id, qint64 endedMs, const QString &outcome, QString *error)
{
    QSqlQuery query(db);
    if (!runSql(query, QStringLiteral("SELECT bytes FROM transcript_chunks WHERE record_id = ? ORDER BY chunk"), {id},
             doing, error))
        return false;
    QByteArray transcript("");
    while (query.next())
        transcript += query.value(0).toByteArray();
    if (!runSql(query,
             QStringLiteral("UPDATE records SET outcome = ?, ended_ms = ?, transcript = ? "
                            "WHERE id = ? AND outcome = 'open'"),
             {outcome, endedMs, transcript, id}, doing, error))
        return false;
    if (query.numRowsAffected() == 0)
        return true;
    return runSql(query, QStringLiteral("DELETE FROM transcript_chunks WHERE record_id = ?"), {id}, doing, error)
        && runSql(query, QStringLiteral("INSERT INTO forward_queue (record_id) VALUES (?)"), {id}, doing, error);
}

// A record still open when the journal starts belongs to a run that never
// ended: this station was killed or lost power.
bool LocalWriter::markInterrupted(QString *error)
{
    QSqlQuery query(db);
    if (!runSql(query, QStringLiteral("SELECT id FROM records WHERE station = ? AND outcome = 'open' ORDER BY started_ms"),
             {station}, doing, error))
        return false;
    QStringList open;
    while (query.next())
        open.append(query.value(0).toString());
    query.finish();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    bool marked = db.transaction();
    for (const QString &id : std::as_const(open))
        marked = marked && complete(id, now, Outcome::interrupted, error);
    if (marked && db.commit())
        return true;
    if (marked)
        *error = sqlFailure(doing, db.lastError());
    db.rollback();
    return false;
}

void LocalWriter::report(const QString &error)
{
    if (error == reported)
        return;
    reported = error;
    emit localFailure(error);
}

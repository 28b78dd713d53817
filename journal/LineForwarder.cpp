/*
 * Forwards completed records from the local SQLite journal to the line PostgreSQL database, one at
 * a time from the forward_queue table in seq order, and answers identity checks against the line
 * on the thread it lives in. start() opens the local file and sets up the line connection; a
 * refused connection string leaves the line unconfigured for good. A failed connection or query
 * closes the line connection, keeps the problem and arms a single-shot 5 s timer that calls
 * forwardWaiting() again. Reachable means the line connection is open; publish() and
 * publishAttention() emit only what differs from what they last sent. finish() stops the timer,
 * closes both connections and quits the thread.
 */
#include "LineForwarder.h"

#include "IdentityGuard.h"
#include "LineConnection.h"
#include "LineSchema.h"
#include "LocalSchema.h"
#include "RecordStore.h"
#include "JournalRecord.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <chrono>

using namespace std::chrono_literals;

namespace {
// After any failure the next try waits this long, whatever the number of failures.
const auto retryDelay = 5s;
} // namespace

LineForwarder::LineForwarder(const QString &localPath, const QString &conninfo)
    : localPath(localPath),
      conninfo(conninfo),
      localConnection(QStringLiteral("kv-journal-forwarder-%1").arg(quintptr(this))),
      lineConnection(QStringLiteral("kv-journal-line-%1").arg(quintptr(this)))
{
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &LineForwarder::forwardWaiting);
}

LineForwarder::~LineForwarder()
{
    // The handles are dropped before removeDatabase, which expects no QSqlDatabase still holding
    // the connection.
    local = QSqlDatabase();
    line = QSqlDatabase();
    QSqlDatabase::removeDatabase(localConnection);
    QSqlDatabase::removeDatabase(lineConnection);
}

void LineForwarder::start()
{
    // Once the local file is open a second call does nothing; after a failed open,
    // forwardWaiting() comes back here through the retry timer.
    if (local.isOpen())
        return;
    QString error;
    local = openLocalDatabase(localPath, localConnection, &error);
    if (!local.isOpen()) {
        // The named connection is removed so that the next start() begins afresh.
        local = QSqlDatabase();
        QSqlDatabase::removeDatabase(localConnection);
        failed(error);
        return;
    }
    const std::optional<QSqlDatabase> db = addLineDatabase(conninfo, lineConnection, &error);
    if (!db) {
        // A refused connection string stays refused: no retries.
        problem = error;
        publish();
        return;
    }
    line = *db;
    // Rejected records and unacknowledged conflicts kept from earlier runs are listed before any
    // forwarding.
    publishAttention();
    forwardWaiting();
}

void LineForwarder::forwardWaiting()
{
    if (!local.isOpen()) {
        start();
        return;
    }
    if (!line.isValid())
        return;
    // While a retry is due, new records wait for it.
    if (!reachable && retryTimer.isActive()) {
        publish();
        return;
    }
    // connectLine() has already noted the failure and armed the retry.
    if (!reachable && !connectLine())
        return;
    bool done = false;
    // Drains the queue; at the first failure the record stays at the head for the next try.
    while (!done) {
        if (!forwardOne(&done))
            return;
    }
    // The problem is cleared only when the queue is empty.
    problem.clear();
    publish();
    publishAttention();
}

void LineForwarder::checkOnLine(quint64 requestId, const QString &wan, const QString &sn,
                                const IdentityVerdict &localVerdict)
{
    IdentityVerdict offline = localVerdict;
    offline.lineUnreachable = true;
    // Forwarding first lets the line hold this station's newest records before the check; if
    // forwarding loses the line, the local verdict answers.
    if (reachable)
        forwardWaiting();
    if (!reachable) {
        emit identityChecked(requestId, offline);
        return;
    }
    const IdentityVerdict verdict = checkIdentity(line, JournalSource::line, wan, sn);
    if (!verdict.error.isEmpty()) {
        // Closing the line makes later checks answer from the local verdict until the retry
        // reconnects.
        lost(verdict.error);
        emit identityChecked(requestId, offline);
        return;
    }
    emit identityChecked(requestId, verdict);
}

void LineForwarder::ping(quint64 pingId)
{
    if (reachable) {
        QSqlQuery query(line);
        // Only an open line is queried; pinged() goes out with the same id in every case, so the
        // caller learns the thread answered.
        if (!query.exec(QStringLiteral("SELECT 1")))
            lost(sqlFailure(QStringLiteral("line journal"), query.lastError()));
    }
    publish();
    publishAttention();
    emit pinged(pingId);
}

void LineForwarder::acknowledgeShown()
{
    if (!local.isOpen())
        return;
    QString error;
    QSqlQuery query(local);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Conflicts are bounded by seq <= shownConflicts, the newest one last listed, so a conflict
    // found since stays; every unacknowledged rejected row is acknowledged. The two updates share
    // no transaction: the first stays even when the second fails.
    if (!runSql(query,
             QStringLiteral("UPDATE conflicts SET acknowledged_ms = ? WHERE acknowledged_ms IS NULL AND seq <= ?"),
             {now, shownConflicts}, QStringLiteral("local journal"), &error)
        || !runSql(query, QStringLiteral("UPDATE rejected SET acknowledged_ms = ? WHERE acknowledged_ms IS NULL"), {now},
                   QStringLiteral("local journal"), &error))
        failed(error);
    // Republishing takes the acknowledged entries off the list.
    publishAttention();
}

void LineForwarder::finish()
{
    retryTimer.stop();
    local.close();
    line.close();
    thread()->quit();
}

bool LineForwarder::connectLine()
{
    // Closed first so every attempt opens a fresh connection.
    line.close();
    QString error;
    if (!line.open()) {
        error = sqlFailure(QStringLiteral("line journal: cannot connect"), line.lastError());
        // A "no password supplied" failure gets the password file's reason appended.
        const QString passwordFile = passwordFileProblem(conninfo, error);
        if (!passwordFile.isEmpty())
            error += QStringLiteral(" (%1)").arg(passwordFile);
    } else if (ensureLineSchema(line, &error)) {
        return true;
    }
    line.close();
    failed(error);
    return false;
}

// Forwards the oldest waiting record; *done when none waits.
bool LineForwarder::forwardOne(bool *done)
{
    QString error;
    QSqlQuery query(local);
    if (!query.exec(QStringLiteral("SELECT seq, record_id FROM forward_queue ORDER BY seq LIMIT 1"))) {
        failed(sqlFailure(QStringLiteral("local journal"), query.lastError()));
        return false;
    }
    if (!query.next()) {
        *done = true;
        return true;
    }
    const qint64 seq = query.value(0).toLongLong();
    const QString id = query.value(1).toString();
    // The select is finished before other statements use the same local connection.
    query.finish();

    const std::optional<JournalRecord> record = readRecord(local, id, &error);
    // A record missing from the file (error empty) has nothing to forward.
    if (!record && !error.isEmpty()) {
        failed(error);
        return false;
    }
    // A record missing from the file takes the Stored path: it leaves the queue, and its update
    // matches no row.
    const LineWrite written = record ? insertLineRecord(line, *record, &error) : LineWrite::Stored;
    // Permanent moves the record aside so the queue goes on; Passing keeps it at the head and
    // drops the line until the retry.
    if (written == LineWrite::Permanent)
        return setAside(seq, id, error);
    if (written == LineWrite::Passing) {
        lost(error);
        return false;
    }
    // Only pass records are checked, after the insert; the query excludes this record by id.
    if (record && record->outcome == Outcome::pass && !findConflicts(id, record->wan, record->sn, &error)) {
        lost(error);
        return false;
    }
    // Marking forwarded and leaving the queue happen in one transaction: a record is never
    // dequeued unmarked or marked yet still queued.
    return takeFromQueue(seq, QStringLiteral("local journal: marking %1 forwarded").arg(id),
                         QStringLiteral("UPDATE records SET forwarded_ms = ? WHERE id = ?"),
                         {QDateTime::currentMSecsSinceEpoch(), id});
}

// Takes a record out of the queue to the line together with what `sql`
// notes about it, in one transaction.
bool LineForwarder::takeFromQueue(qint64 seq, const QString &doing, const QString &sql, const QVariantList &values)
{
    QString error;
    QSqlQuery query(local);
    // Short-circuits at the first failed step; the rollback undoes any step already done, and the
    // reported error is runSql's or, for a failed begin or commit, the database's last error.
    const bool taken = local.transaction() && runSql(query, sql, values, doing, &error)
        && runSql(query, QStringLiteral("DELETE FROM forward_queue WHERE seq = ?"), {seq}, doing, &error)
        && local.commit();
    if (!taken) {
        local.rollback();
        failed(error.isEmpty() ? sqlFailure(doing, local.lastError()) : error);
    }
    return taken;
}

// Other PASS records on the line that share this record's WAN or SN, kept
// in the local journal (once per pair of records).
bool LineForwarder::findConflicts(const QString &id, const QString &wan, const QString &sn, QString *error)
{
    QSqlQuery query(line);
    if (!runSql(query,
             QStringLiteral("SELECT id, wan, sn, station, ended_ms FROM records WHERE outcome = 'pass' AND id <> ? "
                            "AND ((wan = ? AND sn <> ?) OR (sn = ? AND wan <> ?)) ORDER BY ended_ms"),
             {id, wan, sn, sn, wan}, QStringLiteral("line journal: looking for conflicts"), error))
        return false;
    const std::optional<JournalRecord> mine = readRecord(local, id, error);
    QSqlQuery keep(local);
    // When this record cannot be read locally, nothing is kept.
    while (query.next() && mine) {
        const PassedRecord theirs{query.value(1).toString(), query.value(2).toString(), query.value(3).toString(),
                                  query.value(4).toLongLong()};
        const PassedRecord ours{wan, sn, mine->station, mine->endedMs};
        // INSERT OR IGNORE: a row the conflicts table already holds under its uniqueness rules is
        // skipped, not an error, so forwarding again adds no duplicate.
        if (!runSql(keep,
                 QStringLiteral("INSERT OR IGNORE INTO conflicts (found_ms, record_id, other_id, description) "
                                "VALUES (?, ?, ?, ?)"),
                 {QDateTime::currentMSecsSinceEpoch(), id, query.value(0).toString(), conflictDescription(theirs, ours)},
                 QStringLiteral("local journal: keeping a conflict"), error))
            return false;
    }
    // True when the record was read, or was missing without an error.
    return mine.has_value() || error->isEmpty();
}

// A record the line refuses for good: kept in the local journal as
// rejected with the server's reason, out of the queue, so that the next
// record goes on.
bool LineForwarder::setAside(qint64 seq, const QString &id, const QString &reason)
{
    // INSERT OR REPLACE: a record set aside again keeps only its latest reason and time.
    if (!takeFromQueue(seq, QStringLiteral("local journal: setting %1 aside").arg(id),
                       QStringLiteral("INSERT OR REPLACE INTO rejected (record_id, at_ms, reason) VALUES (?, ?, ?)"),
                       {id, QDateTime::currentMSecsSinceEpoch(), reason}))
        return false;
    publishAttention();
    return true;
}

// The connection failed under a query: closed, so that the state on screen
// says unreachable and the next try connects afresh.
void LineForwarder::lost(const QString &why)
{
    line.close();
    failed(why);
}

// Notes a failure; the next try is in 5 s.
void LineForwarder::failed(const QString &why)
{
    problem = why;
    // An active retry timer is not restarted, so repeated failures do not push the retry further
    // out.
    if (!retryTimer.isActive())
        retryTimer.start(retryDelay);
    publish();
}

void LineForwarder::publish()
{
    reachable = line.isOpen();
    int waiting = 0;
    QSqlQuery query(local);
    // A failed count query reports 0 waiting.
    if (query.exec(QStringLiteral("SELECT count(*) FROM forward_queue")) && query.next())
        waiting = query.value(0).toInt();
    // Only a change in reachability, count or problem is sent.
    if (reachable == sentReachable && waiting == sentWaiting && problem == sentProblem)
        return;
    sentReachable = reachable;
    sentWaiting = waiting;
    sentProblem = problem;
    emit lineStatusChanged(true, reachable, waiting, problem);
}

void LineForwarder::publishAttention()
{
    QStringList lines;
    // Starts at the last mark, so an empty or failed conflicts query keeps it.
    qint64 newest = shownConflicts;
    QSqlQuery query(local);
    // One query gives the unacknowledged rejected count and the newest reason: three rejected rows
    // make one line with 3 and the latest reason.
    if (query.exec(QStringLiteral("SELECT count(*), (SELECT reason FROM rejected WHERE acknowledged_ms IS NULL "
                                  "ORDER BY at_ms DESC LIMIT 1) FROM rejected WHERE acknowledged_ms IS NULL"))
        && query.next() && query.value(0).toInt() > 0) {
        lines.append(QStringLiteral("%1 records refused by the line journal, kept on this station only "
                                    "(kv-journal rejected); last reason: %2")
                         .arg(query.value(0).toInt())
                         .arg(query.value(1).toString()));
    }
    if (query.exec(QStringLiteral("SELECT seq, description FROM conflicts WHERE acknowledged_ms IS NULL ORDER BY seq"))) {
        while (query.next()) {
            newest = query.value(0).toLongLong();
            lines.append(QStringLiteral("Conflict on the line: ") + query.value(1).toString());
        }
    }
    // The highest seq listed, which acknowledgeShown() uses as its bound.
    shownConflicts = newest;
    // attentionSent makes the first call emit, even an empty list.
    if (attentionSent && lines == sentAttention)
        return;
    attentionSent = true;
    sentAttention = lines;
    emit lineAttention(lines);
}

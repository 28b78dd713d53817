#include "LineForwarder.h"

#include "IdentityGuard.h"
#include "LineConnection.h"
#include "LineSchema.h"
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
    local = QSqlDatabase();
    line = QSqlDatabase();
    QSqlDatabase::removeDatabase(localConnection);
    QSqlDatabase::removeDatabase(lineConnection);
}

void LineForwarder::start()
{
    if (local.isOpen())
        return;
    QString error;
    local = openLocalDatabase(localPath, localConnection, &error);
    if (!local.isOpen()) {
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
    if (!reachable && !connectLine())
        return;
    bool done = false;
    while (!done) {
        if (!forwardOne(&done))
            return;
    }
    problem.clear();
    publish();
}

void LineForwarder::checkOnLine(quint64 requestId, const QString &wan, const QString &sn,
                                const IdentityVerdict &localVerdict)
{
    if (reachable)
        forwardWaiting();
    if (!reachable) {
        emit identityChecked(requestId, localVerdict);
        return;
    }
    const IdentityVerdict verdict = checkIdentity(line, JournalSource::line, wan, sn);
    if (!verdict.error.isEmpty()) {
        failed(verdict.error);
        if (!reachable) {
            emit identityChecked(requestId, localVerdict);
            return;
        }
    }
    emit identityChecked(requestId, verdict);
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
    line.close();
    QString error;
    if (!line.open())
        error = sqlFailure(QStringLiteral("line journal: cannot connect"), line.lastError());
    else if (ensureLineSchema(line, &error))
        return true;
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
    query.finish();

    const std::optional<JournalRecord> record = readRecord(local, id, &error);
    if (record && !insertLineRecord(line, *record, &error)) {
        failed(error);
        return false;
    }
    // A record missing from the file (error empty) has nothing to forward.
    if (!record && !error.isEmpty()) {
        failed(error);
        return false;
    }
    const QString doing = QStringLiteral("local journal: marking %1 forwarded").arg(id);
    const bool marked = local.transaction()
        && runSql(query, QStringLiteral("UPDATE records SET forwarded_ms = ? WHERE id = ?"),
                  {QDateTime::currentMSecsSinceEpoch(), id}, doing, &error)
        && runSql(query, QStringLiteral("DELETE FROM forward_queue WHERE seq = ?"), {seq}, doing, &error)
        && local.commit();
    if (!marked) {
        local.rollback();
        failed(error.isEmpty() ? sqlFailure(doing, local.lastError()) : error);
        return false;
    }
    return true;
}

// Notes a failure; the next try is in 5 s.
void LineForwarder::failed(const QString &why)
{
    problem = why;
    if (!retryTimer.isActive())
        retryTimer.start(retryDelay);
    publish();
}

void LineForwarder::publish()
{
    reachable = line.isOpen();
    int waiting = 0;
    QSqlQuery query(local);
    if (query.exec(QStringLiteral("SELECT count(*) FROM forward_queue")) && query.next())
        waiting = query.value(0).toInt();
    if (reachable == sentReachable && waiting == sentWaiting && problem == sentProblem)
        return;
    sentReachable = reachable;
    sentWaiting = waiting;
    sentProblem = problem;
    emit lineStatusChanged(true, reachable, waiting, problem);
}

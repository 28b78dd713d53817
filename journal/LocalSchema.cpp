#include "LocalSchema.h"

#include "RecordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Step N brings version N-1 to version N.
const QList<QStringList> upgradeSteps = {
    // 1: records, their failures, and the transcript of open records in
    // chunks (joined into records.transcript when the record closes).
    {QStringLiteral("CREATE TABLE records (id TEXT PRIMARY KEY, station TEXT NOT NULL, port TEXT NOT NULL, "
                    "started_ms INTEGER NOT NULL, ended_ms INTEGER, wan TEXT NOT NULL, sn TEXT NOT NULL, "
                    "device_code TEXT NOT NULL, outcome TEXT NOT NULL, program_version TEXT NOT NULL, transcript BLOB)"),
     QStringLiteral("CREATE TABLE failures (record_id TEXT NOT NULL, seq INTEGER NOT NULL, message TEXT NOT NULL, "
                    "PRIMARY KEY (record_id, seq))"),
     QStringLiteral("CREATE TABLE transcript_chunks (chunk INTEGER PRIMARY KEY, record_id TEXT NOT NULL, "
                    "bytes BLOB NOT NULL)"),
     QStringLiteral("CREATE INDEX transcript_chunks_record ON transcript_chunks (record_id, chunk)"),
     QStringLiteral("CREATE INDEX records_wan ON records (wan)"),
     QStringLiteral("CREATE INDEX records_sn ON records (sn)"),
     QStringLiteral("CREATE INDEX records_started ON records (started_ms)"),
     QStringLiteral("CREATE INDEX records_open ON records (station) WHERE outcome = 'open'")},
    // 2: forwarding to the line journal: completed records wait in
    // forward_queue in the order they completed; forwarded_ms marks a
    // record the line journal has.
    {QStringLiteral("ALTER TABLE records ADD COLUMN forwarded_ms INTEGER"),
     QStringLiteral("CREATE TABLE forward_queue (seq INTEGER PRIMARY KEY, record_id TEXT NOT NULL)"),
     QStringLiteral("INSERT INTO forward_queue (record_id) "
                    "SELECT id FROM records WHERE outcome <> 'open' ORDER BY ended_ms, id")},
};

bool exec(QSqlQuery &query, const QString &sql, const QString &path, QString *error)
{
    if (query.exec(sql))
        return true;
    *error = sqlFailure(QStringLiteral("local journal %1").arg(path), query.lastError());
    return false;
}

} // namespace

QSqlDatabase openLocalDatabase(const QString &path, const QString &connection, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("local journal %1: cannot create its folder").arg(path);
        return db;
    }
    db.setDatabaseName(path);
    if (!db.open()) {
        *error = sqlFailure(QStringLiteral("local journal %1: cannot open").arg(path), db.lastError());
        return db;
    }
    QSqlQuery query(db);
    // WAL lets kv-journal and the forwarding connection read while the
    // writer writes; a full sync keeps committed output through a power cut.
    for (const QString &pragma : {QStringLiteral("PRAGMA busy_timeout = 2000"), QStringLiteral("PRAGMA journal_mode = WAL"),
                                  QStringLiteral("PRAGMA synchronous = FULL")}) {
        if (!exec(query, pragma, path, error)) {
            db.close();
            return db;
        }
    }
    return db;
}

bool upgradeLocalSchema(QSqlDatabase &db, int version, QString *error)
{
    const QString path = db.databaseName();
    QSqlQuery query(db);
    if (!exec(query, QStringLiteral("BEGIN IMMEDIATE"), path, error))
        return false;
    bool done = exec(query, QStringLiteral("PRAGMA user_version"), path, error) && query.next();
    const int current = done ? query.value(0).toInt() : 0;
    if (done && current > localSchemaVersion) {
        *error = QStringLiteral("local journal %1: written by a newer program (schema %2, this program knows %3)")
                     .arg(path)
                     .arg(current)
                     .arg(localSchemaVersion);
        done = false;
    }
    for (int step = current + 1; done && step <= version; ++step) {
        for (const QString &sql : upgradeSteps.at(step - 1))
            done = done && exec(query, sql, path, error);
        done = done && exec(query, QStringLiteral("PRAGMA user_version = %1").arg(step), path, error);
    }
    if (done && exec(query, QStringLiteral("COMMIT"), path, error))
        return true;
    query.exec(QStringLiteral("ROLLBACK"));
    return false;
}

/*
 * Brings the line journal's PostgreSQL schema up to this program's version at connection time.
 * Every statement in the list runs inside one transaction after a shared advisory lock is taken,
 * so stations that start together run the list one after another. Afterwards the stored schema
 * version is read back; a version newer than lineSchemaVersion is refused and everything is rolled
 * back. On any failure *error is set, the transaction is rolled back and false is returned.
 */
#include "LineSchema.h"

#include "RecordStore.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// Any fixed number; every station takes the same lock.
const QString schemaLock = QStringLiteral("SELECT pg_advisory_xact_lock(4741411)");

// Each statement is idempotent (IF NOT EXISTS, ON CONFLICT DO NOTHING), so the whole list runs at
// every start. A database that already exists gets only what it lacks. The version row is inserted
// only when missing, so an existing value is never overwritten. New statements go at the end of
// the list.
const QStringList createStatements = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS journal_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
    QStringLiteral("INSERT INTO journal_meta (key, value) VALUES ('schema_version', '%1') ON CONFLICT (key) DO NOTHING")
        .arg(lineSchemaVersion),
    QStringLiteral("CREATE TABLE IF NOT EXISTS records (id TEXT PRIMARY KEY, station TEXT NOT NULL, port TEXT NOT NULL, "
                   "started_ms BIGINT NOT NULL, ended_ms BIGINT, wan TEXT NOT NULL, sn TEXT NOT NULL, "
                   "device_code TEXT NOT NULL, outcome TEXT NOT NULL, program_version TEXT NOT NULL, transcript BYTEA, "
                   "arrival BIGSERIAL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS failures (record_id TEXT NOT NULL REFERENCES records (id), "
                   "seq INTEGER NOT NULL, message TEXT NOT NULL, PRIMARY KEY (record_id, seq))"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS records_wan ON records (wan)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS records_sn ON records (sn)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS records_started ON records (started_ms)"),
    // Added later, nullable, so that stations of the older program go on
    // writing beside newer ones: the version stays.
    QStringLiteral("ALTER TABLE records ADD COLUMN IF NOT EXISTS transcript_times TEXT, "
                   "ADD COLUMN IF NOT EXISTS bootloader_transfer_ms BIGINT, "
                   "ADD COLUMN IF NOT EXISTS firmware_transfer_ms BIGINT, ADD COLUMN IF NOT EXISTS flash_write_ms BIGINT"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS intents (record_id TEXT NOT NULL REFERENCES records (id), "
                   "seq INTEGER NOT NULL, station TEXT NOT NULL, at_ms BIGINT NOT NULL, wan TEXT NOT NULL, "
                   "sn TEXT NOT NULL, device_code TEXT NOT NULL, PRIMARY KEY (record_id, seq))"),
    // Stations of several boards: the board's slot (0 on a station of one,
    // and for records of older stations) and its TFTP transfers.
    QStringLiteral("ALTER TABLE records ADD COLUMN IF NOT EXISTS slot INTEGER NOT NULL DEFAULT 0"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS transfers (record_id TEXT NOT NULL REFERENCES records (id), "
                   "seq INTEGER NOT NULL, at_ms BIGINT NOT NULL, file TEXT NOT NULL, size BIGINT, "
                   "elapsed_ms BIGINT NOT NULL, retransmits INTEGER NOT NULL, complete BOOLEAN NOT NULL, "
                   "error TEXT NOT NULL, PRIMARY KEY (record_id, seq))"),
};

} // namespace

bool ensureLineSchema(QSqlDatabase &db, QString *error)
{
    const QString doing = QStringLiteral("line journal schema");
    // The lock is transaction-scoped, so it lasts until the commit or the rollback below, and only
    // a transaction gives it that scope.
    if (!db.transaction()) {
        *error = sqlFailure(doing, db.lastError());
        return false;
    }
    QSqlQuery query(db);
    // IF NOT EXISTS would otherwise print a notice per table at every start.
    bool done = query.exec(QStringLiteral("SET client_min_messages TO warning")) && query.exec(schemaLock);
    // The chain of && stops at the first failing statement; nothing runs after it, and
    // query.lastError() still holds that failure for the message.
    for (const QString &sql : createStatements)
        done = done && query.exec(sql);
    // A missing version row makes query.next() false, which counts as a failure like a failed
    // statement.
    done = done && query.exec(QStringLiteral("SELECT value FROM journal_meta WHERE key = 'schema_version'"))
        && query.next();
    if (!done)
        *error = sqlFailure(doing, query.lastError());
    else if (query.value(0).toInt() > lineSchemaVersion) {
        *error = QStringLiteral("line journal: its schema (version %1) is newer than this program's (%2)")
                     .arg(query.value(0).toString())
                     .arg(lineSchemaVersion);
        done = false;
    }
    if (done && db.commit())
        return true;
    // When done is false, *error already holds the earlier reason, so only a failed commit
    // replaces it.
    if (done)
        *error = sqlFailure(doing, db.lastError());
    // The rollback undoes any tables created in this call and releases the advisory lock.
    db.rollback();
    return false;
}

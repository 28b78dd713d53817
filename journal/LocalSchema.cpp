#include "LocalSchema.h"

#include "RecordStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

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
    // 3: the line's verdicts and the times behind the figures. Each
    // transcript chunk keeps the time its last byte arrived; a completed
    // record keeps them as "offset:ms" pairs (offset = end of the chunk) and
    // the durations of its steps measured from them. An intent is an
    // identity about to be written to the board of a record. A record the
    // line refused for good is set aside with the server's reason; conflicts
    // are PASS records that share a WAN or an SN, found on the line after the
    // fact; gaps count what could not be kept while the file took no writes.
    {QStringLiteral("ALTER TABLE transcript_chunks ADD COLUMN at_ms INTEGER"),
     QStringLiteral("ALTER TABLE records ADD COLUMN transcript_times TEXT"),
     QStringLiteral("ALTER TABLE records ADD COLUMN bootloader_transfer_ms INTEGER"),
     QStringLiteral("ALTER TABLE records ADD COLUMN firmware_transfer_ms INTEGER"),
     QStringLiteral("ALTER TABLE records ADD COLUMN flash_write_ms INTEGER"),
     QStringLiteral("CREATE TABLE intents (seq INTEGER PRIMARY KEY, record_id TEXT NOT NULL, station TEXT NOT NULL, "
                    "at_ms INTEGER NOT NULL, wan TEXT NOT NULL, sn TEXT NOT NULL, device_code TEXT NOT NULL)"),
     QStringLiteral("CREATE INDEX intents_record ON intents (record_id)"),
     QStringLiteral("CREATE TABLE rejected (record_id TEXT PRIMARY KEY, at_ms INTEGER NOT NULL, reason TEXT NOT NULL, "
                    "acknowledged_ms INTEGER)"),
     QStringLiteral("CREATE TABLE conflicts (seq INTEGER PRIMARY KEY, found_ms INTEGER NOT NULL, "
                    "record_id TEXT NOT NULL, other_id TEXT NOT NULL, description TEXT NOT NULL, "
                    "acknowledged_ms INTEGER, UNIQUE (record_id, other_id))"),
     QStringLiteral("CREATE TABLE gaps (seq INTEGER PRIMARY KEY, at_ms INTEGER NOT NULL, records INTEGER NOT NULL, "
                    "transcript_bytes INTEGER NOT NULL, reason TEXT NOT NULL)")},
    // 4: stations of several boards. A record keeps its board's slot (0 on
    // a station of one) and the TFTP transfers its slot's server saw, in
    // order; a size is NULL when there was no such file.
    {QStringLiteral("ALTER TABLE records ADD COLUMN slot INTEGER NOT NULL DEFAULT 0"),
     QStringLiteral("CREATE TABLE transfers (record_id TEXT NOT NULL, seq INTEGER NOT NULL, at_ms INTEGER NOT NULL, "
                    "file TEXT NOT NULL, size INTEGER, elapsed_ms INTEGER NOT NULL, retransmits INTEGER NOT NULL, "
                    "complete INTEGER NOT NULL, error TEXT NOT NULL, PRIMARY KEY (record_id, seq))")},
};

bool exec(QSqlQuery &query, const QString &sql, const QString &path, QString *error)
{
    if (query.exec(sql))
        return true;
    *error = sqlFailure(QStringLiteral("local journal %1").arg(path), query.lastError());
    return false;
}

} // namespace

bool makePrivate(const QString &path, QString *error)
{
    // Identities and transcripts are for this account only, whatever the
    // umask: folders the journal creates are 0700, its own folder too, and
    // the file and SQLite's -wal and -shm beside it 0600 (SQLite gives new
    // -wal and -shm files the main file's permissions).
    const QFileInfo file(path);
    QDir folder = file.absoluteDir();
    QStringList created;
    for (QDir up = folder; !up.exists(); up = QFileInfo(up.absolutePath()).absoluteDir())
        created.prepend(up.absolutePath());
    if (!QDir().mkpath(folder.absolutePath())) {
        *error = QStringLiteral("local journal %1: cannot create its folder").arg(path);
        return false;
    }
    if (folder.dirName() == QStringLiteral("kv-station"))
        created.append(folder.absolutePath());
    for (const QString &made : std::as_const(created))
        QFile::setPermissions(made, ownerOnlyFolder);
    if (!file.exists()) {
        QFile create(path);
        if (!create.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile)) {
            *error = QStringLiteral("local journal %1: cannot create it: %2").arg(path, create.errorString());
            return false;
        }
    }
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix) && !QFile::setPermissions(path + suffix, ownerOnlyFile)) {
            *error = QStringLiteral("local journal %1: cannot make it private to this account").arg(path + suffix);
            return false;
        }
    }
    return true;
}

QSqlDatabase openLocalDatabase(const QString &path, const QString &connection, QString *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (!makePrivate(path, error))
        return db;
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

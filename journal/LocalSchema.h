#pragma once

#include <QSqlDatabase>
#include <QString>

// The local journal's SQLite file: its connection settings and its schema,
// versioned by PRAGMA user_version and upgraded step by step.

// The schema version this program writes.
constexpr int localSchemaVersion = 4;

// Creates the file's folder (0700) and the file (0600) when missing, and
// takes group and world access away from the file, its -wal and -shm.
bool makePrivate(const QString &path, QString *error);

// Adds a QSQLITE connection named `connection` to the file at `path` (its
// folder created if missing, see makePrivate()), opens it in WAL mode and waits up to 2 s on a
// lock. On failure sets *error and returns a closed database.
QSqlDatabase openLocalDatabase(const QString &path, const QString &connection, QString *error);

// Brings the schema up to `version` (localSchemaVersion but in tests), in
// one transaction: creates it in an empty file, runs the missing steps in an
// older one. Refuses a file written by a newer program.
bool upgradeLocalSchema(QSqlDatabase &db, int version, QString *error);

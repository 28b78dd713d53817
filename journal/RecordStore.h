#pragma once

#include "JournalRecord.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <optional>

// Reading and writing records with SQL that the local (SQLite) and the line
// (PostgreSQL) journal share: both hold the tables `records` and `failures`
// with the same columns. Each call returns nothing (or false) on a database
// error and then sets *error.

// The whole record, transcript included; nothing with *error empty when no
// record has that id. An open record's transcript still in chunks (local
// journal) is joined on.
std::optional<JournalRecord> readRecord(const QSqlDatabase &db, const QString &id, QString *error);

// The records of one board, by WAN or SN, oldest first, without failures
// and transcript.
std::optional<QList<JournalRecord>> findRecords(const QSqlDatabase &db, const QString &wanOrSn, QString *error);

// The records started at or after sinceMs and before untilMs, oldest first,
// with their failures, intents, transfers and transcript size but without
// the transcript itself.
std::optional<QList<JournalRecord>> recordsBetween(const QSqlDatabase &db, qint64 sinceMs, qint64 untilMs,
                                                   QString *error);

// How a write to the line journal ended.
enum class LineWrite {
    Stored,
    Passing,   // the connection, the server's resources or a lock: try again later
    Permanent, // the line refuses this record as it is (its data, a constraint, the schema)
};

// Tells a passing failure from a permanent one by its SQLSTATE class:
// 08 connection, 40 transaction rollback, 53 insufficient resources,
// 55 object not in prerequisite state (locks), 57 operator intervention,
// 58 system error and XX internal error pass; a failure without a SQLSTATE
// (the connection is gone) too. Any other class (22 data, 23 constraint,
// 42 syntax or schema, ...) is the record's own.
LineWrite lineFailureKind(const QSqlError &error);

// Stores a completed record with its failures, intents and transfers in the line
// journal unless a record of that id is there already; one transaction.
LineWrite insertLineRecord(QSqlDatabase &db, const JournalRecord &record, QString *error);

// A figure that is -1 when unknown as SQL keeps it: NULL when unknown.
QVariant knownOrNull(qint64 value);

// The text of a failed query, prefixed with what was being done.
QString sqlFailure(const QString &doing, const QSqlError &error);

// Prepares `sql`, binds `values` to its ? in order and runs it; on failure
// sets *error to sqlFailure(doing, ...).
bool runSql(QSqlQuery &query, const QString &sql, const QVariantList &values, const QString &doing, QString *error);

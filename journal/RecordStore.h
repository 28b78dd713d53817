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

// The records started at or after sinceMs, oldest first, with their
// failures and transcript size but without the transcript itself.
std::optional<QList<JournalRecord>> recordsSince(const QSqlDatabase &db, qint64 sinceMs, QString *error);

// Stores a completed record in the line journal unless a record of that id
// is there already; one transaction.
bool insertLineRecord(QSqlDatabase &db, const JournalRecord &record, QString *error);

// The text of a failed query, prefixed with what was being done.
QString sqlFailure(const QString &doing, const QSqlError &error);

// Prepares `sql`, binds `values` to its ? in order and runs it; on failure
// sets *error to sqlFailure(doing, ...).
bool runSql(QSqlQuery &query, const QString &sql, const QVariantList &values, const QString &doing, QString *error);

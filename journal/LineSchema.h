#pragma once

#include <QSqlDatabase>
#include <QString>

// The line journal's tables in PostgreSQL: the same `records` and `failures`
// as the local journal (bytea for the transcript), with `arrival` numbering
// records in the order they reached the line, `intents` and `transfers` as
// in the local journal, and `journal_meta` holding the schema version.

constexpr int lineSchemaVersion = 1;

// Creates whatever is missing, under a transaction-scoped advisory lock so
// that stations starting together do not trip over each other's CREATE.
// Refuses a database whose schema is newer than this program's.
bool ensureLineSchema(QSqlDatabase &db, QString *error);

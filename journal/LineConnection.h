#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// The line journal's connection string, checked and handed to Qt's QPSQL
// driver.
//
// How QPSQL builds libpq's conninfo (Qt 6.4, qsql_psql.cpp, QPSQLDriver::open):
// host, database name, user, password and port from QSqlDatabase's setters
// are each written as key='value' with \ and ' escaped by a backslash;
// the connect options are then appended as they are, after every ';' in them
// has been turned into a blank, and the result goes to PQconnectdb. So
// text in the connect options is libpq syntax: an unquoted or badly quoted
// value there could carry further options.
//
// We therefore parse the setting ourselves with libpq's rules (key = value
// pairs, values bare or in single quotes with \' and \\), refuse what we do
// not pass on, and hand every pair to QPSQL re-quoted in the same way QPSQL
// quotes its own values, so that each value stays one value whatever it
// holds. A value with ';' is refused, because QPSQL would silently change it.
// Passwords come only from libpq's password file (~/.pgpass or PGPASSFILE).

using ConnectionPairs = QList<QPair<QString, QString>>;

// The pairs of a key=value connection string, or nothing and *error. Refuses
// password=, URIs (postgresql://...), unclosed quotes, ';' in a value, and a
// connect_timeout that is not whole seconds from 1 up (libpq takes 0 as
// "wait for ever").
std::optional<ConnectionPairs> parseLineConnection(const QString &conninfo, QString *error);

// QPSQL's connect options for these pairs: key='value' each, blank
// separated, with a 2 s connect_timeout unless the pairs set one: a
// connection attempt then ends about when a guard check gives up on the
// line (2 s), so the line thread is free for the next check.
QString quotedConnectOptions(const ConnectionPairs &pairs);

// Adds a QPSQL connection named `connection` set up from `conninfo`, not yet
// opened. On a refused connection string sets *error and returns nothing.
std::optional<QSqlDatabase> addLineDatabase(const QString &conninfo, const QString &connection, QString *error);

// Why libpq had no password, when the failure says it had none and the
// password file explains it: missing, or ignored because group or others may
// read it (libpq only warns about that on stderr). Empty otherwise.
QString passwordFileProblem(const QString &conninfo, const QString &failure);

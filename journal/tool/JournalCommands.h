#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QStringList>

// kv-journal's exit codes, for scripts.
enum ExitCode {
    ExitOk = 0,
    ExitNothingFound = 1, // no record matched (find, show; export and stats over no records)
    ExitUsage = 2,        // unknown command, missing or malformed argument
    ExitDatabase = 3,     // the journal could not be opened or read
};

// What a command writes: bytes for stdout, a message for stderr, the exit code.
struct CommandResult {
    QByteArray out;
    QString error;
    ExitCode code = ExitOk;
};

CommandResult findCommand(const QSqlDatabase &db, const QString &wanOrSn);
CommandResult showCommand(const QSqlDatabase &db, const QString &id);
// `since` is a date (2026-12-16) or a date and time (2026-12-16T08:00), UTC;
// `format` csv or json.
CommandResult exportCommand(const QSqlDatabase &db, const QString &since, const QString &format);
// `by` empty, "day" or "station".
CommandResult statsCommand(const QSqlDatabase &db, const QString &by);

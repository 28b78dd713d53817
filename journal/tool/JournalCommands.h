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

// The records a listing covers: started at or after `since` and before
// `until`, each an ISO 8601 date (2026-12-16) or date and time
// (2026-12-16T08:00, seconds and milliseconds optional), UTC unless it ends
// in Z or an offset (+08:00); empty for no bound.
struct Period {
    QString since;
    QString until;
};

CommandResult findCommand(const QSqlDatabase &db, const QString &wanOrSn);
CommandResult showCommand(const QSqlDatabase &db, const QString &id);
// `format` csv or json.
CommandResult exportCommand(const QSqlDatabase &db, const Period &period, const QString &format);
// `by` as parseGrouping() takes it; `htmlFile` empty writes text to stdout.
CommandResult statsCommand(const QSqlDatabase &db, const Period &period, const QString &by, const QString &htmlFile);
// Records the line refused for good, and gaps in the local journal;
// `retry` puts the refused records back in the queue to the line.
CommandResult rejectedCommand(const QSqlDatabase &db, bool retry);
// Conflicts this station found on the line (local journal), or every pair of
// conflicting PASS records (line database); `acknowledge` marks the local
// ones acknowledged.
CommandResult conflictsCommand(const QSqlDatabase &db, bool acknowledge);

/*
 * Turns kv-journal's commands into CommandResults: each command reads the journal through the
 * store functions or its own SQL, formats the rows with RecordText or StatsReport, and picks an
 * exit code instead of printing. Period bounds from --since and --until go through boundsOf, which
 * parses ISO 8601 text into epoch milliseconds before any query runs, so a malformed bound is
 * refused with ExitUsage without touching the database. Listings that can come out empty go
 * through listing, which turns empty output into ExitNothingFound with a message. The rejected and
 * conflicts commands branch on which tables the database keeps, so the same code serves a
 * station's local journal and the line database.
 */
#include "JournalCommands.h"

#include "IdentityGuard.h"
#include "RecordStore.h"
#include "RecordText.h"
#include "StatsReport.h"
#include "YieldStats.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

#include <limits>

namespace {

// Packs a stderr message and a non-zero exit code with empty stdout; the brace order follows
// CommandResult's fields out, error, code.
CommandResult failure(ExitCode code, const QString &message)
{
    return {{}, message, code};
}

// Milliseconds since the epoch of an ISO 8601 date or date and time; nothing
// for any other text (trailing characters, hour 25, 31 February ...).
std::optional<qint64> parseTime(const QString &text)
{
    // Groups 1-3 are the date; 4-6 are hour, minute and optional second; 7 holds up to three
    // fraction digits; 8 is Z or ±hh:mm. A date alone leaves 4-8 empty, which toInt reads as 0, so
    // "2026-12-16" means midnight.
    static const QRegularExpression iso(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:T(\\d{2}):(\\d{2})(?::(\\d{2})(?:\\.(\\d{1,3}))?)?(Z|[+-]\\d{2}:\\d{2})?)?$"));
    const QRegularExpressionMatch match = iso.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Fraction digits are padded on the right, so ".5" is 500 ms and ".05" is 50 ms; no fraction
    // gives "000".
    const QString millis = match.captured(7).leftJustified(3, u'0');
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), millis.toInt());
    // QDate and QTime reject out-of-range fields that the regex lets through, such as month 13, 31
    // February or minute 61.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    int offsetSeconds = 0;
    // Only a ±hh:mm zone is 6 characters long; "Z" and no zone keep offset 0, that is UTC.
    // Example: "+08:00" gives 8*3600 = 28800 s, so 2026-12-16T08:00+08:00 is 00:00 UTC.
    if (zone.size() == 6) {
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 14 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (zone.front() == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toMSecsSinceEpoch();
}

// The period's bounds in ms, or *refusal set.
std::optional<QPair<qint64, qint64>> boundsOf(const Period &period, CommandResult *refusal)
{
    // Unset bounds are the widest qint64 values, so a missing --since or --until leaves that side
    // open.
    QPair<qint64, qint64> bounds{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    // Each text is paired with the bound it fills, and the pointer also tells the error message
    // which option was wrong.
    const QList<QPair<QString, qint64 *>> given = {{period.since, &bounds.first}, {period.until, &bounds.second}};
    for (const auto &[text, bound] : given) {
        // Only a null string means no bound; an empty but non-null string goes to parseTime, fails
        // the regex and is refused.
        if (text.isNull())
            continue;
        const std::optional<qint64> ms = parseTime(text);
        if (!ms) {
            *refusal = failure(ExitUsage, QStringLiteral("--%1: \"%2\" is not an ISO 8601 date or time such as "
                                                         "2026-12-16 or 2026-12-16T08:00")
                                              .arg(bound == &bounds.first ? QStringLiteral("since")
                                                                          : QStringLiteral("until"),
                                                   text));
            return std::nullopt;
        }
        *bound = *ms;
    }
    return bounds;
}

// Describes the period in the HTML page's heading, with the texts as typed. Example: a --since of
// 2026-12-01 alone gives "Records started from 2026-12-01".
QString periodText(const Period &period)
{
    if (period.since.isNull() && period.until.isNull())
        return QStringLiteral("All records");
    QString text = QStringLiteral("Records started");
    if (!period.since.isNull())
        text += QStringLiteral(" from %1").arg(period.since);
    if (!period.until.isNull())
        text += QStringLiteral(" before %1").arg(period.until);
    return text;
}

// An absent table is refused with ExitNothingFound, not ExitDatabase, because a journal without
// that table has nothing of that kind to list.
bool hasTable(const QSqlDatabase &db, const QString &table, CommandResult *refusal)
{
    if (db.tables().contains(table))
        return true;
    *refusal = failure(ExitNothingFound, QStringLiteral("this journal keeps no %1 (a line database, or a file "
                                                        "written by an older program)")
                                             .arg(table));
    return false;
}

// Bytes of a listing, or exit 1 with `none` when it is empty.
CommandResult listing(const QString &text, const QString &none)
{
    // Empty output becomes exit 1 with `none` on stderr, so scripts can tell "nothing" apart from
    // a database error (3).
    if (text.isEmpty())
        return failure(ExitNothingFound, none);
    return {text.toUtf8(), {}, ExitOk};
}

// Every pair of PASS records in the journal that share a WAN with two SNs,
// or an SN with two WANs, computed from the records (the line database
// keeps no list of its own), older record first.
CommandResult conflictsOnLine(const QSqlDatabase &db)
{
    // Forward-only because the rows are read once and in order.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QString error;
    // Self-join template in which %1 picks the shared key. Ordering by end time, with id breaking
    // ties, keeps each unordered pair once, with `a` as the earlier record, and never pairs a
    // record with itself.
    const QString pairs = QStringLiteral(
        "SELECT a.id, a.wan, a.sn, a.station, a.ended_ms, b.id, b.wan, b.sn, b.station, b.ended_ms "
        "FROM records a JOIN records b ON %1 WHERE a.outcome = 'pass' AND b.outcome = 'pass' "
        "AND (a.ended_ms < b.ended_ms OR (a.ended_ms = b.ended_ms AND a.id < b.id))");
    // The two halves are disjoint, since one needs differing SNs and the other equal SNs, so UNION
    // ALL lists no pair twice. ORDER BY 10, 5 sorts by the later record's end time, then by the
    // earlier record's.
    if (!runSql(query,
             pairs.arg(QStringLiteral("a.wan = b.wan AND a.sn <> b.sn")) + QStringLiteral(" UNION ALL ")
                 + pairs.arg(QStringLiteral("a.sn = b.sn AND a.wan <> b.wan")) + QStringLiteral(" ORDER BY 10, 5"),
             {}, QStringLiteral("looking for conflicts"), &error))
        return failure(ExitDatabase, error);
    QString text;
    while (query.next()) {
        // Columns 1-4 and 6-9 hold the WAN, SN, station and end time of a and of b; columns 0 and
        // 5 are their ids.
        const PassedRecord earlier{query.value(1).toString(), query.value(2).toString(), query.value(3).toString(),
                                   query.value(4).toLongLong()};
        const PassedRecord later{query.value(6).toString(), query.value(7).toString(), query.value(8).toString(),
                                 query.value(9).toLongLong()};
        // Each line is the later end time, the literal "on the line" in the state column, the
        // later id, the earlier id and the description. This is the same five-column tab layout
        // that conflictsCommand prints from its table.
        text += QStringList{isoTime(later.endedMs), QStringLiteral("on the line"), query.value(5).toString(),
                            query.value(0).toString(), conflictDescription(earlier, later)}
                    .join(u'\t')
            + u'\n';
    }
    return listing(text, QStringLiteral("no conflict found on the line"));
}

} // namespace

CommandResult findCommand(const QSqlDatabase &db, const QString &wanOrSn)
{
    QString error;
    const auto records = findRecords(db, wanOrSn, &error);
    // A query error is exit 3; an empty match is checked after the loop and gives exit 1.
    if (!records)
        return failure(ExitDatabase, error);
    CommandResult result;
    for (const JournalRecord &record : *records)
        result.out += summaryLine(record);
    if (records->isEmpty())
        return failure(ExitNothingFound, QStringLiteral("no record of %1").arg(wanOrSn));
    return result;
}

CommandResult showCommand(const QSqlDatabase &db, const QString &id)
{
    QString error;
    const auto record = readRecord(db, id, &error);
    // readRecord reports an unknown id as nullopt with no error text and a database failure as
    // nullopt with a message; these map to exit 1 and exit 3.
    if (!record)
        return error.isEmpty() ? failure(ExitNothingFound, QStringLiteral("no record %1").arg(id))
                               : failure(ExitDatabase, error);
    return {fullRecord(*record), {}, ExitOk};
}

CommandResult exportCommand(const QSqlDatabase &db, const Period &period, const QString &format)
{
    CommandResult refusal;
    // Bounds are checked before the format, so a bad --since is reported even when --format is
    // also wrong.
    const auto bounds = boundsOf(period, &refusal);
    if (!bounds)
        return refusal;
    if (format != QStringLiteral("csv") && format != QStringLiteral("json"))
        return failure(ExitUsage, QStringLiteral("--format: \"%1\" is neither csv nor json").arg(format));
    QString error;
    const auto records = recordsBetween(db, bounds->first, bounds->second, &error);
    if (!records)
        return failure(ExitDatabase, error);
    CommandResult result;
    result.out = format == QStringLiteral("csv") ? csvRecords(*records) : jsonRecords(*records);
    // An empty period still puts the CSV header, or an empty JSON array, on stdout alongside exit
    // 1.
    if (records->isEmpty()) {
        result.code = ExitNothingFound;
        result.error = QStringLiteral("no record started in that period");
    }
    return result;
}

CommandResult statsCommand(const QSqlDatabase &db, const Period &period, const QString &by, const QString &htmlFile)
{
    CommandResult refusal;
    const auto bounds = boundsOf(period, &refusal);
    if (!bounds)
        return refusal;
    const std::optional<YieldGrouping> grouping = parseGrouping(by);
    if (!grouping)
        return failure(ExitUsage,
                       QStringLiteral("--by: \"%1\" is none of day, hour, station, station,day, station,hour").arg(by));
    QString error;
    const auto records = recordsBetween(db, bounds->first, bounds->second, &error);
    if (!records)
        return failure(ExitDatabase, error);
    const YieldStats stats = yieldStats(*records, *grouping);
    CommandResult result;
    // Without --html the text table goes to stdout; with it the page goes to the file and stdout
    // stays empty.
    if (htmlFile.isEmpty()) {
        result.out = statsText(stats);
    } else {
        QFile page(htmlFile);
        // Open, write and flush are chained so that the first failure stops the rest, and
        // errorString then describes that failure.
        if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(statsHtml(stats, periodText(period))) < 0
            || !page.flush())
            return failure(ExitUsage, QStringLiteral("--html: cannot write %1: %2").arg(htmlFile, page.errorString()));
    }
    // With no records the table or page is still written, but the command exits 1 with no stderr
    // message.
    if (records->isEmpty())
        result.code = ExitNothingFound;
    return result;
}

CommandResult rejectedCommand(const QSqlDatabase &db, bool retry)
{
    CommandResult result;
    // When the table is missing, result already holds hasTable's refusal.
    if (!hasTable(db, QStringLiteral("rejected"), &result))
        return result;
    QSqlQuery query(db);
    QString error;
    if (retry) {
        const QString doing = QStringLiteral("putting refused records back in the queue");
        // A copy of the handle to the same connection, taken because transaction(), commit() and
        // rollback() are not const and db is.
        QSqlDatabase writable = db;
        // The insert and the delete run in one transaction, so refused records are never removed
        // from rejected without also reaching the queue; && stops at the first failure. Ordering
        // by at_ms queues the records in the order they were refused.
        const bool done = writable.transaction()
            && runSql(query, QStringLiteral("INSERT INTO forward_queue (record_id) SELECT record_id FROM rejected "
                                            "ORDER BY at_ms"), {}, doing, &error)
            && runSql(query, QStringLiteral("DELETE FROM rejected"), {}, doing, &error) && writable.commit();
        if (!done) {
            writable.rollback();
            // runSql fills error when it fails; an empty error means transaction() or commit()
            // failed, and its cause is in lastError.
            return failure(ExitDatabase, error.isEmpty() ? sqlFailure(doing, writable.lastError()) : error);
        }
        return result;
    }
    // LEFT JOIN keeps a refused id whose record row is absent; its station, WAN, SN and outcome
    // are then empty.
    if (!runSql(query,
             QStringLiteral("SELECT j.record_id, j.at_ms, r.station, r.wan, r.sn, r.outcome, j.reason FROM rejected j "
                            "LEFT JOIN records r ON r.id = j.record_id ORDER BY j.at_ms"),
             {}, QStringLiteral("reading refused records"), &error))
        return failure(ExitDatabase, error);
    QString text;
    while (query.next()) {
        QStringList fields;
        for (int column = 0; column < 7; ++column)
            fields.append(column == 1 ? isoTime(query.value(1).toLongLong()) : query.value(column).toString());
        text += fields.join(u'\t') + u'\n';
    }
    // Gaps are appended after the refused records. If reading them fails, the listing keeps what
    // it already has and that error is not reported.
    if (runSql(query, QStringLiteral("SELECT at_ms, records, transcript_bytes, reason FROM gaps ORDER BY seq"), {},
               QStringLiteral("reading gaps"), &error)) {
        while (query.next()) {
            text += QStringLiteral("gap\t%1\t%2 records and %3 transcript bytes not kept: %4\n")
                        .arg(isoTime(query.value(0).toLongLong()))
                        .arg(query.value(1).toLongLong())
                        .arg(query.value(2).toLongLong())
                        .arg(query.value(3).toString());
        }
    }
    return listing(text, QStringLiteral("no record refused by the line, no gap"));
}

CommandResult conflictsCommand(const QSqlDatabase &db, bool acknowledge)
{
    // Without a conflicts table, which is the line database's case, the listing is computed from
    // the records. Acknowledging needs the table, so that request falls through to hasTable's
    // refusal below.
    if (!db.tables().contains(QStringLiteral("conflicts")) && !acknowledge)
        return conflictsOnLine(db);
    CommandResult result;
    if (!hasTable(db, QStringLiteral("conflicts"), &result))
        return result;
    QSqlQuery query(db);
    QString error;
    if (acknowledge) {
        // Only unacknowledged rows get the current time, so earlier acknowledgements keep their
        // times; if no rows match, the update still succeeds.
        if (!runSql(query, QStringLiteral("UPDATE conflicts SET acknowledged_ms = ? WHERE acknowledged_ms IS NULL"),
                    {QDateTime::currentMSecsSinceEpoch()}, QStringLiteral("acknowledging conflicts"), &error))
            return failure(ExitDatabase, error);
        return result;
    }
    if (!runSql(query,
             QStringLiteral("SELECT found_ms, acknowledged_ms, record_id, other_id, description FROM conflicts "
                            "ORDER BY seq"),
             {}, QStringLiteral("reading conflicts"), &error))
        return failure(ExitDatabase, error);
    QString text;
    while (query.next()) {
        // A null acknowledged_ms marks a conflict that has not been acknowledged yet.
        const QString state = query.value(1).isNull()
            ? QStringLiteral("new")
            : QStringLiteral("acknowledged %1").arg(isoTime(query.value(1).toLongLong()));
        text += QStringList{isoTime(query.value(0).toLongLong()), state, query.value(2).toString(),
                            query.value(3).toString(), query.value(4).toString()}
                    .join(u'\t')
            + u'\n';
    }
    return listing(text, QStringLiteral("no conflict found on the line"));
}

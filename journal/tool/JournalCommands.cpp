#include "JournalCommands.h"

#include "RecordStore.h"
#include "RecordText.h"
#include "YieldStats.h"

#include <QDateTime>

namespace {

CommandResult failure(ExitCode code, const QString &message)
{
    return {{}, message, code};
}

std::optional<qint64> parseSince(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        time = date.startOfDay(Qt::UTC);
    }
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toMSecsSinceEpoch();
}

QString percent(int part, int whole)
{
    return whole == 0 ? QStringLiteral("-") : QString::number(100.0 * part / whole, 'f', 1) + u'%';
}

} // namespace

CommandResult findCommand(const QSqlDatabase &db, const QString &wanOrSn)
{
    QString error;
    const auto records = findRecords(db, wanOrSn, &error);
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
    if (!record)
        return error.isEmpty() ? failure(ExitNothingFound, QStringLiteral("no record %1").arg(id))
                               : failure(ExitDatabase, error);
    return {fullRecord(*record), {}, ExitOk};
}

CommandResult exportCommand(const QSqlDatabase &db, const QString &since, const QString &format)
{
    const std::optional<qint64> sinceMs = parseSince(since);
    if (!sinceMs)
        return failure(ExitUsage, QStringLiteral("--since: \"%1\" is not a date such as 2026-12-16").arg(since));
    if (format != QStringLiteral("csv") && format != QStringLiteral("json"))
        return failure(ExitUsage, QStringLiteral("--format: \"%1\" is neither csv nor json").arg(format));
    QString error;
    const auto records = recordsSince(db, *sinceMs, &error);
    if (!records)
        return failure(ExitDatabase, error);
    CommandResult result;
    result.out = format == QStringLiteral("csv") ? csvRecords(*records) : jsonRecords(*records);
    if (records->isEmpty())
        result.code = ExitNothingFound;
    return result;
}

CommandResult statsCommand(const QSqlDatabase &db, const QString &by)
{
    YieldGrouping grouping = YieldGrouping::All;
    if (by == QStringLiteral("day"))
        grouping = YieldGrouping::Day;
    else if (by == QStringLiteral("station"))
        grouping = YieldGrouping::Station;
    else if (!by.isEmpty())
        return failure(ExitUsage, QStringLiteral("--by: \"%1\" is neither day nor station").arg(by));
    QString error;
    const auto records = recordsSince(db, 0, &error);
    if (!records)
        return failure(ExitDatabase, error);
    const YieldStats stats = yieldStats(*records, grouping);

    QString text = QStringLiteral("%1\tboards\tjudged\tfirst pass\tfirst-pass yield\n")
                       .arg(by.isEmpty() ? QStringLiteral("group") : by);
    for (auto group = stats.groups.cbegin(); group != stats.groups.cend(); ++group) {
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                    .arg(group.key())
                    .arg(group->boards)
                    .arg(group->judged)
                    .arg(group->firstPass)
                    .arg(percent(group->firstPass, group->judged));
    }
    text += QStringLiteral("\nfailures\tmessage\n");
    for (auto failure = stats.failures.cbegin(); failure != stats.failures.cend(); ++failure)
        text += QStringLiteral("%1\t%2\n").arg(failure.value()).arg(failure.key());
    CommandResult result{text.toUtf8(), {}, ExitOk};
    if (records->isEmpty())
        result.code = ExitNothingFound;
    return result;
}

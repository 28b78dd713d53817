#include "YieldStats.h"

#include <QDateTime>
#include <QSet>

namespace {

QString groupOf(const JournalRecord &record, YieldGrouping grouping)
{
    switch (grouping) {
    case YieldGrouping::Day:
        return QDateTime::fromMSecsSinceEpoch(record.startedMs, Qt::UTC).date().toString(Qt::ISODate);
    case YieldGrouping::Station:
        return record.station;
    case YieldGrouping::All:
        break;
    }
    return QStringLiteral("all");
}

} // namespace

YieldStats yieldStats(const QList<JournalRecord> &records, YieldGrouping grouping)
{
    YieldStats stats;
    QHash<QString, QSet<QString>> seen;   // group -> serial numbers
    QHash<QString, QSet<QString>> judged; // group -> serial numbers with a first judgement
    for (const JournalRecord &record : records) {
        const QString group = groupOf(record, grouping);
        YieldGroup &counts = stats.groups[group];
        if (!seen[group].contains(record.sn)) {
            seen[group].insert(record.sn);
            ++counts.boards;
        }
        const bool judgement = record.outcome == Outcome::pass || record.outcome == Outcome::fail;
        if (judgement && !judged[group].contains(record.sn)) {
            judged[group].insert(record.sn);
            ++counts.judged;
            if (record.outcome == Outcome::pass)
                ++counts.firstPass;
        }
        for (const QString &failure : record.failures)
            ++stats.failures[failure];
    }
    return stats;
}

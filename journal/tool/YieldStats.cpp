/*
 * Groups journal records under a key chosen by the grouping and tallies boards, first judgements,
 * retests and step durations for each group, plus failure messages over all records. yieldStats
 * makes one pass over the records in the order given. Per-group sets of serial numbers and WAN-SN
 * pairs decide what counts as a first occurrence, so first-pass figures only mean "first" when
 * records come in start order. percentile and mostFrequent work on the finished figures and share
 * no state with the tally.
 */
#include "YieldStats.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// Keys come from the UTC start time. The hour key keeps only the hour, so starts at 08:00 and
// 08:59 share the key ending in "08:00".
QStringList keyOf(const JournalRecord &record, YieldGrouping grouping)
{
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(record.startedMs, Qt::UTC);
    const QString day = started.date().toString(Qt::ISODate);
    const QString hour = started.toString(QStringLiteral("yyyy-MM-dd HH:00"));
    switch (grouping) {
    case YieldGrouping::Day:
        return {day};
    case YieldGrouping::Hour:
        return {hour};
    case YieldGrouping::Station:
        return {record.station};
    case YieldGrouping::StationDay:
        return {record.station, day};
    case YieldGrouping::StationHour:
        return {record.station, hour};
    // All, and any value not listed, gets the single key "all", so every record lands in one
    // group.
    case YieldGrouping::All:
        break;
    }
    return {QStringLiteral("all")};
}

// Gives as many names as keyOf gives key parts, so each key column has a heading; the one column
// of All is named "group".
QStringList keyNamesOf(YieldGrouping grouping)
{
    switch (grouping) {
    case YieldGrouping::Day:
        return {QStringLiteral("day")};
    case YieldGrouping::Hour:
        return {QStringLiteral("hour")};
    case YieldGrouping::Station:
        return {QStringLiteral("station")};
    case YieldGrouping::StationDay:
        return {QStringLiteral("station"), QStringLiteral("day")};
    case YieldGrouping::StationHour:
        return {QStringLiteral("station"), QStringLiteral("hour")};
    case YieldGrouping::All:
        break;
    }
    return {QStringLiteral("group")};
}

// A negative time marks a step whose duration is unknown; it is left out so that percentiles only
// see measured times.
void addKnown(QList<qint64> &values, qint64 ms)
{
    if (ms >= 0)
        values.append(ms);
}

} // namespace

std::optional<YieldGrouping> parseGrouping(const QString &by)
{
    // The empty string maps to All, so stats without --by gives one group. Any other spelling,
    // such as "day,station" or a name with blanks, finds nothing and returns nullopt. The map is
    // built once, on the first call.
    static const QMap<QString, YieldGrouping> names = {
        {QString(), YieldGrouping::All},
        {QStringLiteral("day"), YieldGrouping::Day},
        {QStringLiteral("hour"), YieldGrouping::Hour},
        {QStringLiteral("station"), YieldGrouping::Station},
        {QStringLiteral("station,day"), YieldGrouping::StationDay},
        {QStringLiteral("station,hour"), YieldGrouping::StationHour},
    };
    const auto found = names.constFind(by);
    return found == names.cend() ? std::nullopt : std::optional(*found);
}

YieldStats yieldStats(const QList<JournalRecord> &records, YieldGrouping grouping)
{
    YieldStats stats;
    stats.keyNames = keyNamesOf(grouping);
    QHash<QStringList, QSet<QString>> seen;   // group -> serial numbers
    QHash<QStringList, QSet<QString>> judged; // group -> serial numbers with a first judgement
    QHash<QStringList, QSet<QString>> pairs;  // group -> "WAN SN" pairs
    for (const JournalRecord &record : records) {
        const QStringList group = keyOf(record, grouping);
        // operator[] creates the group on its first record, so every group seen has an entry even
        // when nothing in it was judged.
        YieldGroup &counts = stats.groups[group];
        if (!seen[group].contains(record.sn)) {
            seen[group].insert(record.sn);
            ++counts.boards;
        }
        // A pair seen again in the same group is a retest, so three records of one board in a
        // group give two retests. The sets are per group, so under day grouping a board tested
        // again on a later day counts no retest.
        const QString pair = record.wan + u' ' + record.sn;
        if (pairs[group].contains(pair))
            ++counts.retests;
        pairs[group].insert(pair);
        // Only PASS and FAIL judge. Other outcomes still count toward boards and retests.
        const bool judgement = record.outcome == Outcome::pass || record.outcome == Outcome::fail;
        // Only the first judging record per serial number counts. A board with FAIL then PASS
        // gives judged 1 and firstPass 0.
        if (judgement && !judged[group].contains(record.sn)) {
            judged[group].insert(record.sn);
            ++counts.judged;
            if (record.outcome == Outcome::pass)
                ++counts.firstPass;
        }
        // A record that ended before it started gives no run time.
        if (judgement && record.endedMs >= record.startedMs)
            counts.runMs.append(record.endedMs - record.startedMs);
        addKnown(counts.bootloaderTransferMs, record.bootloaderTransferMs);
        addKnown(counts.firmwareTransferMs, record.firmwareTransferMs);
        addKnown(counts.flashWriteMs, record.flashWriteMs);
        // Failure messages are counted over all records, whatever the grouping.
        for (const QString &failure : record.failures)
            ++stats.failures[failure];
    }
    return stats;
}

// values is taken by value, so the sort leaves the caller's list alone. With 10 values and p = 90,
// rank is ceil(9) = 9, which gives index 8, the ninth smallest. With 5 values and p = 50, rank is
// ceil(2.5) = 3, which gives the middle value. The clamp maps p = 0 to the smallest value and p
// above 100 to the largest.
qint64 percentile(QList<qint64> values, int p)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const auto rank = qsizetype(std::ceil(p / 100.0 * double(values.size())));
    return values.at(std::clamp<qsizetype>(rank - 1, 0, values.size() - 1));
}

QList<QPair<QString, int>> mostFrequent(const QMap<QString, int> &failures, int count)
{
    QList<QPair<QString, int>> all;
    for (auto failure = failures.cbegin(); failure != failures.cend(); ++failure)
        all.append({failure.key(), failure.value()});
    // The map yields messages in key order, and the stable sort by descending count keeps equal
    // counts in that key order.
    std::stable_sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    // Returns fewer than count entries when there are fewer messages.
    return all.mid(0, count);
}

#pragma once

#include "JournalRecord.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <optional>

// The figures of `kv-journal stats`, over records in start order.
struct YieldGroup {
    int boards = 0;    // distinct serial numbers
    int judged = 0;    // boards with a PASS or FAIL record
    int firstPass = 0; // boards whose first PASS or FAIL record passed
    int retests = 0;   // records of a WAN and SN pair seen before in the group
    // Durations in ms of PASS and FAIL records, and of their steps where the
    // transcript's marker times tell them.
    QList<qint64> runMs;
    QList<qint64> bootloaderTransferMs;
    QList<qint64> firmwareTransferMs;
    QList<qint64> flashWriteMs;
};

struct YieldStats {
    QStringList keyNames;             // the group key's columns, such as {"station", "day"}
    QMap<QStringList, YieldGroup> groups;
    QMap<QString, int> failures;      // failure message -> how often it was recorded
};

enum class YieldGrouping { All, Day, Hour, Station, StationDay, StationHour };

// "" (all), day, hour, station, station,day or station,hour.
std::optional<YieldGrouping> parseGrouping(const QString &by);

// First-pass yield is firstPass / judged: records that were abandoned or
// interrupted judge nothing. Days and hours are UTC.
YieldStats yieldStats(const QList<JournalRecord> &records, YieldGrouping grouping);

// The p-th percentile (nearest rank) of `values`; -1 when there are none.
qint64 percentile(QList<qint64> values, int p);

// The `count` most frequent failure messages, most frequent first.
QList<QPair<QString, int>> mostFrequent(const QMap<QString, int> &failures, int count);

#pragma once

#include "JournalRecord.h"

#include <QList>
#include <QMap>

// Counts for `kv-journal stats`, over records in start order.
struct YieldGroup {
    int boards = 0;    // distinct serial numbers
    int judged = 0;    // boards with a PASS or FAIL record
    int firstPass = 0; // boards whose first PASS or FAIL record passed
};

struct YieldStats {
    QMap<QString, YieldGroup> groups;  // by day (YYYY-MM-DD, UTC), station, or "all"
    QMap<QString, int> failures;       // failure message -> how often it was recorded
};

enum class YieldGrouping { All, Day, Station };

// First-pass yield is firstPass / judged: records that were abandoned or
// interrupted judge nothing.
YieldStats yieldStats(const QList<JournalRecord> &records, YieldGrouping grouping);

#pragma once

#include "IdentityVerdict.h"

#include <QSqlDatabase>

namespace JournalSource {
inline const QString line = QStringLiteral("line journal");
inline const QString local = QStringLiteral("local journal");
} // namespace JournalSource

// Looks the pair up in either journal (same tables and indexes in both; two
// index look-ups, one on wan and one on sn). `source` names the journal in the
// verdict. A failed query gives a refusal with `error` set.
IdentityVerdict checkIdentity(const QSqlDatabase &db, const QString &source, const QString &wan, const QString &sn);

// A PASS record as a conflict names it.
struct PassedRecord {
    QString wan;
    QString sn;
    QString station;
    qint64 endedMs = 0;
};

// Two PASS records that share a WAN or an SN, one line for the screen:
// "WAN A4:... passed with two SNs: X (bench-1 at ...) and Y (bench-2 at ...)",
// or the same for an SN with two WANs.
QString conflictDescription(const PassedRecord &earlier, const PassedRecord &later);

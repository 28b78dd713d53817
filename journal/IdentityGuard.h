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

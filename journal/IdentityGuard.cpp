/*
 * Decides whether a WAN and SN pair may be used by searching a journal for PASS records that
 * already tie either value to a different partner, and words the results for the screen.
 * checkIdentity fills an IdentityVerdict from a single query. message and warning turn that
 * verdict into text. conflictDescription words two clashing PASS records.
 */
#include "IdentityGuard.h"

#include "JournalRecord.h"
#include "RecordStore.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QString IdentityVerdict::message() const
{
    // An error outranks a conflict: a failed look-up reports its error even though allowed is also
    // false.
    if (!error.isEmpty())
        return QStringLiteral("Identity look-up failed (%1): %2").arg(source, error);
    if (allowed)
        return {};
    // The pass time is stored as milliseconds since the epoch and shown as ISO text in UTC with
    // milliseconds.
    return QStringLiteral("Already used: WAN %1 with SN %2 passed at station %3 on %4 (%5)")
        .arg(conflictWan, conflictSn, conflictStation,
             QDateTime::fromMSecsSinceEpoch(conflictPassedMs, Qt::UTC).toString(Qt::ISODateWithMs), source);
}

QString IdentityVerdict::warning() const
{
    // Only an allowed verdict that skipped the line journal gets a warning; refusals speak through
    // message().
    return allowed && lineUnreachable ? QStringLiteral("checked on this station only (line journal unreachable)")
                                      : QString();
}

IdentityVerdict checkIdentity(const QSqlDatabase &db, const QString &source, const QString &wan, const QString &sn)
{
    IdentityVerdict verdict;
    verdict.source = source;
    // The WAN is put into canonical form before binding, so it matches records written through
    // canonicalWan however it was typed; the SN is bound as given.
    const QString key = canonicalWan(wan);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // One half finds this WAN with another SN, the other finds this SN with another WAN. ORDER BY
    // 4 sorts on ended_ms, so LIMIT 1 keeps the earliest conflict. A record holding this same WAN
    // and SN matches neither half, so a board with its own pair is allowed again.
    bool ran = query.prepare(QStringLiteral(
        "SELECT wan, sn, station, ended_ms FROM records WHERE wan = ? AND sn <> ? AND outcome = 'pass' "
        "UNION ALL "
        "SELECT wan, sn, station, ended_ms FROM records WHERE sn = ? AND wan <> ? AND outcome = 'pass' "
        "ORDER BY 4 LIMIT 1"));
    if (ran) {
        // The bind order follows the four placeholders: wan, sn, then sn, wan.
        for (const QString &value : {key, sn, sn, key})
            query.addBindValue(value);
        ran = query.exec();
    }
    // A failed prepare or exec refuses the pair with error set and no conflict fields.
    if (!ran) {
        verdict.allowed = false;
        verdict.error = sqlFailure(QStringLiteral("identity look-up"), query.lastError());
        return verdict;
    }
    // With no row, allowed keeps its default of true.
    if (query.next()) {
        verdict.allowed = false;
        verdict.conflictWan = query.value(0).toString();
        verdict.conflictSn = query.value(1).toString();
        verdict.conflictStation = query.value(2).toString();
        verdict.conflictPassedMs = query.value(3).toLongLong();
    }
    return verdict;
}

QString conflictDescription(const PassedRecord &earlier, const PassedRecord &later)
{
    const auto where = [](const PassedRecord &record) {
        return QStringLiteral("%1 at %2").arg(
            record.station, QDateTime::fromMSecsSinceEpoch(record.endedMs, Qt::UTC).toString(Qt::ISODate));
    };
    // If the two WANs are equal, the message names the WAN with two SNs; any other pair is worded
    // as one SN with two WANs, named from later.
    if (earlier.wan == later.wan) {
        return QStringLiteral("WAN %1 passed with two SNs: %2 (%3) and %4 (%5)")
            .arg(later.wan, earlier.sn, where(earlier), later.sn, where(later));
    }
    return QStringLiteral("SN %1 passed with two WANs: %2 (%3) and %4 (%5)")
        .arg(later.sn, earlier.wan, where(earlier), later.wan, where(later));
}

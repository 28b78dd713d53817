#include "RecordStore.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString summaryColumns = QStringLiteral(
    "id, station, port, started_ms, ended_ms, wan, sn, device_code, outcome, program_version, "
    "length(transcript)");

JournalRecord summaryOf(const QSqlQuery &query)
{
    JournalRecord record;
    record.id = query.value(0).toString();
    record.station = query.value(1).toString();
    record.port = query.value(2).toString();
    record.startedMs = query.value(3).toLongLong();
    record.endedMs = query.value(4).toLongLong();
    record.wan = query.value(5).toString();
    record.sn = query.value(6).toString();
    record.deviceCode = query.value(7).toString();
    record.outcome = query.value(8).toString();
    record.programVersion = query.value(9).toString();
    record.transcriptSize = query.value(10).toLongLong();
    return record;
}

std::optional<QList<JournalRecord>> summaries(const QSqlDatabase &db, const QString &where,
                                              const QVariantList &values, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!runSql(query, QStringLiteral("SELECT %1 FROM records WHERE %2 ORDER BY started_ms, id").arg(summaryColumns, where),
             values, QStringLiteral("reading records"), error))
        return std::nullopt;
    QList<JournalRecord> records;
    while (query.next())
        records.append(summaryOf(query));
    return records;
}

} // namespace

QString sqlFailure(const QString &doing, const QSqlError &error)
{
    return QStringLiteral("%1: %2").arg(doing, error.text());
}

bool runSql(QSqlQuery &query, const QString &sql, const QVariantList &values, const QString &doing, QString *error)
{
    bool ran = query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    ran = ran && query.exec();
    if (!ran)
        *error = sqlFailure(doing, query.lastError());
    return ran;
}

std::optional<JournalRecord> readRecord(const QSqlDatabase &db, const QString &id, QString *error)
{
    error->clear();
    QSqlQuery query(db);
    if (!runSql(query, QStringLiteral("SELECT %1, transcript FROM records WHERE id = ?").arg(summaryColumns), {id},
             QStringLiteral("reading record %1").arg(id), error)
        || !query.next())
        return std::nullopt;
    JournalRecord record = summaryOf(query);
    record.transcript = query.value(11).toByteArray();

    if (!runSql(query, QStringLiteral("SELECT message FROM failures WHERE record_id = ? ORDER BY seq"), {id},
             QStringLiteral("reading failures of %1").arg(id), error))
        return std::nullopt;
    while (query.next())
        record.failures.append(query.value(0).toString());

    if (db.tables().contains(QStringLiteral("transcript_chunks"))) {
        if (!runSql(query, QStringLiteral("SELECT bytes FROM transcript_chunks WHERE record_id = ? ORDER BY chunk"), {id},
                 QStringLiteral("reading the transcript of %1").arg(id), error))
            return std::nullopt;
        while (query.next())
            record.transcript += query.value(0).toByteArray();
    }
    record.transcriptSize = record.transcript.size();
    return record;
}

std::optional<QList<JournalRecord>> findRecords(const QSqlDatabase &db, const QString &wanOrSn, QString *error)
{
    return summaries(db, QStringLiteral("wan = ? OR sn = ?"), {canonicalWan(wanOrSn), wanOrSn}, error);
}

std::optional<QList<JournalRecord>> recordsSince(const QSqlDatabase &db, qint64 sinceMs, QString *error)
{
    std::optional<QList<JournalRecord>> records = summaries(db, QStringLiteral("started_ms >= ?"), {sinceMs}, error);
    if (!records)
        return std::nullopt;
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < records->size(); ++i)
        indexOf.insert(records->at(i).id, i);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!runSql(query,
             QStringLiteral("SELECT f.record_id, f.message FROM failures f JOIN records r ON r.id = f.record_id "
                            "WHERE r.started_ms >= ? ORDER BY f.record_id, f.seq"),
             {sinceMs}, QStringLiteral("reading failures"), error))
        return std::nullopt;
    while (query.next()) {
        const auto found = indexOf.constFind(query.value(0).toString());
        if (found != indexOf.cend())
            (*records)[*found].failures.append(query.value(1).toString());
    }
    return records;
}

bool insertLineRecord(QSqlDatabase &db, const JournalRecord &record, QString *error)
{
    const QString doing = QStringLiteral("forwarding record %1").arg(record.id);
    if (!db.transaction()) {
        *error = sqlFailure(doing, db.lastError());
        return false;
    }
    QSqlQuery query(db);
    bool stored = runSql(query,
                      QStringLiteral("INSERT INTO records (id, station, port, started_ms, ended_ms, wan, sn, device_code, "
                                     "outcome, program_version, transcript) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                     "ON CONFLICT (id) DO NOTHING"),
                      {record.id, record.station, record.port, record.startedMs, record.endedMs, record.wan, record.sn,
                       record.deviceCode, record.outcome, record.programVersion, record.transcript},
                      doing, error);
    for (qsizetype seq = 0; stored && seq < record.failures.size(); ++seq) {
        stored = runSql(query,
                     QStringLiteral("INSERT INTO failures (record_id, seq, message) VALUES (?, ?, ?) "
                                    "ON CONFLICT (record_id, seq) DO NOTHING"),
                     {record.id, qint64(seq + 1), record.failures.at(seq)}, doing, error);
    }
    if (stored && db.commit())
        return true;
    if (stored)
        *error = sqlFailure(doing, db.lastError());
    db.rollback();
    return false;
}

#include "RecordStore.h"

#include <QHash>
#include <QSqlRecord>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QStringList stepColumns = {QStringLiteral("bootloader_transfer_ms"), QStringLiteral("firmware_transfer_ms"),
                                  QStringLiteral("flash_write_ms")};

// The columns summaryOf() reads. Files and databases written before step
// times were kept lack those columns: NULL stands in for them.
QString summaryColumns(const QSqlDatabase &db)
{
    const bool steps = db.record(QStringLiteral("records")).contains(stepColumns.constFirst());
    QString columns = QStringLiteral("id, station, port, started_ms, ended_ms, wan, sn, device_code, outcome, "
                                     "program_version, length(transcript)");
    for (const QString &column : stepColumns)
        columns += steps ? QStringLiteral(", ") + column : QStringLiteral(", NULL");
    return columns;
}

qint64 knownOrMinusOne(const QVariant &value)
{
    return value.isNull() ? -1 : value.toLongLong();
}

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
    record.bootloaderTransferMs = knownOrMinusOne(query.value(11));
    record.firmwareTransferMs = knownOrMinusOne(query.value(12));
    record.flashWriteMs = knownOrMinusOne(query.value(13));
    return record;
}

bool hasTable(const QSqlDatabase &db, const QString &table)
{
    return db.tables().contains(table);
}

// Intents, chunk times and the line's refusal of a whole record, where the
// journal keeps them.
bool readDetails(const QSqlDatabase &db, JournalRecord &record, QString *error)
{
    QSqlQuery query(db);
    const QString id = record.id;
    if (hasTable(db, QStringLiteral("intents"))) {
        if (!runSql(query,
                 QStringLiteral("SELECT at_ms, station, wan, sn, device_code FROM intents WHERE record_id = ? ORDER BY seq"),
                 {id}, QStringLiteral("reading intents of %1").arg(id), error))
            return false;
        while (query.next()) {
            record.intents.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                                   query.value(3).toString(), query.value(4).toString()});
        }
    }
    if (hasTable(db, QStringLiteral("rejected"))) {
        if (!runSql(query, QStringLiteral("SELECT reason FROM rejected WHERE record_id = ?"), {id},
                 QStringLiteral("reading the refusal of %1").arg(id), error))
            return false;
        if (query.next())
            record.rejectedReason = query.value(0).toString();
    }
    if (db.record(QStringLiteral("records")).contains(QStringLiteral("transcript_times"))) {
        if (!runSql(query, QStringLiteral("SELECT transcript_times FROM records WHERE id = ?"), {id},
                 QStringLiteral("reading chunk times of %1").arg(id), error))
            return false;
        if (query.next())
            record.transcriptTimes = query.value(0).toString();
    }
    return true;
}

std::optional<QList<JournalRecord>> summaries(const QSqlDatabase &db, const QString &where,
                                              const QVariantList &values, QString *error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!runSql(query,
             QStringLiteral("SELECT %1 FROM records WHERE %2 ORDER BY started_ms, id").arg(summaryColumns(db), where),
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
    if (!runSql(query, QStringLiteral("SELECT %1, transcript FROM records WHERE id = ?").arg(summaryColumns(db)), {id},
             QStringLiteral("reading record %1").arg(id), error)
        || !query.next())
        return std::nullopt;
    JournalRecord record = summaryOf(query);
    record.transcript = query.value(14).toByteArray();
    if (!readDetails(db, record, error))
        return std::nullopt;

    if (!runSql(query, QStringLiteral("SELECT message FROM failures WHERE record_id = ? ORDER BY seq"), {id},
             QStringLiteral("reading failures of %1").arg(id), error))
        return std::nullopt;
    while (query.next())
        record.failures.append(query.value(0).toString());

    if (hasTable(db, QStringLiteral("transcript_chunks"))) {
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

std::optional<QList<JournalRecord>> recordsBetween(const QSqlDatabase &db, qint64 sinceMs, qint64 untilMs,
                                                   QString *error)
{
    std::optional<QList<JournalRecord>> records =
        summaries(db, QStringLiteral("started_ms >= ? AND started_ms < ?"), {sinceMs, untilMs}, error);
    if (!records)
        return std::nullopt;
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < records->size(); ++i)
        indexOf.insert(records->at(i).id, i);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!runSql(query,
             QStringLiteral("SELECT f.record_id, f.message FROM failures f JOIN records r ON r.id = f.record_id "
                            "WHERE r.started_ms >= ? AND r.started_ms < ? ORDER BY f.record_id, f.seq"),
             {sinceMs, untilMs}, QStringLiteral("reading failures"), error))
        return std::nullopt;
    while (query.next()) {
        const auto found = indexOf.constFind(query.value(0).toString());
        if (found != indexOf.cend())
            (*records)[*found].failures.append(query.value(1).toString());
    }
    if (!hasTable(db, QStringLiteral("intents")))
        return records;
    if (!runSql(query,
             QStringLiteral("SELECT i.record_id, i.at_ms, i.station, i.wan, i.sn, i.device_code FROM intents i "
                            "JOIN records r ON r.id = i.record_id WHERE r.started_ms >= ? AND r.started_ms < ? "
                            "ORDER BY i.record_id, i.seq"),
             {sinceMs, untilMs}, QStringLiteral("reading intents"), error))
        return std::nullopt;
    while (query.next()) {
        const auto found = indexOf.constFind(query.value(0).toString());
        if (found != indexOf.cend()) {
            (*records)[*found].intents.append({query.value(1).toLongLong(), query.value(2).toString(),
                                               query.value(3).toString(), query.value(4).toString(),
                                               query.value(5).toString()});
        }
    }
    return records;
}

LineWrite lineFailureKind(const QSqlError &error)
{
    static const QStringList passingClasses = {QStringLiteral("08"), QStringLiteral("40"), QStringLiteral("53"),
                                               QStringLiteral("55"), QStringLiteral("57"), QStringLiteral("58"),
                                               QStringLiteral("XX")};
    const QString state = error.nativeErrorCode();
    if (state.size() != 5 || passingClasses.contains(state.left(2)))
        return LineWrite::Passing;
    return LineWrite::Permanent;
}

LineWrite insertLineRecord(QSqlDatabase &db, const JournalRecord &record, QString *error)
{
    const QString doing = QStringLiteral("forwarding record %1").arg(record.id);
    if (!db.transaction()) {
        *error = sqlFailure(doing, db.lastError());
        return LineWrite::Passing;
    }
    QSqlQuery query(db);
    const auto known = [](qint64 ms) { return ms < 0 ? QVariant() : QVariant(ms); };
    bool stored = runSql(query,
                      QStringLiteral("INSERT INTO records (id, station, port, started_ms, ended_ms, wan, sn, device_code, "
                                     "outcome, program_version, transcript, transcript_times, bootloader_transfer_ms, "
                                     "firmware_transfer_ms, flash_write_ms) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING"),
                      {record.id, record.station, record.port, record.startedMs, record.endedMs, record.wan, record.sn,
                       record.deviceCode, record.outcome, record.programVersion, record.transcript,
                       record.transcriptTimes, known(record.bootloaderTransferMs), known(record.firmwareTransferMs),
                       known(record.flashWriteMs)},
                      doing, error);
    // A record already on the line (sent before a lost acknowledgement)
    // keeps its intents: they went with it.
    const bool first = stored && query.numRowsAffected() == 1;
    for (qsizetype i = 0; first && stored && i < record.intents.size(); ++i) {
        const JournalIntent &intent = record.intents.at(i);
        stored = runSql(query,
                     QStringLiteral("INSERT INTO intents (record_id, seq, station, at_ms, wan, sn, device_code) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {record.id, qint64(i + 1), intent.station, intent.atMs, intent.wan, intent.sn, intent.deviceCode},
                     doing, error);
    }
    for (qsizetype seq = 0; stored && seq < record.failures.size(); ++seq) {
        stored = runSql(query,
                     QStringLiteral("INSERT INTO failures (record_id, seq, message) VALUES (?, ?, ?) "
                                    "ON CONFLICT (record_id, seq) DO NOTHING"),
                     {record.id, qint64(seq + 1), record.failures.at(seq)}, doing, error);
    }
    if (stored && db.commit())
        return LineWrite::Stored;
    const QSqlError failure = stored ? db.lastError() : query.lastError();
    if (stored)
        *error = sqlFailure(doing, failure);
    db.rollback();
    return lineFailureKind(failure);
}

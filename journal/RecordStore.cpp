/*
 * Reads journal records from SQL tables and stores completed ones in the line journal. Reads go
 * through summaries() or readRecord(): summaryColumns() builds a fixed list of columns, and
 * summaryOf() maps a row by position. readItems() then attaches failures, intents and transfers
 * from their own tables, and readDetails() adds the refusal and chunk times. A column or table
 * that a file may lack is checked for first and replaced by NULL, 0 or nothing. Every statement
 * goes through runSql(), which leaves its message in *error; insertLineRecord() wraps its inserts
 * in one transaction and classes a failure with lineFailureKind().
 */
#include "RecordStore.h"

#include <QHash>
#include <QSqlRecord>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// summaryColumns() checks for the first of these alone and, when it is there, selects all three;
// summaryOf() reads them at indexes 11 to 13.
const QStringList stepColumns = {QStringLiteral("bootloader_transfer_ms"), QStringLiteral("firmware_transfer_ms"),
                                  QStringLiteral("flash_write_ms")};

// The columns summaryOf() reads. Files and databases written before step
// times or slots were kept lack those columns: NULL and 0 stand in for them.
QString summaryColumns(const QSqlDatabase &db)
{
    // db.record() gives the table's columns, so the checks below test the file's schema rather
    // than any data.
    const QSqlRecord records = db.record(QStringLiteral("records"));
    const bool steps = records.contains(stepColumns.constFirst());
    QString columns = QStringLiteral("id, station, port, started_ms, ended_ms, wan, sn, device_code, outcome, "
                                     "program_version, length(transcript)");
    // Each missing step column becomes a NULL literal, so the count stays at 15 and summaryOf()'s
    // indexes still hold; knownOrMinusOne() then turns each NULL into -1.
    for (const QString &column : stepColumns)
        columns += steps ? QStringLiteral(", ") + column : QStringLiteral(", NULL");
    // A missing slot column is selected as the literal 0 at index 14.
    columns += records.contains(QStringLiteral("slot")) ? QStringLiteral(", slot") : QStringLiteral(", 0");
    return columns;
}

// How many columns summaryColumns() names.
constexpr int summaryColumnCount = 15;

// NULL, whether unknown or a column the table lacks, becomes -1; knownOrNull() does the reverse
// when writing.
qint64 knownOrMinusOne(const QVariant &value)
{
    return value.isNull() ? -1 : value.toLongLong();
}

// Reads by position, so the order must match summaryColumns(): 0 to 9 are the fixed columns, 10 is
// length(transcript), 11 to 13 are the step times and 14 is the slot.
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
    // Counts only the bytes in records.transcript; readRecord() recomputes it after joining
    // chunks.
    record.transcriptSize = query.value(10).toLongLong();
    record.bootloaderTransferMs = knownOrMinusOne(query.value(11));
    record.firmwareTransferMs = knownOrMinusOne(query.value(12));
    record.flashWriteMs = knownOrMinusOne(query.value(13));
    record.slot = query.value(14).toInt();
    return record;
}

// Asks the driver for the table list on every call; readItems() calls it once per item table.
bool hasTable(const QSqlDatabase &db, const QString &table)
{
    return db.tables().contains(table);
}

// The lists a record keeps in tables of their own, one row per item
// numbered by seq: the columns read (after record_id) and how a row joins
// its record.
struct ItemTable {
    QString table;
    // Bare column names; readItems() prefixes each with t., so a row holds them from index 1 in
    // this order.
    QStringList columns;
    void (*add)(JournalRecord &record, const QSqlQuery &row); // the columns from index 1
};

// Each add lambda reads its row by position, following its columns list; for transfers, index 3 is
// size, which may be NULL and then becomes -1.
const QList<ItemTable> itemTables = {
    {QStringLiteral("failures"), {QStringLiteral("message")},
     [](JournalRecord &record, const QSqlQuery &row) { record.failures.append(row.value(1).toString()); }},
    {QStringLiteral("intents"),
     {QStringLiteral("at_ms"), QStringLiteral("station"), QStringLiteral("wan"), QStringLiteral("sn"),
      QStringLiteral("device_code")},
     [](JournalRecord &record, const QSqlQuery &row) {
         record.intents.append({row.value(1).toLongLong(), row.value(2).toString(), row.value(3).toString(),
                                row.value(4).toString(), row.value(5).toString()});
     }},
    {QStringLiteral("transfers"),
     {QStringLiteral("at_ms"), QStringLiteral("file"), QStringLiteral("size"), QStringLiteral("elapsed_ms"),
      QStringLiteral("retransmits"), QStringLiteral("complete"), QStringLiteral("error")},
     [](JournalRecord &record, const QSqlQuery &row) {
         record.transfers.append({row.value(1).toLongLong(), row.value(2).toString(), knownOrMinusOne(row.value(3)),
                                  row.value(4).toLongLong(), row.value(5).toInt(), row.value(6).toBool(),
                                  row.value(7).toString()});
     }},
};

// Adds the failures, intents and transfers of the records `where` selects
// (on `records r`) to the record recordOf() gives for each id (none: the
// row is passed over), in order; a table the journal does not keep adds
// nothing.
template <typename RecordOf>
bool readItems(const QSqlDatabase &db, const QString &where, const QVariantList &values, RecordOf recordOf,
               QString *error)
{
    // One query serves every table, and runSql() prepares it anew each time.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    for (const ItemTable &items : itemTables) {
        // A missing table adds nothing and is not an error.
        if (!hasTable(db, items.table))
            continue;
        // For intents this builds "SELECT t.record_id, t.at_ms, t.station, ..." The join lets
        // `where` filter on the records' own columns, and ordering by record_id and seq appends
        // each record's items in their numbered order.
        if (!runSql(query,
                 QStringLiteral("SELECT t.record_id, t.%1 FROM %2 t JOIN records r ON r.id = t.record_id WHERE %3 "
                                "ORDER BY t.record_id, t.seq")
                     .arg(items.columns.join(QStringLiteral(", t.")), items.table, where),
                 values, QStringLiteral("reading %1").arg(items.table), error))
            return false;
        while (query.next()) {
            // A null from recordOf() skips the row without an error.
            if (JournalRecord *record = recordOf(query.value(0).toString()))
                items.add(*record, query);
        }
    }
    return true;
}

// Chunk times and the line's refusal of a whole record, where the journal
// keeps them.
bool readDetails(const QSqlDatabase &db, JournalRecord &record, QString *error)
{
    QSqlQuery query(db);
    const QString id = record.id;
    // When the table exists, only the first matching row's reason is kept; with no row,
    // rejectedReason keeps its default.
    if (hasTable(db, QStringLiteral("rejected"))) {
        if (!runSql(query, QStringLiteral("SELECT reason FROM rejected WHERE record_id = ?"), {id},
                 QStringLiteral("reading the refusal of %1").arg(id), error))
            return false;
        if (query.next())
            record.rejectedReason = query.value(0).toString();
    }
    // Chunk times are a column of records that a file may lack; in that case transcriptTimes keeps
    // its default.
    if (db.record(QStringLiteral("records")).contains(QStringLiteral("transcript_times"))) {
        if (!runSql(query, QStringLiteral("SELECT transcript_times FROM records WHERE id = ?"), {id},
                 QStringLiteral("reading chunk times of %1").arg(id), error))
            return false;
        if (query.next())
            record.transcriptTimes = query.value(0).toString();
    }
    // Every selected row belongs to this one record, so recordOf ignores the id and always returns
    // it.
    return readItems(db, QStringLiteral("r.id = ?"), {id}, [&record](const QString &) { return &record; }, error);
}

// Inserts one row of `sql` per item of a record, each bound as the record's
// id, its number (from 1, in order) and its own values.
bool insertNumbered(QSqlQuery &query, const QString &sql, const QString &id, const QList<QVariantList> &rows,
                    const QString &doing, QString *error)
{
    // seq is i + 1, so three rows get 1, 2 and 3; insertLineRecord()'s ON CONFLICT on (record_id,
    // seq) relies on this numbering repeating on each send.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Binds the id, then seq, then the row's own values, in the column order of each INSERT.
        if (!runSql(query, sql, QVariantList{id, qint64(i + 1)} + rows.at(i), doing, error))
            return false;
    }
    return true;
}

// `where` is pasted into the SQL text and `values` bind its placeholders in order; ties in
// started_ms are broken by id, so the order is fixed.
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

QVariant knownOrNull(qint64 value)
{
    return value < 0 ? QVariant() : QVariant(value);
}

QString sqlFailure(const QString &doing, const QSqlError &error)
{
    return QStringLiteral("%1: %2").arg(doing, error.text());
}

// Values are bound even when prepare() fails, but exec() runs only after a successful prepare;
// either failure takes its message from lastError().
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
    // Cleared first, so a missing id ends with nullopt and an empty *error, which tells "not
    // found" apart from a failed query.
    error->clear();
    QSqlQuery query(db);
    if (!runSql(query, QStringLiteral("SELECT %1, transcript FROM records WHERE id = ?").arg(summaryColumns(db)), {id},
             QStringLiteral("reading record %1").arg(id), error)
        || !query.next())
        return std::nullopt;
    JournalRecord record = summaryOf(query);
    // The transcript is selected right after the 15 summary columns, at index 15.
    record.transcript = query.value(summaryColumnCount).toByteArray();
    if (!readDetails(db, record, error))
        return std::nullopt;

    // Chunk bytes follow the column's own bytes, in chunk order.
    if (hasTable(db, QStringLiteral("transcript_chunks"))) {
        if (!runSql(query, QStringLiteral("SELECT bytes FROM transcript_chunks WHERE record_id = ? ORDER BY chunk"), {id},
                 QStringLiteral("reading the transcript of %1").arg(id), error))
            return std::nullopt;
        while (query.next())
            record.transcript += query.value(0).toByteArray();
    }
    // Recomputed, because length(transcript) in the summary counted the column alone and not the
    // chunks.
    record.transcriptSize = record.transcript.size();
    return record;
}

std::optional<QList<JournalRecord>> findRecords(const QSqlDatabase &db, const QString &wanOrSn, QString *error)
{
    // The argument is tried as a WAN after canonicalWan() and as an SN as given; a record matching
    // either comes back once.
    return summaries(db, QStringLiteral("wan = ? OR sn = ?"), {canonicalWan(wanOrSn), wanOrSn}, error);
}

std::optional<QList<JournalRecord>> recordsBetween(const QSqlDatabase &db, qint64 sinceMs, qint64 untilMs,
                                                   QString *error)
{
    std::optional<QList<JournalRecord>> records =
        summaries(db, QStringLiteral("started_ms >= ? AND started_ms < ?"), {sinceMs, untilMs}, error);
    if (!records)
        return std::nullopt;
    // Positions by id let readItems() hand each item row to its record; the list is not changed
    // after this, so the pointers stay valid.
    QHash<QString, qsizetype> indexOf;
    for (qsizetype i = 0; i < records->size(); ++i)
        indexOf.insert(records->at(i).id, i);
    const auto recordOf = [&](const QString &id) {
        const auto found = indexOf.constFind(id);
        return found == indexOf.cend() ? nullptr : &(*records)[*found];
    };
    // The same half-open range filters the item rows through their join with records; a row whose
    // id is not in indexOf is skipped.
    if (!readItems(db, QStringLiteral("r.started_ms >= ? AND r.started_ms < ?"), {sinceMs, untilMs}, recordOf, error))
        return std::nullopt;
    return records;
}

LineWrite lineFailureKind(const QSqlError &error)
{
    // Classes whose failures pass: connection, rollback, resources, object state (locks),
    // operator, system and internal errors.
    static const QStringList passingClasses = {QStringLiteral("08"), QStringLiteral("40"), QStringLiteral("53"),
                                               QStringLiteral("55"), QStringLiteral("57"), QStringLiteral("58"),
                                               QStringLiteral("XX")};
    const QString state = error.nativeErrorCode();
    // For example, 23505 has class 23 and is Permanent, and 08006 has class 08 and is Passing; an
    // empty code fails the size test and counts as Passing.
    if (state.size() != 5 || passingClasses.contains(state.left(2)))
        return LineWrite::Passing;
    return LineWrite::Permanent;
}

LineWrite insertLineRecord(QSqlDatabase &db, const JournalRecord &record, QString *error)
{
    const QString doing = QStringLiteral("forwarding record %1").arg(record.id);
    // A transaction that cannot begin counts as passing, without classing its error.
    if (!db.transaction()) {
        *error = sqlFailure(doing, db.lastError());
        return LineWrite::Passing;
    }
    QSqlQuery query(db);
    bool stored = runSql(query,
                      QStringLiteral("INSERT INTO records (id, station, port, slot, started_ms, ended_ms, wan, sn, "
                                     "device_code, outcome, program_version, transcript, transcript_times, "
                                     "bootloader_transfer_ms, firmware_transfer_ms, flash_write_ms) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING"),
                      {record.id, record.station, record.port, record.slot, record.startedMs, record.endedMs,
                       record.wan, record.sn, record.deviceCode, record.outcome, record.programVersion,
                       record.transcript, record.transcriptTimes, knownOrNull(record.bootloaderTransferMs),
                       knownOrNull(record.firmwareTransferMs), knownOrNull(record.flashWriteMs)},
                      doing, error);
    // A record already on the line (sent before a lost acknowledgement)
    // keeps its intents and transfers: they went with it.
    const bool first = stored && query.numRowsAffected() == 1;
    // Item values follow each INSERT's columns after record_id and seq; for intents, station comes
    // before at_ms here.
    QList<QVariantList> intents;
    for (const JournalIntent &intent : record.intents)
        intents.append({intent.station, intent.atMs, intent.wan, intent.sn, intent.deviceCode});
    QList<QVariantList> transfers;
    for (const JournalTransfer &transfer : record.transfers) {
        transfers.append({transfer.atMs, transfer.file, knownOrNull(transfer.size), transfer.elapsedMs,
                          transfer.retransmits, transfer.complete, transfer.error});
    }
    QList<QVariantList> failures;
    for (const QString &failure : record.failures)
        failures.append({failure});
    // Intents and transfers go in only with the record's first row, so sending it again neither
    // duplicates them nor fails on them.
    if (first) {
        stored = insertNumbered(query,
                                QStringLiteral("INSERT INTO intents (record_id, seq, station, at_ms, wan, sn, "
                                               "device_code) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                record.id, intents, doing, error)
            && insertNumbered(query,
                              QStringLiteral("INSERT INTO transfers (record_id, seq, at_ms, file, size, elapsed_ms, "
                                             "retransmits, complete, error) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                              record.id, transfers, doing, error);
    }
    // Failures are sent every time, with ON CONFLICT on (record_id, seq): a record sent before
    // with two failures and now with three gets only seq 3 added. A failed earlier step leaves
    // stored false and skips this.
    stored = stored
        && insertNumbered(query,
                          QStringLiteral("INSERT INTO failures (record_id, seq, message) VALUES (?, ?, ?) "
                                         "ON CONFLICT (record_id, seq) DO NOTHING"),
                          record.id, failures, doing, error);
    if (stored && db.commit())
        return LineWrite::Stored;
    // When an insert failed, runSql() has already set *error and the failed query holds the error
    // to class; when only the commit failed, the database holds it and *error is set here.
    const QSqlError failure = stored ? db.lastError() : query.lastError();
    if (stored)
        *error = sqlFailure(doing, failure);
    // Undoes any rows inserted before the failure, so the line gets the record whole or not at
    // all.
    db.rollback();
    return lineFailureKind(failure);
}

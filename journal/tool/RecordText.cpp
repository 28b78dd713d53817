/*
 * Renders JournalRecords in kv-journal's output forms: a tab-separated summary line, the full
 * `show` text followed by the raw transcript, and CSV and JSON exports. exportFields is the single
 * ordered list of column names and texts, so the CSV header and rows, the `show` key lines and the
 * JSON keys stay aligned. Each form then adds what a flat string cannot carry, such as failure
 * lines, intents, transfers and step times. Times go through isoTime and CSV cells through
 * safeCell.
 */
#include "RecordText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A record's slot: empty on a station of one board.
QString slotText(int slot)
{
    // Slot 2 prints "2"; slot 0 prints nothing.
    return slot == 0 ? QString() : QString::number(slot);
}

// One transfer as `show` prints it.
QString transferText(const JournalTransfer &transfer)
{
    // The first arg fills %1-%3 at once, then elapsed ms and retransmits fill %4 and %5. A
    // negative size prints "no file".
    QString text = QStringLiteral("transfer: %1 %2, %3, %4 ms, retransmits %5")
                       .arg(isoTime(transfer.atMs), transfer.file,
                            transfer.size < 0 ? QStringLiteral("no file")
                                              : QStringLiteral("%1 bytes").arg(transfer.size))
                       .arg(transfer.elapsedMs)
                       .arg(transfer.retransmits);
    if (!transfer.complete)
        text += QStringLiteral(", not complete: %1").arg(transfer.error);
    return text + u'\n';
}

// The columns of an export, in order, with each record's text for them.
QList<QPair<QString, QString>> exportFields(const JournalRecord &record)
{
    // This order is the CSV column order and the order of the `show` lines.
    return {{QStringLiteral("id"), record.id},
            {QStringLiteral("station"), record.station},
            {QStringLiteral("port"), record.port},
            {QStringLiteral("started"), isoTime(record.startedMs)},
            {QStringLiteral("ended"), isoTime(record.endedMs)},
            {QStringLiteral("wan"), record.wan},
            {QStringLiteral("sn"), record.sn},
            {QStringLiteral("device_code"), record.deviceCode},
            {QStringLiteral("outcome"), record.outcome},
            {QStringLiteral("program_version"), record.programVersion},
            {QStringLiteral("failures"), record.failures.join(u'\n')},
            {QStringLiteral("transcript_bytes"), QString::number(record.transcriptSize)},
            {QStringLiteral("slot"), slotText(record.slot)}};
}

QByteArray csvRow(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields)
        quoted.append(u'"' + safeCell(field).replace(u'"', QStringLiteral("\"\"")) + u'"');
    return quoted.join(u',').toUtf8() + "\r\n";
}

QString durationText(qint64 ms)
{
    // One decimal place: 1234 ms is "1.2 s".
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// A figure that is -1 when unknown: null then.
QJsonValue known(qint64 value)
{
    // Any negative value, not only -1, becomes null.
    return value < 0 ? QJsonValue() : QJsonValue(value);
}

} // namespace

QString safeCell(const QString &cell)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // Example: "=SUM(A1)" becomes "'=SUM(A1)" and "-5" becomes "'-5"; an empty cell has no first
    // character and stays empty.
    return !cell.isEmpty() && formulaStarts.contains(cell.front()) ? u'\'' + cell : cell;
}

QString isoTime(qint64 ms)
{
    // 0 means no time, such as an open record's end, and prints as an empty field.
    if (ms == 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QByteArray summaryLine(const JournalRecord &record)
{
    return QStringList{record.id, isoTime(record.startedMs), record.station, record.wan, record.sn, record.outcome,
                       slotText(record.slot)}
               .join(u'\t')
               .toUtf8()
        + '\n';
}

QByteArray fullRecord(const JournalRecord &record)
{
    QString text;
    for (const auto &[key, value] : exportFields(record)) {
        // These two get their own lines below: failures one per line, and the transcript size
        // measured from the bytes that are actually appended.
        if (key == QStringLiteral("failures") || key == QStringLiteral("transcript_bytes"))
            continue;
        text += QStringLiteral("%1: %2\n").arg(key, value);
    }
    for (const QString &failure : record.failures)
        text += QStringLiteral("failure: %1\n").arg(failure);
    for (const JournalIntent &intent : record.intents) {
        text += QStringLiteral("intent: %1 %2 wan %3 sn %4 device_code %5\n")
                    .arg(isoTime(intent.atMs), intent.station, intent.wan, intent.sn, intent.deviceCode);
    }
    for (const JournalTransfer &transfer : record.transfers)
        text += transferText(transfer);
    const QList<QPair<QString, qint64>> steps = {{QStringLiteral("boot-loader transfer"), record.bootloaderTransferMs},
                                                 {QStringLiteral("firmware transfer"), record.firmwareTransferMs},
                                                 {QStringLiteral("flash write"), record.flashWriteMs}};
    for (const auto &[step, ms] : steps) {
        // Unknown steps (-1) are left out, so a record without chunk times shows no step lines.
        if (ms >= 0)
            text += QStringLiteral("step: %1 %2\n").arg(step, durationText(ms));
    }
    if (!record.rejectedReason.isEmpty())
        text += QStringLiteral("rejected by the line journal: %1\n").arg(record.rejectedReason);
    text += QStringLiteral("transcript: %1 bytes\n\n").arg(record.transcript.size());
    // The transcript is appended as raw bytes after the blank line and is never converted through
    // QString.
    return text.toUtf8() + record.transcript;
}

QByteArray csvRecords(const QList<JournalRecord> &records)
{
    QStringList header;
    // An empty record is passed only to read the column names.
    for (const auto &field : exportFields({}))
        header.append(field.first);
    QByteArray csv = csvRow(header);
    for (const JournalRecord &record : records) {
        QStringList row;
        for (const auto &field : exportFields(record))
            row.append(field.second);
        csv += csvRow(row);
    }
    return csv;
}

QByteArray jsonRecords(const QList<JournalRecord> &records)
{
    QJsonArray array;
    for (const JournalRecord &record : records) {
        QJsonObject object;
        for (const auto &[key, value] : exportFields(record))
            object.insert(key, value);
        // Inserting failures, transcript_bytes and slot again replaces the strings that
        // exportFields put under those keys with an array, a number, and a number or null.
        object.insert(QStringLiteral("failures"), QJsonArray::fromStringList(record.failures));
        object.insert(QStringLiteral("transcript_bytes"), record.transcriptSize);
        object.insert(QStringLiteral("slot"), record.slot == 0 ? QJsonValue() : QJsonValue(record.slot));
        object.insert(QStringLiteral("bootloader_transfer_ms"), known(record.bootloaderTransferMs));
        object.insert(QStringLiteral("firmware_transfer_ms"), known(record.firmwareTransferMs));
        object.insert(QStringLiteral("flash_write_ms"), known(record.flashWriteMs));
        QJsonArray intents;
        for (const JournalIntent &intent : record.intents) {
            // Intents and transfers become nested arrays, which the CSV has no columns for.
            intents.append(QJsonObject{{QStringLiteral("at"), isoTime(intent.atMs)},
                                       {QStringLiteral("station"), intent.station},
                                       {QStringLiteral("wan"), intent.wan},
                                       {QStringLiteral("sn"), intent.sn},
                                       {QStringLiteral("device_code"), intent.deviceCode}});
        }
        object.insert(QStringLiteral("intents"), intents);
        QJsonArray transfers;
        for (const JournalTransfer &transfer : record.transfers) {
            transfers.append(QJsonObject{{QStringLiteral("at"), isoTime(transfer.atMs)},
                                         {QStringLiteral("file"), transfer.file},
                                         {QStringLiteral("size"), known(transfer.size)},
                                         {QStringLiteral("elapsed_ms"), transfer.elapsedMs},
                                         {QStringLiteral("retransmits"), transfer.retransmits},
                                         {QStringLiteral("complete"), transfer.complete},
                                         {QStringLiteral("error"), transfer.error}});
        }
        object.insert(QStringLiteral("transfers"), transfers);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

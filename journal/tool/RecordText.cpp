#include "RecordText.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The columns of an export, in order, with each record's text for them.
QList<QPair<QString, QString>> exportFields(const JournalRecord &record)
{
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
            {QStringLiteral("transcript_bytes"), QString::number(record.transcriptSize)}};
}

QByteArray csvRow(const QStringList &fields)
{
    QStringList quoted;
    for (QString field : fields)
        quoted.append(u'"' + field.replace(u'"', QStringLiteral("\"\"")) + u'"');
    return quoted.join(u',').toUtf8() + "\r\n";
}

} // namespace

QString isoTime(qint64 ms)
{
    if (ms == 0)
        return {};
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QByteArray summaryLine(const JournalRecord &record)
{
    return QStringList{record.id, isoTime(record.startedMs), record.station, record.wan, record.sn, record.outcome}
               .join(u'\t')
               .toUtf8()
        + '\n';
}

QByteArray fullRecord(const JournalRecord &record)
{
    QString text;
    for (const auto &[key, value] : exportFields(record)) {
        if (key == QStringLiteral("failures") || key == QStringLiteral("transcript_bytes"))
            continue;
        text += QStringLiteral("%1: %2\n").arg(key, value);
    }
    for (const QString &failure : record.failures)
        text += QStringLiteral("failure: %1\n").arg(failure);
    text += QStringLiteral("transcript: %1 bytes\n\n").arg(record.transcript.size());
    return text.toUtf8() + record.transcript;
}

QByteArray csvRecords(const QList<JournalRecord> &records)
{
    QStringList header;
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
        object.insert(QStringLiteral("failures"), QJsonArray::fromStringList(record.failures));
        object.insert(QStringLiteral("transcript_bytes"), record.transcriptSize);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

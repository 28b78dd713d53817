#include "Journal.h"

#include "JournalRecord.h"
#include "LineForwarder.h"
#include "LocalWriter.h"

#include <QDateTime>
#include <QUuid>

namespace {

// Runs `work` on the thread of `target`, after everything queued before it.
template <typename Work>
void post(QObject *target, Work &&work)
{
    QMetaObject::invokeMethod(target, std::forward<Work>(work), Qt::QueuedConnection);
}

QString localPathOf(const JournalSettings &settings)
{
    return settings.localPath.isEmpty() ? defaultJournalPath() : settings.localPath;
}

} // namespace

Journal::Journal(const JournalSettings &settings, QObject *parent)
    : QObject(parent),
      settings(settings),
      writer(new LocalWriter(localPathOf(settings), settings.station, !settings.lineDatabase.isEmpty()))
{
    qRegisterMetaType<IdentityVerdict>();
    writerThread.setObjectName(QStringLiteral("kv-journal-local"));
    writer->moveToThread(&writerThread);
    connect(&writerThread, &QThread::finished, writer, &QObject::deleteLater);
    connect(writer, &LocalWriter::identityChecked, this, &Journal::identityChecked);
    connect(writer, &LocalWriter::localFailure, this, &Journal::localFailure);
    writerThread.start();

    if (settings.lineDatabase.isEmpty())
        return;
    forwarder = new LineForwarder(localPathOf(settings), settings.lineDatabase);
    lineThread.setObjectName(QStringLiteral("kv-journal-line"));
    forwarder->moveToThread(&lineThread);
    connect(&lineThread, &QThread::finished, forwarder, &QObject::deleteLater);
    connect(writer, &LocalWriter::opened, forwarder, &LineForwarder::start);
    connect(writer, &LocalWriter::recordsCompleted, forwarder, &LineForwarder::forwardWaiting);
    connect(writer, &LocalWriter::checkOnLine, forwarder, &LineForwarder::checkOnLine);
    connect(forwarder, &LineForwarder::identityChecked, this, &Journal::identityChecked);
    connect(forwarder, &LineForwarder::lineStatusChanged, this, &Journal::lineStatusChanged);
    lineThread.start();
}

Journal::~Journal()
{
    // The writer finishes first: records it completes last still reach the
    // forwarder's queue before the forwarder's own finish.
    post(writer, [w = writer] { w->finish(); });
    writerThread.wait();
    if (forwarder) {
        post(forwarder, [f = forwarder] { f->finish(); });
        lineThread.wait();
    }
}

void Journal::start()
{
    if (!forwarder)
        emit lineStatusChanged(false, false, 0, {});
    post(writer, [w = writer] { w->start(); });
}

QString Journal::newRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString Journal::openRecord(const QString &port, const QString &wan, const QString &sn, const QString &deviceCode,
                            const QString &id)
{
    JournalRecord record;
    record.id = id.isEmpty() ? newRecordId() : id;
    record.station = settings.station;
    record.port = port;
    record.startedMs = QDateTime::currentMSecsSinceEpoch();
    record.wan = canonicalWan(wan);
    record.sn = sn;
    record.deviceCode = deviceCode;
    record.programVersion = settings.programVersion;
    post(writer, [w = writer, record] { w->openRecord(record); });
    return record.id;
}

void Journal::appendTranscript(const QString &id, const QByteArray &bytes)
{
    post(writer, [w = writer, id, bytes] { w->appendTranscript(id, bytes); });
}

void Journal::addFailure(const QString &id, const QString &message)
{
    post(writer, [w = writer, id, message] { w->addFailure(id, message); });
}

void Journal::setIdentity(const QString &id, const QString &wan, const QString &sn, const QString &deviceCode)
{
    post(writer, [w = writer, id, wan, sn, deviceCode] { w->setIdentity(id, wan, sn, deviceCode); });
}

void Journal::closeRecord(const QString &id, const QString &outcome)
{
    if (outcome != Outcome::pass && outcome != Outcome::fail && outcome != Outcome::abandoned) {
        emit localFailure(QStringLiteral("journal: \"%1\" is not an outcome a record can be closed with").arg(outcome));
        return;
    }
    const qint64 endedMs = QDateTime::currentMSecsSinceEpoch();
    post(writer, [w = writer, id, endedMs, outcome] { w->closeRecord(id, endedMs, outcome); });
}

void Journal::lookupIdentity(quint64 requestId, const QString &wan, const QString &sn)
{
    post(writer, [w = writer, requestId, wan, sn] { w->lookupIdentity(requestId, wan, sn); });
}

// TODO(merge): replaced by the journal branch's durable intent record.
void Journal::recordIntent(quint64 requestId, const QString &, const QString &, const QString &, const QString &)
{
    QMetaObject::invokeMethod(this, [this, requestId] { emit intentRecorded(requestId, {}); }, Qt::QueuedConnection);
}

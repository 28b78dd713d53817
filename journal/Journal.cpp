/*
 * Fronts the record journal on the caller's thread: each call is packaged and posted to a
 * LocalWriter on its own thread. When a line database is configured, a LineForwarder on a second
 * thread takes the records the writer completes and checks identities on the line journal. A
 * look-up goes to the writer first, then to the forwarder if the writer allows the pair and the
 * line is not stalled. A 2 s timer per request gives a fallback answer, and per-request serials
 * make late timers and replies harmless. A ping every 5 s tracks whether the line answers.
 */
#include "Journal.h"

#include "IdentityGuard.h"
#include "JournalRecord.h"
#include "LineForwarder.h"
#include "LocalWriter.h"

#include <QDateTime>
#include <QUuid>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The longest a guard question waits for the journal's threads.
const auto answerBound = 2s;
const auto pingInterval = 5s;

// Runs `work` on the thread of `target`, after everything queued before it.
template <typename Work>
void post(QObject *target, Work &&work)
{
    // Queued even when the target shares this thread, so work runs after everything posted earlier
    // and the writer sees calls in the order they were made.
    QMetaObject::invokeMethod(target, std::forward<Work>(work), Qt::QueuedConnection);
}

// Text for a NOT NULL column: a null QString would bind as NULL and the
// whole batch would be refused.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QString localPathOf(const JournalSettings &settings)
{
    // An empty localPath falls back to defaultJournalPath(); the writer and the forwarder are
    // given the same path.
    return settings.localPath.isEmpty() ? defaultJournalPath() : settings.localPath;
}

} // namespace

Journal::Journal(const JournalSettings &settings, QObject *parent)
    : QObject(parent),
      settings(settings),
      writer(new LocalWriter(localPathOf(settings), settings.station))
{
    // Registration lets IdentityVerdict pass through the queued connections from the worker
    // threads.
    qRegisterMetaType<IdentityVerdict>();
    writerThread.setObjectName(QStringLiteral("kv-journal-local"));
    writer->moveToThread(&writerThread);
    connect(&writerThread, &QThread::finished, writer, &QObject::deleteLater);
    connect(writer, &LocalWriter::localVerdict, this, &Journal::localVerdict);
    connect(writer, &LocalWriter::intentRecorded, this, &Journal::intentAnswered);
    connect(writer, &LocalWriter::localFailure, this, &Journal::localFailure);
    writerThread.start();

    // Without a line database there is no forwarder, line thread or ping timer; forwarder stays
    // null, which later methods check.
    if (settings.lineDatabase.isEmpty())
        return;
    forwarder = new LineForwarder(localPathOf(settings), settings.lineDatabase);
    lineThread.setObjectName(QStringLiteral("kv-journal-line"));
    forwarder->moveToThread(&lineThread);
    connect(&lineThread, &QThread::finished, forwarder, &QObject::deleteLater);
    // The forwarder starts once the writer has opened the local journal, and it is told each time
    // the writer completes records.
    connect(writer, &LocalWriter::opened, forwarder, &LineForwarder::start);
    connect(writer, &LocalWriter::recordsCompleted, forwarder, &LineForwarder::forwardWaiting);
    connect(forwarder, &LineForwarder::identityChecked, this, &Journal::lineVerdict);
    connect(forwarder, &LineForwarder::lineStatusChanged, this, &Journal::forwardLineStatus);
    // Any message from the line counts as an answer and ends a stall before the attention lines
    // are passed on.
    connect(forwarder, &LineForwarder::lineAttention, this, [this](const QStringList &lines) {
        lineAnswered();
        emit lineAttention(lines);
    });
    // A pong clears the outstanding flag, so the next tick sends a new ping instead of declaring
    // the line silent.
    connect(forwarder, &LineForwarder::pinged, this, [this] {
        pingOutstanding = false;
        lineAnswered();
    });
    lineThread.start();
    pingTimer.setInterval(pingInterval);
    connect(&pingTimer, &QTimer::timeout, this, &Journal::pingLine);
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
    // With no line configured, listeners get an unconfigured status and an empty attention list at
    // once.
    if (!forwarder) {
        emit lineStatusChanged(false, false, 0, {});
        emit lineAttention({});
    } else {
        pingTimer.start();
    }
    post(writer, [w = writer] { w->start(); });
}

QString Journal::newRecordId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString Journal::openRecord(const QString &port, const QString &wan, const QString &sn, const QString &deviceCode,
                            const QString &id, int slot)
{
    JournalRecord record;
    // An empty id gets a fresh UUID, and the id is returned so later calls can name the record.
    record.id = id.isEmpty() ? newRecordId() : id;
    record.station = text(settings.station);
    // Timestamps are taken here, on the caller's thread, so time spent in the writer's queue does
    // not shift them.
    record.startedMs = QDateTime::currentMSecsSinceEpoch();
    record.port = text(port);
    record.slot = slot;
    record.wan = text(canonicalWan(wan));
    record.sn = text(sn);
    record.deviceCode = text(deviceCode);
    record.programVersion = text(settings.programVersion);
    post(writer, [w = writer, record] { w->openRecord(record); });
    return record.id;
}

void Journal::appendTranscript(const QString &id, const QByteArray &bytes)
{
    const qint64 atMs = QDateTime::currentMSecsSinceEpoch();
    post(writer, [w = writer, id, bytes, atMs] { w->appendTranscript(id, bytes, atMs); });
}

void Journal::addFailure(const QString &id, const QString &message)
{
    post(writer, [w = writer, id, message] { w->addFailure(id, message); });
}

void Journal::addTransfer(const QString &recordId, const JournalTransfer &transfer)
{
    JournalTransfer kept = transfer;
    kept.file = text(transfer.file);
    kept.error = text(transfer.error);
    post(writer, [w = writer, recordId, kept] { w->addTransfer(recordId, kept); });
}

void Journal::setIdentity(const QString &id, const QString &wan, const QString &sn, const QString &deviceCode)
{
    post(writer, [w = writer, id, wan = text(wan), sn = text(sn), deviceCode = text(deviceCode)] {
        w->setIdentity(id, wan, sn, deviceCode);
    });
}

void Journal::closeRecord(const QString &id, const QString &outcome, qint64 endedMs)
{
    // Only the three outcomes are accepted; any other is reported through localFailure and nothing
    // is posted. An endedMs of 0 means now.
    if (outcome != Outcome::pass && outcome != Outcome::fail && outcome != Outcome::abandoned) {
        emit localFailure(QStringLiteral("journal: \"%1\" is not an outcome a record can be closed with").arg(outcome));
        return;
    }
    if (endedMs == 0)
        endedMs = QDateTime::currentMSecsSinceEpoch();
    post(writer, [w = writer, id, endedMs, outcome] { w->closeRecord(id, endedMs, outcome); });
}

void Journal::recordIntent(quint64 requestId, const QString &recordId, const QString &wan, const QString &sn,
                           const QString &deviceCode)
{
    JournalRecord intent;
    intent.id = recordId;
    intent.startedMs = QDateTime::currentMSecsSinceEpoch();
    intent.wan = text(canonicalWan(wan));
    intent.sn = text(sn);
    intent.deviceCode = text(deviceCode);
    // Each request gets a new serial. If a requestId is reused, the newer serial replaces the
    // older one, and the older timer then finds no match and does nothing.
    const quint64 serial = ++serials;
    intents.insert(requestId, serial);
    QTimer::singleShot(answerBound, this, [this, requestId, serial] { intentDue(requestId, serial); });
    post(writer, [w = writer, requestId, intent] { w->recordIntent(requestId, intent); });
}

void Journal::intentAnswered(quint64 requestId, const QString &problem)
{
    // Serials start at 1, so take() returning 0 means the request was already answered or timed
    // out; late and duplicate answers are dropped.
    if (intents.take(requestId) != 0)
        emit intentRecorded(requestId, problem);
}

void Journal::intentDue(quint64 requestId, quint64 serial)
{
    if (intents.value(requestId) != serial)
        return;
    intents.remove(requestId);
    emit intentRecorded(requestId, QStringLiteral("the journal cannot write: no answer from the disk within 2 s"));
}

void Journal::lookupIdentity(quint64 requestId, const QString &wan, const QString &sn)
{
    const quint64 serial = ++serials;
    // local stays empty until the writer answers; lookupDue uses it to tell a silent disk from a
    // silent line.
    lookups.insert(requestId, {serial, wan, sn, std::nullopt});
    QTimer::singleShot(answerBound, this, [this, requestId, serial] { lookupDue(requestId, serial); });
    post(writer, [w = writer, requestId, wan, sn] { w->lookupIdentity(requestId, wan, sn); });
}

void Journal::acknowledgeConflicts()
{
    if (forwarder)
        post(forwarder, [f = forwarder] { f->acknowledgeShown(); });
}

void Journal::localVerdict(quint64 requestId, const IdentityVerdict &verdict)
{
    const auto pending = lookups.find(requestId);
    if (pending == lookups.end())
        return;
    // A local refusal, no forwarder, or a stalled line ends the look-up with the local verdict,
    // and lineUnreachable is set only on an allowed verdict while stalled. Otherwise the local
    // verdict is kept and sent to the line with the pair.
    if (!verdict.allowed || !forwarder || lineStalled) {
        IdentityVerdict answer = verdict;
        answer.lineUnreachable = verdict.allowed && lineStalled;
        answerLookup(requestId, answer);
        return;
    }
    pending->local = verdict;
    post(forwarder, [f = forwarder, requestId, wan = pending->wan, sn = pending->sn, verdict] {
        f->checkOnLine(requestId, wan, sn, verdict);
    });
}

void Journal::lineVerdict(quint64 requestId, const IdentityVerdict &verdict)
{
    // Any line verdict ends a stall, even one that arrives after its look-up was answered.
    lineAnswered();
    if (lookups.contains(requestId))
        answerLookup(requestId, verdict);
}

void Journal::lookupDue(quint64 requestId, quint64 serial)
{
    const auto pending = lookups.constFind(requestId);
    if (pending == lookups.cend() || pending->serial != serial)
        return;
    // At 2 s, a look-up with no local answer is refused. One with a local answer but no line
    // answer gets the local verdict marked lineUnreachable, and the line is marked silent. For
    // example, a local allow at 0.3 s with the line quiet becomes an allow with a warning at 2 s.
    if (!pending->local) {
        IdentityVerdict none;
        none.allowed = false;
        none.source = JournalSource::local;
        none.error = QStringLiteral("no answer from the local journal within 2 s");
        answerLookup(requestId, none);
        return;
    }
    IdentityVerdict offline = *pending->local;
    offline.lineUnreachable = true;
    answerLookup(requestId, offline);
    lineSilent();
}

// The one answer to a look-up; with Journal/RequireLine an allowed pair that
// the line did not check is refused.
void Journal::answerLookup(quint64 requestId, IdentityVerdict verdict)
{
    // Removed first, so a later line verdict or timer finds nothing and the caller is answered
    // only once.
    lookups.remove(requestId);
    if (verdict.allowed && (verdict.lineUnreachable || !forwarder) && settings.requireLine) {
        verdict.allowed = false;
        verdict.error = forwarder ? QStringLiteral("the line journal did not answer, and Journal/RequireLine refuses "
                                                   "a check made on this station only")
                                  : QStringLiteral("Journal/RequireLine is on but Journal/Database names no line journal");
    }
    emit identityChecked(requestId, verdict);
}

void Journal::pingLine()
{
    // A ping still unanswered at the next 5 s tick marks the line silent; no new ping goes out
    // until the old one returns.
    if (pingOutstanding) {
        lineSilent();
        return;
    }
    pingOutstanding = true;
    post(forwarder, [f = forwarder, id = ++pings] { f->ping(id); });
}

void Journal::lineSilent()
{
    // Only the change into a stall is emitted, carrying the last waiting count the forwarder
    // reported.
    if (lineStalled)
        return;
    lineStalled = true;
    emit lineStatusChanged(true, false, lineWaiting,
                           QStringLiteral("line journal: the server does not answer (no reply within 2 s)"));
}

void Journal::lineAnswered()
{
    if (!lineStalled)
        return;
    lineStalled = false;
    // On recovery, the last status the forwarder reported is emitted again.
    emit lineStatusChanged(true, lineReachable, lineWaiting, lineProblem);
}

void Journal::forwardLineStatus(bool configured, bool reachable, int waiting, const QString &problem)
{
    // Stored so lineAnswered can emit them. While stalled, the report goes out once, through
    // lineAnswered, which also ends the stall.
    lineReachable = reachable;
    lineWaiting = waiting;
    lineProblem = problem;
    if (lineStalled)
        lineAnswered();
    else
        emit lineStatusChanged(configured, reachable, waiting, problem);
}

/*
 * Turns the engine's run events into journal records. A run opens a record, and console chunks,
 * failures and the identity are written to it while it is open. An id reserved for a cleared
 * identity becomes the next opened record's id, so the intent and the run share one record. An
 * ended record waits in m_closing until no transfer still maps to it.
 */
#include "RunRecorder.h"

#include "Journal.h"

#include <QDateTime>

#include <utility>

RunRecorder::RunRecorder(Journal &journal, QString deviceCode, int slot, ShownNow shownNow)
    : m_journal(journal)
    , m_deviceCode(std::move(deviceCode))
    , m_slot(slot)
    , m_shownNow(std::move(shownNow))
{
}

QString RunRecorder::recordIdForIdentity(bool nextRun)
{
    // An open run's identity belongs to that run, unless the pair arms the next one.
    if (!nextRun && !m_record.isEmpty())
        return m_record;
    // If asked again before a run opens, the same reserved id comes back.
    if (m_reserved.isEmpty())
        m_reserved = Journal::newRecordId();
    return m_reserved;
}

void RunRecorder::runOpened()
{
    const Shown shown = m_shownNow();
    m_record = m_journal.openRecord(shown.port, shown.wan, shown.sn, m_deviceCode, m_reserved, m_slot);
    // The reservation is used once; a later identity reserves a fresh id.
    m_reserved.clear();
}

void RunRecorder::consoleReceived(std::string_view bytes)
{
    if (!m_record.isEmpty())
        m_journal.appendTranscript(m_record, QByteArray(bytes.data(), qsizetype(bytes.size())));
}

void RunRecorder::failureReported(const std::string &message)
{
    if (!m_record.isEmpty())
        m_journal.addFailure(m_record, QString::fromStdString(message));
}

void RunRecorder::identitySent(const std::string &wan, const std::string &sn, const std::string &deviceCode)
{
    if (!m_record.isEmpty())
        m_journal.setIdentity(m_record, QString::fromStdString(wan), QString::fromStdString(sn),
                              QString::fromStdString(deviceCode));
}

void RunRecorder::transferStarted(const SlotTransfer &transfer)
{
    if (!m_record.isEmpty())
        m_transfers.insert(transfer.id, m_record);
}

void RunRecorder::transferEnded(const SlotTransfer &transfer)
{
    const QString record = m_transfers.take(transfer.id);
    // A transfer that began with no record open, or was dropped by transfersOver, was never mapped
    // and is skipped.
    if (record.isEmpty())
        return;
    JournalTransfer entry;
    entry.atMs = QDateTime::currentMSecsSinceEpoch();
    entry.file = transfer.file;
    entry.size = transfer.size;
    entry.elapsedMs = transfer.elapsedMs;
    entry.retransmits = transfer.retransmits;
    entry.complete = transfer.complete;
    entry.error = transfer.error;
    m_journal.addTransfer(record, entry);
    closeWhenSettled(record);
}

void RunRecorder::transfersOver()
{
    m_transfers.clear();
    // With the map emptied, every waiting record finds no transfer and closes.
    for (const QString &record : m_closing.keys())
        closeWhenSettled(record);
}

void RunRecorder::closeWhenSettled(const QString &record)
{
    const auto closing = m_closing.find(record);
    if (closing == m_closing.end())
        return;
    for (const QString &going : std::as_const(m_transfers)) {
        if (going == record)
            return;
    }
    m_journal.closeRecord(record, closing->outcome, closing->endedMs);
    m_closing.erase(closing);
}

void RunRecorder::runEnded(Outcome outcome)
{
    if (m_record.isEmpty())
        return;
    static const char *const names[] = {"pass", "fail", "abandoned"}; // by Outcome
    m_closing.insert(m_record, {QLatin1String(names[int(outcome)]), QDateTime::currentMSecsSinceEpoch()});
    // The open id is emptied first, so later events write nothing. The record closes now unless
    // one of its transfers is still going.
    closeWhenSettled(std::exchange(m_record, QString()));
}

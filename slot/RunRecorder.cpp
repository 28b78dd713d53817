#include "RunRecorder.h"

#include "Journal.h"

RunRecorder::RunRecorder(Journal &journal, QString deviceCode, ShownNow shownNow)
    : m_journal(journal)
    , m_deviceCode(std::move(deviceCode))
    , m_shownNow(std::move(shownNow))
{
}

QString RunRecorder::recordIdForIdentity(bool nextRun)
{
    if (!nextRun && !m_record.isEmpty())
        return m_record;
    if (m_reserved.isEmpty())
        m_reserved = Journal::newRecordId();
    return m_reserved;
}

void RunRecorder::runOpened()
{
    const Shown shown = m_shownNow();
    m_record = m_journal.openRecord(shown.port, shown.wan, shown.sn, m_deviceCode, m_reserved);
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

void RunRecorder::runEnded(Outcome outcome)
{
    if (m_record.isEmpty())
        return;
    static const char *const names[] = {"pass", "fail", "abandoned"}; // by Outcome
    m_journal.closeRecord(m_record, QLatin1String(names[int(outcome)]));
    m_record.clear();
}

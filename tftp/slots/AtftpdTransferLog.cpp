/*
 * Turns atftpd log lines into transfer events. kLine splits off the number after the dot in
 * atftpd's brackets as the thread, and the message after it. A Serving message opens a record for
 * that thread in m_open, later messages of the same thread fill in its error, retransmits and
 * completion, and Server thread exiting closes it and hands back the finished record. Lines of a
 * thread with no open record, and messages not recognised, yield nothing.
 */
#include "AtftpdTransferLog.h"

#include <QRegularExpression>

namespace {
// "Dec 16 17:09:04 host atftpd[9466.139940068583104]: Serving uboot.bin to 10.10.10.123:50979"
const QRegularExpression kLine(QStringLiteral(R"(atftpd\[\d+\.(\d+)\]: (.*)$)"));
const QRegularExpression kServing(QStringLiteral(R"(^Serving (.*) to [^ ]+$)"));
const QRegularExpression kNotFound(QStringLiteral(R"(^File (.*) not found$)"));
const QRegularExpression kSentError(QStringLiteral(R"(^sent ERROR <code: \d+, msg: (.*)>)"));
const QRegularExpression kNotResponding(QStringLiteral(R"(^client \((.*)\) not responding$)"));
} // namespace

AtftpdTransferLog::AtftpdTransferLog(std::function<qint64(const QString &)> sizeOf) : m_sizeOf(std::move(sizeOf))
{
}

std::optional<AtftpdTransferLog::Event> AtftpdTransferLog::feed(const QByteArray &line, qint64 nowMs)
{
    const QRegularExpressionMatch parts = kLine.match(QString::fromLocal8Bit(line.trimmed()));
    if (!parts.hasMatch())
        return std::nullopt;
    const QByteArray thread = parts.captured(1).toLatin1();
    const QString message = parts.captured(2);

    if (const QRegularExpressionMatch serving = kServing.match(message); serving.hasMatch()) {
        // A thread number seen again replaces whatever record it still had, so a reused thread
        // starts a clean transfer; ids count up from 1 per log object.
        Open &open = m_open[thread];
        open = Open{};
        open.transfer.id = ++m_started;
        open.transfer.file = serving.captured(1);
        open.transfer.size = m_sizeOf(open.transfer.file);
        open.startMs = nowMs;
        return Event{Event::Kind::Started, open.transfer};
    }
    const auto found = m_open.find(thread);
    if (found == m_open.end())
        return std::nullopt;
    SlotTransfer &transfer = found->transfer;

    if (message == QLatin1String("End of transfer")) {
        // Counts as complete only when no error was recorded before the end line.
        transfer.complete = transfer.error.isEmpty();
    } else if (message.startsWith(QLatin1String("timeout")) && message.endsWith(QLatin1String("retrying ..."))) {
        ++transfer.retransmits;
    } else if (kNotFound.match(message).hasMatch()) {
        transfer.error = QStringLiteral("file not found");
        transfer.size = -1;
    } else if (const QRegularExpressionMatch sent = kSentError.match(message); sent.hasMatch()) {
        // The first reason wins, so a file-not-found set above is not overwritten by the error
        // message atftpd then sends.
        if (transfer.error.isEmpty())
            transfer.error = sent.captured(1);
    } else if (kNotResponding.match(message).hasMatch()) {
        transfer.error = QStringLiteral("board not responding");
    } else if (message == QLatin1String("Aborting transfer") && transfer.error.isEmpty()) {
        transfer.error = QStringLiteral("transfer aborted");
    } else if (message == QLatin1String("Server thread exiting")) {
        SlotTransfer ended = transfer;
        // Measured on the caller's clock from the Serving line: Serving at 1000 ms and thread exit
        // at 3500 ms give 2500 ms.
        ended.elapsedMs = nowMs - found->startMs;
        if (!ended.complete && ended.error.isEmpty())
            ended.error = QStringLiteral("transfer ended unfinished");
        m_open.erase(found);
        return Event{Event::Kind::Ended, ended};
    }
    return std::nullopt;
}

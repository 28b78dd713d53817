/*
 * Runs the bench's control commands against a Board and answers each with a single reply line. The
 * command is split into words, and each command checks its exact word count before it acts. The
 * board is driven through power, fault and receive calls. Replies report board state through
 * stageName and the fault names, and the recorder's captured bytes come back escaped.
 */
#include "ControlCommands.h"

#include "Board.h"
#include "LineRecorder.h"

#include <QStringList>

namespace {
QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// Bytes as the body of a C string literal: printable ASCII as is, then
// \r \n \t \\ \" and \xHH.
QString escapedBytes(const QByteArray &bytes)
{
    // For example, the bytes A, CR and 0x01 become A\r\x01.
    QString text;
    for (char byte : bytes) {
        switch (byte) {
        case '\r':
            text += QLatin1String("\\r");
            break;
        case '\n':
            text += QLatin1String("\\n");
            break;
        case '\t':
            text += QLatin1String("\\t");
            break;
        case '\\':
        case '"':
            text += QLatin1Char('\\');
            text += QLatin1Char(byte);
            break;
        default:
            // The byte passes through uchar so a high byte gives two hex digits, e.g. \xff, not a
            // sign-extended value.
            if (byte >= 0x20 && byte < 0x7f)
                text += QLatin1Char(byte);
            else
                text += QStringLiteral("\\x%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0'));
        }
    }
    return text;
}
} // namespace

ControlCommands::ControlCommands(Board &board, const LineRecorder &recorder, QObject *parent)
    : QObject(parent), m_board(board), m_recorder(recorder)
{
}

QString ControlCommands::execute(const QString &line)
{
    // Runs of blanks collapse to one, so " power   on " is two words; words match
    // case-sensitively.
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    if (command == QLatin1String("power") && words.size() == 2) {
        if (words[1] == QLatin1String("on"))
            m_board.powerOn();
        else if (words[1] == QLatin1String("off"))
            m_board.powerOff();
        else
            return QStringLiteral("error usage: power on|off");
        // The reply repeats the word given, whatever the board's state was before.
        return QStringLiteral("ok power ") + words[1];
    }
    if (command == QLatin1String("fault")) {
        // value() gives an empty string for a missing word, which no fault name matches, so short
        // lines reach the usage reply without indexing past the end.
        const std::optional<Fault> fault = faultFromName(words.value(1));
        const QString state = words.value(2);
        if (words.size() != 3 || !fault
            || (state != QLatin1String("on") && state != QLatin1String("off")))
            return QStringLiteral("error usage: fault tftp-timeout|silent|reboot-mid|bad-image on|off");
        m_board.setFault(*fault, state == QLatin1String("on"));
        return QStringLiteral("ok fault %1 %2").arg(faultName(*fault), state);
    }
    if (command == QLatin1String("enter") && words.size() == 1) {
        // A lone carriage return, as if typed at the board's own console.
        m_board.receive("\r");
        return QStringLiteral("ok enter");
    }
    if (command == QLatin1String("status") && words.size() == 1)
        return status();
    if (command == QLatin1String("received") && words.size() == 1)
        return QStringLiteral("ok received \"%1\"").arg(escapedBytes(m_recorder.received()));
    if (command == QLatin1String("quit") && words.size() == 1) {
        emit quitRequested();
        return QStringLiteral("ok quit");
    }
    // The unknown line is echoed back in its simplified form.
    return QStringLiteral("error unknown command: ") + line.simplified();
}

QString ControlCommands::status() const
{
    QString text = QStringLiteral("ok power=%1 stage=%2")
                       .arg(onOff(m_board.isPowered()), stageName(m_board.stage()));
    // Faults are listed in kAllFaults order, each as name=on or name=off.
    for (Fault fault : kAllFaults)
        text += QStringLiteral(" %1=%2").arg(faultName(fault), onOff(m_board.hasFault(fault)));
    return text;
}

/*
 * Interprets one line typed at the boot loader's command prompt and returns the text the board
 * would print. The line is split into arguments honouring double quotes, and the first argument
 * picks the command, case-sensitively. Each command checks its argument count and format and
 * prints a usage text on any mismatch. Only reset asks the caller to reset the board.
 */
#include "CommandShell.h"

#include <QList>
#include <QRegularExpression>

namespace {

// Splits on blanks; a double-quoted stretch is one argument without its quotes.
QList<QByteArray> splitArguments(const QByteArray &line)
{
    // A quote toggles quoting and starts an argument, so "" alone yields an empty argument and
    // ab"c d"e yields abc de. An unclosed quote runs to the end of the line.
    QList<QByteArray> args;
    QByteArray current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument)
                args.append(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        args.append(current);
    return args;
}

bool parseHex(QByteArray text, uint &value)
{
    // The prefix is stripped before base-16 parsing; an empty remainder or a non-hex digit makes
    // ok false.
    if (text.startsWith("0x") || text.startsWith("0X"))
        text.remove(0, 2);
    bool ok = false;
    value = text.toUInt(&ok, 16);
    return ok;
}

QByteArray setMac(const QList<QByteArray> &args)
{
    // A valid line has exactly four arguments: a MAC of six colon-separated hex pairs, a non-empty
    // serial number, and a device code of exactly eight decimal digits.
    static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    static const QRegularExpression code(QStringLiteral("^[0-9]{8}$"));
    if (args.size() != 4 || !mac.match(QString::fromLatin1(args[1])).hasMatch()
        || args[2].isEmpty() || !code.match(QString::fromLatin1(args[3])).hasMatch())
        return "Usage:\r\nsetmac <wan mac> \"<serial number>\" <device code>\r\n";
    return "WAN MAC = " + args[1].toUpper() + "\r\n"
           "SN = " + args[2] + "\r\n"
           "Device code = " + args[3] + "\r\n"
           "raspi_erase: offs:40000 len:10000\r\n"
           "raspi_write: to:40000 len:10000\r\n"
           "Factory data saved\r\n";
}

QByteArray spi(const QList<QByteArray> &args)
{
    uint offset = 0;
    uint length = 0;
    // Only the erase form is accepted. Offset and length print in lower-case hex without prefix,
    // so "spi erase 0x40000 10000" prints "offs:40000 len:10000".
    if (args.size() != 4 || args[1] != "erase" || !parseHex(args[2], offset)
        || !parseHex(args[3], length))
        return "Usage:\r\nspi erase <offs> <len>\r\n";
    return "raspi_erase: offs:" + QByteArray::number(offset, 16) + " len:"
           + QByteArray::number(length, 16) + "\r\n";
}

QByteArray help()
{
    return "help    - print online help\r\n"
           "reset   - Perform RESET of the CPU\r\n"
           "setmac  - setmac <wan mac> \"<serial number>\" <device code>\r\n"
           "spi     - spi erase <offs> <len>\r\n";
}

} // namespace

ShellReply runShellCommand(const QByteArray &line)
{
    const QList<QByteArray> args = splitArguments(line);
    // A blank line prints nothing and does not reset.
    if (args.isEmpty())
        return {};
    const QByteArray &name = args.first();
    if (name == "setmac")
        return {setMac(args)};
    if (name == "spi")
        return {spi(args)};
    // Reset prints nothing here and only sets the flag, leaving the reset to the caller.
    if (name == "reset")
        return {{}, true};
    if (name == "help" || name == "?")
        return {help()};
    return {"Unknown command '" + name + "' - try 'help'\r\n"};
}

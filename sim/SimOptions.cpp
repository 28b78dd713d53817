/*
 * Turns the command line into SimOptions in two passes. First a quick scan of the raw argv decides
 * whether a window is wanted, before any application object exists. Then a full QCommandLineParser
 * pass reads every option. Number and digest options go through helpers that keep the default when
 * the option is absent and write a message when its text is malformed or out of range. A failure
 * returns false with the first message found; help and version requests print and end the process
 * inside the parse.
 */
#include "SimOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstring>

// Works on raw argv because it runs before the application object exists. A help or version flag
// anywhere wins, so "--gui --help" gives false.
bool wantsGui(int argc, char **argv)
{
    bool gui = false;
    for (int i = 1; i < argc; ++i) {
        // Help and version print and end at once, without a display.
        for (const char *printOnly : {"-h", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], printOnly) == 0)
                return false;
        }
        // Only an exact "--gui" counts.
        gui = gui || std::strcmp(argv[i], "--gui") == 0;
    }
    return gui;
}

namespace {
// When the option is absent, value is left untouched, so the caller's default stands. Text that is
// not an integer, or that overflows int, makes toInt fail and is reported like an out-of-range
// number. For example, --baud 100 gives "--baud takes a whole number from 300 to 4000000".
bool readNumber(const QCommandLineParser &parser, const QCommandLineOption &option, int minimum,
                int maximum, int &value, QString &error)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    const int number = parser.value(option).toInt(&ok);
    if (!ok || number < minimum || number > maximum) {
        error = QStringLiteral("--%1 takes a whole number from %2 to %3")
                    .arg(option.names().first())
                    .arg(minimum)
                    .arg(maximum);
        return false;
    }
    value = number;
    return true;
}

// Accepts exactly 64 hex digits in either case and stores them lower-cased as Latin-1 bytes. That
// is the same form TftpClient::sha256 gives through toHex.
bool readDigest(const QCommandLineParser &parser, const QCommandLineOption &option, QByteArray &digest,
                QString &error)
{
    if (!parser.isSet(option))
        return true;
    // Static, so the pattern is built once and reused by both digest options.
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString text = parser.value(option);
    if (!sha256.match(text).hasMatch()) {
        error = QStringLiteral("--%1 takes a SHA-256 digest: 64 hexadecimal digits").arg(option.names().first());
        return false;
    }
    digest = text.toLower().toLatin1();
    return true;
}
} // namespace

bool parseSimOptions(const QStringList &arguments, SimOptions &options, QString &error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated KV-M411 boot loader on a pseudo-terminal. Prints the port's path, then "
        "takes control commands on standard input (power on|off, fault NAME on|off, status, "
        "received, quit)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Make a symbolic link to the port."),
                                  QStringLiteral("path"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Console line speed (default 115200)."),
                                  QStringLiteral("rate"));
    const QCommandLineOption noPace(QStringLiteral("no-pace"),
                                    QStringLiteral("Send console output at once."));
    const QCommandLineOption countdown(
        QStringLiteral("countdown"), QStringLiteral("Menu countdown in ms (default 3000)."),
        QStringLiteral("ms"));
    const QCommandLineOption tftpServer(
        QStringLiteral("tftp-server"),
        QStringLiteral("Address the TFTP requests go to (default 127.0.0.1)."),
        QStringLiteral("address"));
    const QCommandLineOption tftpPort(QStringLiteral("tftp-port"),
                                      QStringLiteral("TFTP server port (default 69)."),
                                      QStringLiteral("port"));
    const QCommandLineOption tftpTimeout(
        QStringLiteral("tftp-timeout"),
        QStringLiteral("Wait for each TFTP reply in ms (default 50)."), QStringLiteral("ms"));
    const QCommandLineOption tftpRetries(
        QStringLiteral("tftp-retries"),
        QStringLiteral("TFTP timeouts in a row before giving up (default 10)."),
        QStringLiteral("count"));
    const QCommandLineOption ubootSha256(
        QStringLiteral("uboot-sha256"),
        QStringLiteral("SHA-256 the boot loader file must have; another fails the boot's image check."),
        QStringLiteral("hex"));
    const QCommandLineOption firmwareSha256(
        QStringLiteral("firmware-sha256"),
        QStringLiteral("SHA-256 the firmware file must have; another fails the boot's image check."),
        QStringLiteral("hex"));
    const QCommandLineOption record(
        QStringLiteral("record"), QStringLiteral("Write every byte received to this file."),
        QStringLiteral("path"));
    const QCommandLineOption gui(QStringLiteral("gui"),
                                 QStringLiteral("Show the bench window (power and faults)."));
    const QCommandLineOption powerOn(QStringLiteral("power-on"),
                                     QStringLiteral("Power the board on at start."));
    parser.addOptions({link, baud, noPace, countdown, tftpServer, tftpPort, tftpTimeout,
                       tftpRetries, ubootSha256, firmwareSha256, record, gui, powerOn});
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    // showHelp and showVersion end the process, so nothing below runs for those requests.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp();
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return false;
    }

    BoardConfig &board = options.board;
    // The port is read into an int so that readNumber can check its range before it is narrowed to
    // quint16 below.
    int port = board.tftpPort;
    // The chain stops at the first bad option, so error holds only that option's message and
    // nothing after it is read.
    if (!readNumber(parser, baud, 300, 4000000, board.baud, error)
        || !readNumber(parser, countdown, 0, 600000, board.countdownMs, error)
        || !readNumber(parser, tftpPort, 1, 65535, port, error)
        || !readNumber(parser, tftpTimeout, 1, 60000, board.tftpTimeoutMs, error)
        || !readNumber(parser, tftpRetries, 1, 1000, board.tftpRetries, error)
        || !readDigest(parser, ubootSha256, board.ubootSha256, error)
        || !readDigest(parser, firmwareSha256, board.firmwareSha256, error))
        return false;
    board.tftpPort = quint16(port);
    board.paced = !parser.isSet(noPace);
    if (parser.isSet(tftpServer)) {
        // A host name is not resolved here: anything that is not a literal IPv4 or IPv6 address
        // gives a null address and is refused.
        board.tftpServer = QHostAddress(parser.value(tftpServer));
        if (board.tftpServer.isNull()) {
            error = QStringLiteral("--tftp-server takes an IP address");
            return false;
        }
    }
    // value() is empty when the option is absent, which main takes as no link and no recording.
    options.linkPath = parser.value(link);
    options.recordPath = parser.value(record);
    options.gui = parser.isSet(gui);
    options.powerOn = parser.isSet(powerOn);
    return true;
}

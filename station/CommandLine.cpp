/*
 * Parses the program's arguments with a short-lived core application before any window exists. It
 * prints help, the version or an error and returns an exit code, or returns nothing when the
 * program should go on. Only -h/--help and -v/--version are known. Any unknown option or
 * positional argument is an error with exit code 2.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

std::optional<int> handleCommandLine(int argc, char **argv)
{
    // A core application for the parser's usage line alone; it needs no
    // display and is gone before the window's application is made.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kv-station"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Provisions KV-M411 router boards over their serial console: the operator scans a board's WAN MAC "
        "address and serial number and powers it; the station has its boot loader fetch and write a new boot "
        "loader and firmware by TFTP, writes its identity with setmac and judges it PASS or FAIL.\n\n"
        "Settings are read from kv-station/station.ini in every folder of $XDG_CONFIG_DIRS (normally "
        "/etc/xdg/kv-station/station.ini, for every user of the PC) and then from "
        "$XDG_CONFIG_HOME/kv-station/station.ini (normally ~/.config/kv-station/station.ini), whose keys "
        "override the PC-wide ones. DeviceCode must be set in one of them; a file that cannot be read, an "
        "unknown key or a bad value stops the station at start with a dialog naming the file and the key. "
        "The installed /etc/xdg/kv-station/station.ini explains every key.\n\n"
        "The operator's account must be in the dialout group to open the serial port. When its window opens "
        "the station ends its previous TFTP server and starts a fresh one, which serves /srv/tftp "
        "(TftpServer/Folder) on UDP port 69 of the interface named by TftpServer/Interface. Boards are recorded "
        "in $XDG_DATA_HOME/kv-station/journal.sqlite3, and in a line journal on PostgreSQL when "
        "Journal/Database is set. See kv-station(1) and /usr/share/doc/kv-station/guide.md."));
    // These are plain options: parse() only records them, and the printing and exit codes are
    // handled below.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOptions({help, version});

    // parse() fails on an unknown option, and a leftover positional argument is refused as well.
    // When the parser gave no error text, the first positional argument is named; for example,
    // "kv-station foo" prints "unexpected argument: foo" and returns 2.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.errorText().isEmpty()
                                  ? QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first())
                                  : parser.errorText();
        std::fprintf(stderr, "kv-station: %s\nTry kv-station --help.\n", qPrintable(error));
        return 2;
    }
    // Help is checked before version, so when both are given only the help text prints.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        // KV_VERSION is printed with %s, so it has to expand to a C string.
        std::printf("kv-station %s\n", KV_VERSION);
        return 0;
    }
    // Nothing to report: the core application is destroyed on return, and the caller goes on to
    // build the window's application.
    return std::nullopt;
}

// kv-journal: the production journal from the command line.

#include "JournalCommands.h"
#include "JournalSettings.h"
#include "LineConnection.h"
#include "RecordStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <cstdio>

namespace {

// The --help text. Its exit codes are those that finish returns, and its commands must match what
// wellFormed accepts and runCommand dispatches.
const char description[] =
    "The station's production journal: one record per board.\n"
    "\n"
    "Commands:\n"
    "  find MAC|SN                     the records of one board, one line each:\n"
    "                                  id, start, station, WAN, SN, outcome, slot\n"
    "                                  (tab-separated; no slot on a station of one board)\n"
    "  show ID                         the whole record: fields, failures, intents, TFTP\n"
    "                                  transfers, step times, then an empty line, then\n"
    "                                  the console transcript bytes as received\n"
    "  export --since TIME [--until TIME] [--format csv|json]\n"
    "                                  records started in that period; the transcript\n"
    "                                  is left out, its size is a column. In CSV, a\n"
    "                                  cell starting with = + - @ tab or CR gets a ' first\n"
    "                                  so that a spreadsheet shows it as text\n"
    "  stats [--by GROUP] [--since TIME] [--until TIME] [--html FILE]\n"
    "                                  boards, first-pass yield, retests, median and p90\n"
    "                                  run time, step times, frequent failures; GROUP is\n"
    "                                  day, hour, station, station,day or station,hour;\n"
    "                                  --html writes one self-contained page\n"
    "  rejected [--retry]              records the line refused for good, with its\n"
    "                                  reason, and gaps; --retry queues them again\n"
    "  conflicts [--ack]               PASS records that share a WAN or an SN: those\n"
    "                                  this station found on the line, or with --database\n"
    "                                  every pair in the line database; --ack\n"
    "                                  acknowledges this station's\n"
    "\n"
    "TIME is ISO 8601: 2026-12-16, 2026-12-16T08:00, 2026-12-16T08:00:00.000, UTC\n"
    "unless it ends in Z or an offset such as +08:00. Times written are UTC,\n"
    "ISO 8601 with milliseconds. The local journal is read unless --database\n"
    "names the line database (rejected is local only).\n"
    "\n"
    "Exit codes: 0 done, 1 nothing found, 2 usage error, 3 database error.";

// Writes out to stdout, then error with the program-name prefix to stderr when there is one. It
// returns code so that main can return it directly; an empty out writes nothing.
int finish(ExitCode code, const QByteArray &out, const QString &error)
{
    QFile stdoutFile;
    stdoutFile.open(stdout, QIODevice::WriteOnly);
    stdoutFile.write(out);
    // Closing flushes the QFile buffer, so the output is complete before the error line and the
    // exit.
    stdoutFile.close();
    if (!error.isEmpty())
        std::fprintf(stderr, "kv-journal: %s\n", qPrintable(error));
    return code;
}

// The journal to read: the line database when --database is given, else
// the local file, which must exist.
std::optional<QSqlDatabase> openJournal(const QCommandLineParser &parser, QString *error)
{
    // One fixed connection name serves either journal; main opens only one.
    const QString connection = QStringLiteral("kv-journal");
    if (parser.isSet(QStringLiteral("database"))) {
        // When addLineDatabase returns nullopt it has set the error itself, and that empty result
        // goes back to main as a database error. Only a database that is returned but won't
        // connect is described here.
        std::optional<QSqlDatabase> db = addLineDatabase(parser.value(QStringLiteral("database")), connection, error);
        if (db && !db->open()) {
            *error = sqlFailure(QStringLiteral("line journal: cannot connect"), db->lastError());
            return std::nullopt;
        }
        return db;
    }
    const QString path =
        parser.isSet(QStringLiteral("file")) ? parser.value(QStringLiteral("file")) : defaultJournalPath();
    // Existence is checked first because opening a missing path with SQLite would create a new
    // empty journal instead of reporting it.
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("no journal at %1").arg(path);
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    // When another connection holds a lock, waits up to 2000 ms before failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open()) {
        *error = sqlFailure(QStringLiteral("local journal %1: cannot open").arg(path), db.lastError());
        return std::nullopt;
    }
    return db;
}

// Runs before any database is opened, so bad arguments exit with the usage code without touching a
// journal. find and show take exactly one argument, export requires --since, and the other
// commands take none. Options a command does not use, such as --ack with stats, are accepted and
// ignored.
bool wellFormed(const QCommandLineParser &parser)
{
    const QStringList args = parser.positionalArguments();
    const QString command = args.value(0);
    if (command == QStringLiteral("find") || command == QStringLiteral("show"))
        return args.size() == 2;
    if (command == QStringLiteral("export"))
        return args.size() == 1 && parser.isSet(QStringLiteral("since"));
    const QStringList single = {QStringLiteral("stats"), QStringLiteral("rejected"), QStringLiteral("conflicts")};
    return single.contains(command) && args.size() == 1;
}

// Relies on wellFormed having passed: args.at(1) exists for find and show. Anything not matched
// earlier can only be stats.
CommandResult runCommand(const QSqlDatabase &db, const QCommandLineParser &parser)
{
    const QStringList args = parser.positionalArguments();
    const QString command = args.at(0);
    if (command == QStringLiteral("find"))
        return findCommand(db, args.at(1));
    if (command == QStringLiteral("show"))
        return showCommand(db, args.at(1));
    // Only bounds that were given replace Period's defaults. The TIME text is passed on unparsed,
    // and rejected and conflicts ignore the period.
    Period period;
    for (const auto &[option, bound] : {std::pair{QStringLiteral("since"), &period.since},
                                        std::pair{QStringLiteral("until"), &period.until}}) {
        if (parser.isSet(option))
            *bound = parser.value(option);
    }
    if (command == QStringLiteral("export"))
        return exportCommand(db, period, parser.value(QStringLiteral("format")));
    if (command == QStringLiteral("rejected"))
        return rejectedCommand(db, parser.isSet(QStringLiteral("retry")));
    if (command == QStringLiteral("conflicts"))
        return conflictsCommand(db, parser.isSet(QStringLiteral("ack")));
    // --by and --html arrive as empty strings when they are not given.
    return statsCommand(db, period, parser.value(QStringLiteral("by")), parser.value(QStringLiteral("html")));
}

} // namespace

// The order is parse, help and version, the source check, the argument check, opening the journal,
// then the command. Each failure leaves through finish with its exit code.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kv-journal"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    parser.addHelpOption();
    parser.addVersionOption();
    // format defaults to "csv", so value("format") is csv when the option is absent.
    parser.addOptions({
        {QStringLiteral("file"), QStringLiteral("The local journal file (default %1).").arg(defaultJournalPath()),
         QStringLiteral("PATH")},
        {QStringLiteral("database"), QStringLiteral("The line database, a libpq connection string."),
         QStringLiteral("CONNINFO")},
        {QStringLiteral("since"), QStringLiteral("export, stats: records started at or after TIME."),
         QStringLiteral("TIME")},
        {QStringLiteral("until"), QStringLiteral("export, stats: records started before TIME."), QStringLiteral("TIME")},
        {QStringLiteral("html"), QStringLiteral("stats: write the figures as one HTML page to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("retry"), QStringLiteral("rejected: queue the refused records for the line again.")},
        {QStringLiteral("ack"), QStringLiteral("conflicts: mark every conflict acknowledged.")},
        {QStringLiteral("format"), QStringLiteral("export: csv or json."), QStringLiteral("FORMAT"),
         QStringLiteral("csv")},
        {QStringLiteral("by"), QStringLiteral("stats: day, hour, station, station,day or station,hour."),
         QStringLiteral("GROUP")},
    });
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("find, show, export, stats, rejected or conflicts."));
    // Uses parse rather than process, because process would exit on its own; here a bad option
    // returns the usage code 2 through finish.
    if (!parser.parse(app.arguments()))
        return finish(ExitUsage, {}, parser.errorText());
    // showHelp and showVersion print and end the program themselves.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(ExitOk);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    // openJournal would quietly prefer --database, so giving both is a usage error.
    if (parser.isSet(QStringLiteral("file")) && parser.isSet(QStringLiteral("database")))
        return finish(ExitUsage, {}, QStringLiteral("give --file or --database, not both"));
    if (!wellFormed(parser))
        return finish(ExitUsage, {}, QStringLiteral("unknown command or wrong arguments; see kv-journal --help"));

    QString error;
    // Opened only once the arguments are known to be good.
    const std::optional<QSqlDatabase> db = openJournal(parser, &error);
    if (!db)
        return finish(ExitDatabase, {}, error);
    const CommandResult result = runCommand(*db, parser);
    return finish(result.code, result.out, result.error);
}

// The journal's cost: the time a board's journal calls take on the calling
// (UI) thread, the bytes a board takes on disk, and the identity guard's
// look-up time with 100,000 boards recorded, in SQLite and in PostgreSQL.
//
//   bench_journal [BOARDS]    (default 100 boards for the per-board figures)

#include "BenchFigures.h"
#include "IdentityGuard.h"
#include "Journal.h"
#include "LineConnection.h"
#include "LineSchema.h"
#include "LocalSchema.h"
#include "PostgresServer.h"
#include "RecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Each board from 0 up to this count is recorded as passed, and every tenth one also as failed
// before, so fill() writes 110,000 rows; board numbers from here up are never recorded and stand
// for new boards in pairFor().
constexpr int recordedBoards = 100000;
// queryFigures() makes this many look-ups; journalFigures() makes a tenth of them, 200, since each
// one waits for a signal.
constexpr int lookups = 2000;

// Each of the four low bytes of the board number becomes two upper-case hex digits, so distinct
// numbers give distinct WANs: board 258 (0x102) gives "A4:5E:00:00:01:02".
QString wanOf(int board)
{
    return QStringLiteral("A4:5E:%1:%2:%3:%4")
        .arg((board >> 24) & 0xff, 2, 16, QLatin1Char('0'))
        .arg((board >> 16) & 0xff, 2, 16, QLatin1Char('0'))
        .arg((board >> 8) & 0xff, 2, 16, QLatin1Char('0'))
        .arg(board & 0xff, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString snOf(int board)
{
    // The number is zero-padded to eight digits, e.g. board 42 gives "KVM411A202600000042"; the
    // numbers pairFor() uses stay below 200,000 and keep that width.
    return QStringLiteral("KVM411A2026%1").arg(board, 8, 10, QLatin1Char('0'));
}

// Runs this thread's queued events and timers for ms milliseconds, so that work posted during one
// board's calls is handled before the next board's are timed.
void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// One board's calls, timed on this thread: open, about 300 console chunks of
// 100-2048 bytes, three failures, the identity as sent, close.
double boardCallsMs(Journal &journal, const QList<QByteArray> &chunks, int board)
{
    // Only the calls are timed: the clock restarts before each one and its time is added to spent,
    // so the loop around the chunks is not counted.
    QElapsedTimer clock;
    qint64 spent = 0;
    clock.start();
    const QString id = journal.openRecord(QStringLiteral("/dev/ttyUSB0"), wanOf(board), snOf(board),
                                          QStringLiteral("00000000"));
    spent += clock.nsecsElapsed();
    for (const QByteArray &chunk : chunks) {
        clock.start();
        journal.appendTranscript(id, chunk);
        spent += clock.nsecsElapsed();
    }
    // The identity, the three failures and the close are timed as one span; every tenth board
    // closes as failed.
    clock.start();
    journal.setIdentity(id, wanOf(board), snOf(board), QStringLiteral("20261216"));
    for (int failure = 0; failure < 3; ++failure)
        journal.addFailure(id, QStringLiteral("升级firmware失败"));
    journal.closeRecord(id, board % 10 == 0 ? Outcome::fail : Outcome::pass);
    spent += clock.nsecsElapsed();
    return ms(spent);
}

void perBoardFigures(int boards)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("journal.sqlite3"));
    QList<QByteArray> chunks;
    qint64 transcriptBytes = 0;
    for (int chunk = 0; chunk < 300; ++chunk) {
        // bounded(100, 2049) gives 100 to 2048 bytes, and each byte is printable ASCII (32 to
        // 126); the same 300 chunks are used for every board.
        QByteArray bytes(QRandomGenerator::global()->bounded(100, 2049), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(QRandomGenerator::global()->bounded(32, 127));
        transcriptBytes += bytes.size();
        chunks.append(bytes);
    }
    std::vector<double> perBoard;
    {
        Journal journal({path, {}, QStringLiteral("bench-1"), QStringLiteral("bench")});
        journal.start();
        for (int board = 0; board < boards; ++board) {
            perBoard.push_back(boardCallsMs(journal, chunks, board));
            runEventsFor(20);
        }
    }
    const BenchFigures::Spread spread = BenchFigures::spreadOf(perBoard);
    std::printf("Journal calls on the calling thread, per board (%d boards, %lld transcript bytes each):\n", boards,
                transcriptBytes);
    std::printf("  median %.3f ms, worst %.3f ms, least %.3f ms\n", spread.median, spread.worst, spread.least);
    // The file's whole size, schema and indexes included, divided by the boards.
    std::printf("  on disk: %.0f bytes per board\n\n", double(QFileInfo(path).size()) / boards);
}

// Fills the records table with `boards` passed boards, a tenth of them
// with a failed run before.
bool fill(QSqlDatabase &db, int boards)
{
    // runSql() fills error on failure; the loop then stops and the transaction is rolled back, so
    // a table is either fully filled or left as it was.
    QString error;
    QSqlQuery query(db);
    if (!db.transaction())
        return false;
    const QString insert = QStringLiteral(
        "INSERT INTO records (id, station, port, started_ms, ended_ms, wan, sn, device_code, outcome, "
        "program_version, transcript) VALUES (?, 'bench-1', '/dev/ttyUSB0', ?, ?, ?, ?, '00000000', ?, 'bench', NULL)");
    // Ids run 1, 2, 3, …: board 0 gets 1 (failed) and 2 (passed), board 1 gets 3.
    int id = 0;
    for (int board = 0; board < boards; ++board) {
        // A fixed start in ms plus one minute per board; a failed run starts and ends at once, a
        // passed run ends 30 s after it starts.
        const qint64 time = 1'760'000'000'000 + qint64(board) * 60'000;
        if (board % 10 == 0
            && !runSql(query, insert, {QString::number(++id), time, time, wanOf(board), snOf(board), Outcome::fail},
                       QStringLiteral("filling"), &error))
            break;
        if (!runSql(query, insert, {QString::number(++id), time, time + 30'000, wanOf(board), snOf(board), Outcome::pass},
                    QStringLiteral("filling"), &error))
            break;
    }
    if (!error.isEmpty()) {
        std::printf("  %s\n", qPrintable(error));
        db.rollback();
        return false;
    }
    return db.commit();
}

// The pair of look-up i: in turn a recorded pair (allowed), a recorded WAN
// with another SN (refused) and a new board (allowed).
QPair<QString, QString> pairFor(int i)
{
    // With i % 3 == 0 both parts come from a recorded board; with 1 the WAN is recorded but the SN
    // is of board + 100,000; with 2 neither is recorded. E.g. i = 4, board 7: WAN of 7, SN of
    // 100007, which is refused.
    const int board = QRandomGenerator::global()->bounded(recordedBoards);
    return {i % 3 == 2 ? wanOf(recordedBoards + board) : wanOf(board),
            i % 3 == 0 ? snOf(board) : snOf(recordedBoards + board)};
}

void printLookups(const QString &what, const std::vector<double> &samples, int refused)
{
    const BenchFigures::Spread spread = BenchFigures::spreadOf(samples);
    std::printf("  %s: %zu look-ups (%d refused): median %.3f ms, worst %.3f ms\n", qPrintable(what), samples.size(),
                refused, spread.median, spread.worst);
}

// The guard's query alone, on this thread.
void queryFigures(const QSqlDatabase &db, const QString &source)
{
    std::vector<double> samples;
    int refused = 0;
    // The first error ends the series with no figures printed.
    for (int i = 0; i < lookups; ++i) {
        const auto [wan, sn] = pairFor(i);
        QElapsedTimer clock;
        clock.start();
        const IdentityVerdict verdict = checkIdentity(db, source, wan, sn);
        samples.push_back(ms(clock.nsecsElapsed()));
        refused += verdict.allowed ? 0 : 1;
        if (!verdict.error.isEmpty()) {
            std::printf("  %s\n", qPrintable(verdict.error));
            return;
        }
    }
    printLookups(QStringLiteral("query, %1").arg(source), samples, refused);
}

// Look-ups through the journal's API, from the request to the answer's
// signal: the local journal first, then the line journal when configured
// (the local file is then an empty one, so that the line answers).
void journalFigures(const JournalSettings &settings)
{
    Journal journal(settings);
    QEventLoop loop;
    // Waits for the line's status, at most 10 s: a journal with no line is ready at once, one with
    // a line once it is reachable.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QObject::connect(&journal, &Journal::lineStatusChanged, &loop,
                     [&loop](bool configured, bool reachable) {
                         if (!configured || reachable)
                             loop.quit();
                     });
    journal.start();
    loop.exec();

    std::vector<double> samples;
    int refused = 0;
    QMap<QString, int> sources;
    // Each look-up runs the loop until its answer arrives, so a sample spans request, query and
    // the queued signal.
    QObject::connect(&journal, &Journal::identityChecked, &loop,
                     [&](quint64, const IdentityVerdict &verdict) {
                         refused += verdict.allowed ? 0 : 1;
                         ++sources[verdict.source];
                         loop.quit();
                     });
    for (int i = 0; i < lookups / 10; ++i) {
        const auto [wan, sn] = pairFor(i);
        QElapsedTimer clock;
        clock.start();
        journal.lookupIdentity(quint64(i), wan, sn);
        loop.exec();
        samples.push_back(ms(clock.nsecsElapsed()));
    }
    QStringList answeredBy;
    // QMap keeps its keys sorted, so the sources are listed in key order.
    for (auto source = sources.cbegin(); source != sources.cend(); ++source)
        answeredBy.append(QStringLiteral("%1 by the %2").arg(source.value()).arg(source.key()));
    printLookups(QStringLiteral("journal API (answered %1)").arg(answeredBy.join(QStringLiteral(", "))), samples,
                 refused);
}

void guardFigures()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("journal.sqlite3"));
    QString error;
    {
        QSqlDatabase db = openLocalDatabase(path, QStringLiteral("bench-sqlite"), &error);
        // The steps short-circuit, so error holds the message of the step that failed; fill()
        // prints its own before returning false.
        if (!db.isOpen() || !upgradeLocalSchema(db, localSchemaVersion, &error) || !fill(db, recordedBoards)) {
            std::printf("  SQLite: %s\n", qPrintable(error));
            return;
        }
        // The handle goes out of scope before removeDatabase(), which Qt requires of a connection
        // that is to be removed.
        queryFigures(db, JournalSource::local);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-sqlite"));
    // The journal opens the same filled file, with no line configured, so the local journal
    // answers.
    journalFigures({path, {}, QStringLiteral("bench-2"), QStringLiteral("bench")});

    // The PostgreSQL figures are skipped when the server programs are not found.
    if (PostgresServer::binDir().isEmpty()) {
        std::printf("  PostgreSQL: server programs not installed\n");
        return;
    }
    PostgresServer server;
    if (!server.start(&error) || !server.createDatabase(QStringLiteral("bench"), &error)) {
        std::printf("  PostgreSQL: %s\n", qPrintable(error));
        return;
    }
    const QString conninfo = server.conninfo(QStringLiteral("bench"));
    {
        std::optional<QSqlDatabase> db = addLineDatabase(conninfo, QStringLiteral("bench-line"), &error);
        if (!db || !db->open() || !ensureLineSchema(*db, &error) || !fill(*db, recordedBoards)) {
            std::printf("  PostgreSQL: %s\n", qPrintable(error));
            return;
        }
        // Refreshes the planner's statistics after the bulk fill, so that the look-ups are planned
        // for 110,000 rows.
        QSqlQuery(*db).exec(QStringLiteral("ANALYZE records"));
        queryFigures(*db, JournalSource::line);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-line"));
    // A new, empty local file, so that only the line database has the records.
    journalFigures({folder.filePath(QStringLiteral("empty.sqlite3")), conninfo, QStringLiteral("bench-2"),
                    QStringLiteral("bench")});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Fewer than one board, or an argument that is not a number, gives one board.
    const int boards = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    perBoardFigures(boards);
    std::printf("Identity guard with %d boards recorded (%d records):\n", recordedBoards,
                recordedBoards + recordedBoards / 10);
    guardFigures();
    return 0;
}

// The line journal on a real PostgreSQL server that the test starts: records
// forwarded at once, with their slot and TFTP transfers, held while the
// server is down and forwarded once and in order when it is back, two
// stations sharing one database, a database of the older program upgraded
// in place, and a connection string with a password refused.

#include "AwkwardBytes.h"
#include "JournalFile.h"
#include "LineSchema.h"
#include "PostgresServer.h"
#include "SlotTransfers.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>

namespace {

// The arguments of one lineStatusChanged signal as the tests read them. The defaults, unreachable
// with -1 waiting, stand for "no status yet", so a wait for waiting == 0 cannot pass before the
// journal has said anything.
struct LineStatus {
    bool reachable = false;
    int waiting = -1;
    QString problem;
};

// The last line status a journal sent.
LineStatus lastStatus(const QSignalSpy &statuses)
{
    // With no status sent yet, this gives the defaults, so reachable checks fail and waiting reads
    // -1 until the first signal.
    if (statuses.isEmpty())
        return {};
    const QList<QVariant> &last = statuses.last();
    // Arguments 1, 2 and 3 carry reachability, the waiting count and the problem text. Argument 0
    // is not used here.
    return {last.at(1).toBool(), last.at(2).toInt(), last.at(3).toString()};
}

// Two stations, each with its own local file, on one line database.
struct TwoStations {
    // Members are built in declaration order, so both JournalFile objects exist before either
    // Journal takes their settings. Both journals get the same line conninfo but different station
    // names.
    explicit TwoStations(const QString &conninfo)
        : first(firstFile.settings(QStringLiteral("bench-1"), conninfo)),
          second(secondFile.settings(QStringLiteral("bench-2"), conninfo))
    {
    }
    // Both start at once (and create the line's schema at once).
    void start()
    {
        first.start();
        second.start();
    }
    // This is false while either journal has sent no status, and also when its latest status says
    // unreachable.
    bool bothReachable() const { return lastStatus(firstStatuses).reachable && lastStatus(secondStatuses).reachable; }

    JournalFile firstFile;
    JournalFile secondFile;
    Journal first;
    Journal second;
    // The spies are declared after the journals, so they connect to journals that already exist
    // and are destroyed before them.
    QSignalSpy firstStatuses{&first, &Journal::lineStatusChanged};
    QSignalSpy secondStatuses{&second, &Journal::lineStatusChanged};
};

} // namespace

// One PostgreSQL server serves the whole suite. Each test makes a fresh database through
// newDatabase, so no test sees another's records.
class TestJournalLine : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void forwardsAtOnce();
    void slotAndTransfersForwarded_data();
    void slotAndTransfersForwarded();
    void olderLineSchemaUpgraded();
    void holdsRecordsWhileTheServerIsDown();
    void stationsShareOneLine();
    void passwordInTheSettingRefused();
    void offlineCheckSaidAloud_data();
    void offlineCheckSaidAloud();
    void silentServerAnsweredWithinTwoSeconds();
    void conflictsFoundWhenTheLineReturns();
    void refusedRecordSetAsideWhileTheNextArrives();
    void restartedServerNoticed();

private:
    QString newDatabase();
    QSqlDatabase lineDb(const QString &database);
    int lineRecords(const QString &database);
    QString boardRun(Journal &journal, const QString &wan, const QString &sn, const QString &outcome);
    void startServer();

    PostgresServer server;
    // This counter only goes up and names the databases: the first call gives line_1, the next
    // line_2.
    int databases = 0;
};

// Skips the whole suite when the server programs are absent. Otherwise the server is started once
// here, and the tests that stop it start it again themselves.
void TestJournalLine::initTestCase()
{
    if (PostgresServer::binDir().isEmpty())
        QSKIP("PostgreSQL's server programs are not installed");
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
}

// Runs after each test and drops every connection lineDb added, which all share the line-check-
// prefix, so none outlives its test.
void TestJournalLine::cleanup()
{
    for (const QString &connection : QSqlDatabase::connectionNames()) {
        if (connection.startsWith(QStringLiteral("line-check-")))
            QSqlDatabase::removeDatabase(connection);
    }
}

// A failed creation is only warned about. The test goes on and fails later at whatever needs the
// database.
QString TestJournalLine::newDatabase()
{
    const QString name = QStringLiteral("line_%1").arg(++databases);
    QString error;
    if (!server.createDatabase(name, &error))
        qWarning("%s", qPrintable(error));
    return name;
}

// The test's own connection to a database of the server.
QSqlDatabase TestJournalLine::lineDb(const QString &database)
{
    // The connection name is keyed by database, so repeated calls in one test reuse one open
    // connection instead of adding a duplicate name.
    const QString connection = QStringLiteral("line-check-%1").arg(database);
    if (QSqlDatabase::contains(connection))
        return QSqlDatabase::database(connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    // The server's conninfo string goes to the QPSQL driver as its connect options. A failed open
    // is not checked here; queries on it simply fail.
    db.setConnectOptions(server.conninfo(database));
    db.open();
    return db;
}

int TestJournalLine::lineRecords(const QString &database)
{
    QSqlQuery query(lineDb(database));
    // -1 means the count could not be read, for example before the journal has created the records
    // table. This keeps that case apart from a real zero.
    return query.exec(QStringLiteral("SELECT count(*) FROM records")) && query.next() ? query.value(0).toInt() : -1;
}

// The whole life of one record: open, the awkward transcript, one failure, then close with the
// outcome. It returns the id for reading the record back.
QString TestJournalLine::boardRun(Journal &journal, const QString &wan, const QString &sn, const QString &outcome)
{
    const QString id = journal.openRecord(QStringLiteral("/dev/ttyS0"), wan, sn, QStringLiteral("00000000"));
    journal.appendTranscript(id, awkwardBytes());
    journal.addFailure(id, QStringLiteral("升级firmware失败"));
    journal.closeRecord(id, outcome);
    return id;
}

void TestJournalLine::startServer()
{
    QString error;
    // QVERIFY2 returns from this helper only, so the calling test goes on after a failed start,
    // with the failure recorded.
    QVERIFY2(server.start(&error), qPrintable(error));
}

// Resumes a frozen server whatever the test's end.
struct Thaw {
    PostgresServer &server;
    ~Thaw() { server.freeze(false); }
};

void TestJournalLine::forwardsAtOnce()
{
    const QString database = newDatabase();
    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1"), server.conninfo(database)));
    QSignalSpy statuses(&journal, &Journal::lineStatusChanged);
    journal.start();
    const QString id = boardRun(journal, QStringLiteral("a45e600c11f7"), QStringLiteral("KVM411A202612160001"),
                                Outcome::pass);

    // The record must reach the line within 5 s. After that the journal must report nothing
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(lineRecords(database), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(statuses).waiting, 0, 5000);
    QVERIFY2(lastStatus(statuses).reachable, qPrintable(lastStatus(statuses).problem));
    QString error;
    const std::optional<JournalRecord> line = readRecord(lineDb(database), id, &error);
    QVERIFY2(line, qPrintable(error));
    const std::optional<JournalRecord> local = file.read(id);
    QCOMPARE(line->station, QStringLiteral("bench-1"));
    // The WAN given as a45e600c11f7 is kept on the line as upper-case, colon-separated pairs.
    QCOMPARE(line->wan, QStringLiteral("A4:5E:60:0C:11:F7"));
    QCOMPARE(line->outcome, Outcome::pass);
    // The line copy keeps the station's own start and end times, not times of its arrival.
    QCOMPARE(line->startedMs, local->startedMs);
    QCOMPARE(line->endedMs, local->endedMs);
    QCOMPARE(line->failures, QStringList{QStringLiteral("升级firmware失败")});
    // The transcript survives the line unchanged, every byte value, zero and 0xFF included.
    QCOMPARE(line->transcript, awkwardBytes());
    // The local file marks the record with a positive forwarded_ms once the line has it.
    QVERIFY(file.value(QStringLiteral("SELECT forwarded_ms FROM records")).toLongLong() > 0);

    // kv-journal reads the same record from the line.
    QProcess tool;
    // KV_JOURNAL_PROGRAM is a compile-time definition holding the tool's path.
    tool.start(QStringLiteral(KV_JOURNAL_PROGRAM),
               {QStringLiteral("--database"), server.conninfo(database), QStringLiteral("show"), id});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    const QByteArray shown = tool.readAllStandardOutput();
    // The tool prints an "id: " header line first. Then, after the first blank line, it prints the
    // transcript byte for byte.
    QVERIFY(shown.startsWith("id: " + id.toLatin1() + '\n'));
    QCOMPARE(shown.mid(shown.indexOf("\n\n") + 2), awkwardBytes());
}

void TestJournalLine::slotAndTransfersForwarded_data()
{
    // The rows are slot 0 with no transfer, slot 1 with two complete files, and slot 8 with a
    // missing file, an empty file and a cut transfer.
    addSlotTransferRows();
}

void TestJournalLine::slotAndTransfersForwarded()
{
    QFETCH(int, slot);
    QFETCH(QList<JournalTransfer>, transfers);
    const QString database = newDatabase();
    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1"), server.conninfo(database)));
    journal.start();
    const QString id = slotRun(journal, slot, transfers, Outcome::pass);
    QTRY_COMPARE_WITH_TIMEOUT(lineRecords(database), 1, 5000);
    compareKept(lineDb(database), id, slot, transfers);
}

void TestJournalLine::olderLineSchemaUpgraded()
{
    const QString database = newDatabase();
    { // the tables as stations of the program before slots left them, with one of their records
        QSqlDatabase db = lineDb(database);
        QString error;
        // The current schema is created first and then cut back to the older shape: the transfers
        // table and the slot column are removed. A row is then inserted as an older station would
        // have written it.
        QVERIFY2(ensureLineSchema(db, &error), qPrintable(error));
        QSqlQuery query(db);
        for (const QString &sql :
             {QStringLiteral("DROP TABLE transfers"), QStringLiteral("ALTER TABLE records DROP COLUMN slot"),
              QStringLiteral("INSERT INTO records (id, station, port, started_ms, ended_ms, wan, sn, device_code, "
                             "outcome, program_version) VALUES ('old-1', 'bench-9', '/dev/ttyS0', 1000, 2000, "
                             "'A4:5E:60:0C:11:F8', 'KVM411A202612160002', '00000000', 'pass', '0.9')")})
            QVERIFY2(query.exec(sql), qPrintable(query.lastError().text()));
    }
    // Read as it is, before any newer station touched it: no slot.
    QString error;
    // value_or gives an empty station when the read fails. That turns a failed read into a
    // comparison failure instead of a dereference of an empty optional.
    QCOMPARE(readRecord(lineDb(database), QStringLiteral("old-1"), &error).value_or(JournalRecord{}).station,
             QStringLiteral("bench-9"));

    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1"), server.conninfo(database)));
    journal.start();
    const QList<JournalTransfer> transfers{
        {transferEndMs, QStringLiteral("uboot.bin"), -1, 4, 0, false, QStringLiteral("File not found")}};
    const QString id = slotRun(journal, 5, transfers, Outcome::fail);
    // Two records means the journal upgraded the tables in place and kept the old row beside its
    // new one.
    QTRY_COMPARE_WITH_TIMEOUT(lineRecords(database), 2, 5000);
    compareKept(lineDb(database), id, 5, transfers);
    const std::optional<JournalRecord> old = readRecord(lineDb(database), QStringLiteral("old-1"), &error);
    QVERIFY2(old, qPrintable(error));
    // The old row reads back through the upgraded schema as slot 0 with no transfers.
    QCOMPARE(describe(old->slot, old->transfers), describe(0, {}));
}

void TestJournalLine::holdsRecordsWhileTheServerIsDown()
{
    const QString database = newDatabase();
    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1"), server.conninfo(database)));
    QSignalSpy statuses(&journal, &Journal::lineStatusChanged);
    journal.start();
    // The line must be reachable first, so that stopping the server is seen as a loss rather than
    // as a line never reached.
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(statuses).reachable, 5000);

    QString error;
    QVERIFY2(server.stop(&error), qPrintable(error));
    QStringList closed;
    for (int board = 1; board <= 3; ++board) {
        // The three boards get WANs a45e600c11f1 to a45e600c11f3 and SNs ending 0001 to 0003.
        closed.append(boardRun(journal, QStringLiteral("a45e600c11f%1").arg(board),
                               QStringLiteral("KVM411A20261216000%1").arg(board), Outcome::pass));
    }
    // All three are held: the waiting count reaches 3, and the status gives a reason.
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(statuses).waiting, 3, 5000);
    QVERIFY(!lastStatus(statuses).reachable);
    QVERIFY(!lastStatus(statuses).problem.isEmpty());

    QVERIFY2(server.start(&error), qPrintable(error));
    // Once the server is back, everything held must be forwarded within 15 s.
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(statuses).waiting, 0, 15000);
    QVERIFY(lastStatus(statuses).reachable);

    QSqlQuery query(lineDb(database));
    QVERIFY2(query.exec(QStringLiteral("SELECT id FROM records ORDER BY arrival")), qPrintable(query.lastError().text()));
    QStringList arrived;
    while (query.next())
        arrived.append(query.value(0).toString());
    // Comparing full lists proves each record arrived exactly once, in the order it was closed.
    QCOMPARE(arrived, closed);
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM failures")) && query.next());
    // One failure per record: three in all, so no failure was sent twice.
    QCOMPARE(query.value(0).toInt(), 3);
}

void TestJournalLine::stationsShareOneLine()
{
    const QString database = newDatabase();
    TwoStations stations(server.conninfo(database));
    Journal &first = stations.first;
    Journal &second = stations.second;
    stations.start();
    QTRY_VERIFY_WITH_TIMEOUT(stations.bothReachable(), 5000);

    boardRun(first, QStringLiteral("a45e600c11f1"), QStringLiteral("KVM411A202612160001"), Outcome::pass);
    boardRun(second, QStringLiteral("a45e600c11f2"), QStringLiteral("KVM411A202612160002"), Outcome::pass);
    QTRY_COMPARE_WITH_TIMEOUT(lineRecords(database), 2, 5000);

    // The second station asks about the first station's WAN with a new SN. The line refuses it and
    // names bench-1 and the SN that WAN already passed with.
    IdentityVerdict verdict = lookUp(second, QStringLiteral("a45e600c11f1"), QStringLiteral("KVM411A202612160009"));
    QCOMPARE(verdict.allowed, false);
    QCOMPARE(verdict.source, QStringLiteral("line journal"));
    QCOMPARE(verdict.conflictStation, QStringLiteral("bench-1"));
    QCOMPARE(verdict.conflictSn, QStringLiteral("KVM411A202612160001"));

    // This time the SN is the one reused. The conflict reports bench-2's WAN in its line form.
    verdict = lookUp(first, QStringLiteral("a45e600c11f9"), QStringLiteral("KVM411A202612160002"));
    QCOMPARE(verdict.allowed, false);
    QCOMPARE(verdict.source, QStringLiteral("line journal"));
    QCOMPARE(verdict.conflictStation, QStringLiteral("bench-2"));
    QCOMPARE(verdict.conflictWan, QStringLiteral("A4:5E:60:0C:11:F2"));

    // The exact pair already on the line is allowed, so running the same board again passes.
    verdict = lookUp(second, QStringLiteral("a45e600c11f1"), QStringLiteral("KVM411A202612160001"));
    QVERIFY(verdict.allowed);
    QCOMPARE(verdict.source, QStringLiteral("line journal"));
}

void TestJournalLine::passwordInTheSettingRefused()
{
    JournalFile file;
    // The password is appended to the conninfo to check that the journal refuses to connect with
    // it.
    Journal journal(file.settings(QStringLiteral("bench-1"), server.conninfo(newDatabase()) + " password=secret"));
    QSignalSpy statuses(&journal, &Journal::lineStatusChanged);
    journal.start();
    QTRY_VERIFY_WITH_TIMEOUT(!lastStatus(statuses).problem.isEmpty(), 5000);
    QVERIFY(!lastStatus(statuses).reachable);
    // The problem text must name the password= setting and point to .pgpass.
    QVERIFY2(lastStatus(statuses).problem.contains(QStringLiteral("password=")),
             qPrintable(lastStatus(statuses).problem));
    QVERIFY2(lastStatus(statuses).problem.contains(QStringLiteral(".pgpass")),
             qPrintable(lastStatus(statuses).problem));

    // The local journal answers look-ups meanwhile.
    const IdentityVerdict verdict = lookUp(journal, QStringLiteral("a45e600c11f7"), QStringLiteral("KVM1"));
    // This pair is unknown to the empty local file, so the local journal allows it while the line
    // is refused.
    QVERIFY(verdict.allowed);
    QCOMPARE(verdict.source, QStringLiteral("local journal"));
}

void TestJournalLine::offlineCheckSaidAloud_data()
{
    QTest::addColumn<bool>("requireLine");
    QTest::newRow("checked here, with a warning") << false;
    QTest::newRow("Journal/RequireLine refuses") << true;
}

void TestJournalLine::offlineCheckSaidAloud()
{
    QFETCH(bool, requireLine);
    JournalFile file;
    JournalSettings settings = file.settings(QStringLiteral("bench-1"), server.conninfo(newDatabase()));
    settings.requireLine = requireLine;
    Journal journal(settings);
    QSignalSpy statuses(&journal, &Journal::lineStatusChanged);
    journal.start();
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(statuses).reachable, 5000);
    QString error;
    QVERIFY2(server.stop(&error), qPrintable(error));

    const IdentityVerdict verdict = lookUp(journal, QStringLiteral("a45e600c11f7"), QStringLiteral("KVM1"));
    // The server is restarted before any check, so a failing check cannot leave it stopped for the
    // tests that follow.
    startServer();
    QVERIFY(verdict.lineUnreachable);
    QCOMPARE(verdict.source, QStringLiteral("local journal"));
    // When the line is unreachable, RequireLine turns an otherwise allowed pair into a refusal.
    QCOMPARE(verdict.allowed, !requireLine);
    if (requireLine) {
        QVERIFY2(verdict.message().contains(QStringLiteral("Journal/RequireLine")), qPrintable(verdict.message()));
        QCOMPARE(verdict.warning(), QString());
    } else {
        QCOMPARE(verdict.message(), QString());
        QCOMPARE(verdict.warning(), QStringLiteral("checked on this station only (line journal unreachable)"));
    }
}

void TestJournalLine::silentServerAnsweredWithinTwoSeconds()
{
    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1"), server.conninfo(newDatabase())));
    QSignalSpy statuses(&journal, &Journal::lineStatusChanged);
    QSignalSpy answers(&journal, &Journal::identityChecked);
    journal.start();
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(statuses).reachable, 5000);

    Thaw thaw{server};
    // While frozen, the server stops answering. Thaw undoes this even if a check below returns
    // early.
    QVERIFY(server.freeze(true));
    QElapsedTimer clock;
    clock.start();
    const IdentityVerdict first = lookUp(journal, QStringLiteral("a45e600c11f7"), QStringLiteral("KVM1"));
    const qint64 firstMs = clock.restart();
    const IdentityVerdict second = lookUp(journal, QStringLiteral("a45e600c11f8"), QStringLiteral("KVM2"));
    const qint64 secondMs = clock.elapsed();
    // The first question has to wait for the silent line, but it must still get an answer within
    // about two seconds.
    QVERIFY2(firstMs < 2500, qPrintable(QString::number(firstMs)));
    QVERIFY2(secondMs < 500, qPrintable(QString::number(secondMs))); // the line is known silent now
    // Both answers come from the local journal: allowed, and marked as checked without the line.
    for (const IdentityVerdict &verdict : {first, second}) {
        QVERIFY(verdict.allowed);
        QVERIFY(verdict.lineUnreachable);
    }
    QVERIFY(!lastStatus(statuses).reachable);

    // Once the server answers again, its late answers are dropped: one
    // answer per question.
    QVERIFY(server.freeze(false));
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(statuses).reachable, 10000);
    // Extra time for any late answer from the thawed server to show up. Exactly two answers must
    // remain, one per question.
    QTest::qWait(500);
    QCOMPARE(answers.size(), 2);
    // With the line back, a new question is answered by the line again.
    QVERIFY(!lookUp(journal, QStringLiteral("a45e600c11f9"), QStringLiteral("KVM3")).lineUnreachable);
}

void TestJournalLine::conflictsFoundWhenTheLineReturns()
{
    const QString database = newDatabase();
    TwoStations stations(server.conninfo(database));
    Journal &first = stations.first;
    Journal &second = stations.second;
    // The spies are made before start, so no attention signal is missed.
    QSignalSpy firstAttention(&first, &Journal::lineAttention);
    QSignalSpy secondAttention(&second, &Journal::lineAttention);
    stations.start();
    QTRY_VERIFY_WITH_TIMEOUT(stations.bothReachable(), 5000);
    QString error;
    QVERIFY2(server.stop(&error), qPrintable(error));

    // Each station checks on its own journal only, and both pass one WAN.
    const QString wan = QStringLiteral("a45e600c11f7");
    QVERIFY(lookUp(first, wan, QStringLiteral("KVM411A202612160001")).lineUnreachable);
    boardRun(first, wan, QStringLiteral("KVM411A202612160001"), Outcome::pass);
    // The second station checks only its own file, which has never seen this WAN. So the same WAN
    // passes on both stations.
    QVERIFY(lookUp(second, wan, QStringLiteral("KVM411A202612160002")).allowed);
    boardRun(second, wan, QStringLiteral("KVM411A202612160002"), Outcome::pass);
    startServer();
    // Both held records have up to 20 s to reach the line after the server restarts.
    QTRY_COMPARE_WITH_TIMEOUT(lineRecords(database), 2, 20000);

    // The attention lines of a spy's latest signal, or an empty list if it has none.
    const auto shown = [](const QSignalSpy &spy) {
        return spy.isEmpty() ? QStringList() : spy.last().first().toStringList();
    };
    // Either station may be the one to report the conflict, so the test follows whichever did.
    QTRY_VERIFY_WITH_TIMEOUT(shown(firstAttention).size() + shown(secondAttention).size() >= 1, 10000);
    const bool firstSaw = !shown(firstAttention).isEmpty();
    Journal &saw = firstSaw ? first : second;
    QSignalSpy &attention = firstSaw ? firstAttention : secondAttention;
    // The attention line names the WAN in its line form and both SNs it passed with.
    const QString line = shown(attention).first();
    QVERIFY2(line.contains(QStringLiteral("A4:5E:60:0C:11:F7")) && line.contains(QStringLiteral("KVM411A202612160001"))
                 && line.contains(QStringLiteral("KVM411A202612160002")),
             qPrintable(line));

    QProcess tool;
    // The local file of the reporting station lists the conflict with a "new" field.
    tool.start(QStringLiteral(KV_JOURNAL_PROGRAM),
               {QStringLiteral("--file"), (firstSaw ? stations.firstFile : stations.secondFile).path,
                QStringLiteral("conflicts")});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.readAllStandardOutput().contains("\tnew\t"));
    // The line engineer sees the same pair in the line database.
    tool.start(QStringLiteral(KV_JOURNAL_PROGRAM),
               {QStringLiteral("--database"), server.conninfo(database), QStringLiteral("conflicts")});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    // The line database shows exactly one conflict line for the pair.
    const QList<QByteArray> onLine = tool.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(onLine.size(), 1);
    QVERIFY2(onLine.first().contains("WAN A4:5E:60:0C:11:F7 passed with two SNs"), onLine.first().constData());

    // After the conflicts are acknowledged, the next attention signal carries an empty list.
    saw.acknowledgeConflicts();
    QTRY_VERIFY_WITH_TIMEOUT(shown(attention).isEmpty(), 5000);
}

void TestJournalLine::refusedRecordSetAsideWhileTheNextArrives()
{
    const QString database = newDatabase();
    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1"), server.conninfo(database)));
    QSignalSpy statuses(&journal, &Journal::lineStatusChanged);
    QSignalSpy attention(&journal, &Journal::lineAttention);
    journal.start();
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(statuses).reachable, 5000);
    // The line's SN column is narrower than this station's serial numbers.
    QSqlQuery narrow(lineDb(database));
    // The 19-character SN KVM411A202612160001 no longer fits in 8 characters, but the next
    // record's KVM2 does.
    QVERIFY2(narrow.exec(QStringLiteral("ALTER TABLE records ALTER COLUMN sn TYPE varchar(8)")),
             qPrintable(narrow.lastError().text()));

    const QString refused = boardRun(journal, QStringLiteral("a45e600c11f1"), QStringLiteral("KVM411A202612160001"),
                                     Outcome::pass);
    const QString next = boardRun(journal, QStringLiteral("a45e600c11f2"), QStringLiteral("KVM2"), Outcome::pass);
    // Only the next record arrives. The waiting count still drops to 0, so the refused record is
    // set aside rather than retried.
    QTRY_COMPARE_WITH_TIMEOUT(lineRecords(database), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(statuses).waiting, 0, 5000);
    QString error;
    QVERIFY(readRecord(lineDb(database), next, &error));
    QVERIFY(lastStatus(statuses).reachable);

    QTRY_VERIFY_WITH_TIMEOUT(!attention.isEmpty() && !attention.last().first().toStringList().isEmpty(), 5000);
    const QString shown = attention.last().first().toStringList().first();
    // The attention line counts the refused records and passes on the server's "too long" reason.
    QVERIFY2(shown.startsWith(QStringLiteral("1 records refused")) && shown.contains(QStringLiteral("too long")),
             qPrintable(shown));
    // The local record keeps the same reason, and the tool's rejected listing starts with its id.
    QVERIFY2(file.read(refused)->rejectedReason.contains(QStringLiteral("too long")),
             qPrintable(file.read(refused)->rejectedReason));

    QProcess tool;
    tool.start(QStringLiteral(KV_JOURNAL_PROGRAM), {QStringLiteral("--file"), file.path, QStringLiteral("rejected")});
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.readAllStandardOutput().startsWith(refused.toLatin1() + '\t'));
}

void TestJournalLine::restartedServerNoticed()
{
    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1"), server.conninfo(newDatabase())));
    QSignalSpy statuses(&journal, &Journal::lineStatusChanged);
    journal.start();
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(statuses).reachable, 5000);
    // An idle station: nothing asks the line anything.
    QString error;
    QVERIFY2(server.stop(&error), qPrintable(error));
    // Nothing asks the line anything, yet the loss must show within 12 s, so the journal notices
    // it without any request.
    QTRY_VERIFY_WITH_TIMEOUT(!lastStatus(statuses).reachable, 12000);
    startServer();
    // After the restart, the return must show within 15 s, and the problem text must be cleared.
    QTRY_VERIFY_WITH_TIMEOUT(lastStatus(statuses).reachable, 15000);
    QCOMPARE(lastStatus(statuses).problem, QString());
}

// A QCoreApplication main with no GUI. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestJournalLine)
#include "tst_journal_line.moc"

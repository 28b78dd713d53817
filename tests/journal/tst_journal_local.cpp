// The local journal on a real SQLite file: a record's life, the transcript's
// bytes, a board's slot and TFTP transfers, a station killed in the middle of a board, the schema's version,
// the identity guard, and failures the operator must see.

#include "AwkwardBytes.h"
#include "JournalFile.h"
#include "LocalSchema.h"
#include "SlotTransfers.h"
#include "StepTimes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

// Drives the journal against real SQLite files in temporary folders and checks what lands on disk
// through other connections. Most tests build a JournalFile, run a Journal for a station name
// inside a block, and read back after the block closes with file.read, file.value or file.db.
// Writes happen in the background, so QTRY macros and signal spies on localFailure and
// intentRecorded wait for them; an empty localFailure text marks that writing works again. The
// guard, slot and step-time tests are data-driven. The killed-station test runs a helper program
// and kills it with SIGKILL.
struct PastRecord {
    QString wan;
    QString sn;
    QString outcome;
    QString station;
};

} // namespace

// Registers the list of past records and ChunkTime with Qt's metatype system so QTest::addColumn
// and QFETCH can carry them in data rows.
Q_DECLARE_METATYPE(QList<PastRecord>)
Q_DECLARE_METATYPE(ChunkTime)

namespace {

// The outcome of a record in the file at `path`, through a connection of
// its own.
QString fileOutcome(const QString &path, const QString &id)
{
    // Stays empty when the open, the query or the row fails, so a QTRY comparison against it keeps
    // retrying until the writer has caught up.
    QString outcome;
    {
        // A named connection used only here, so this read shares no handle with the journal under
        // test or with JournalFile.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outcome-reader"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        // All three steps must succeed; a record not yet written leaves the outcome empty instead
        // of failing the test.
        if (db.open() && query.exec(QStringLiteral("SELECT outcome FROM records WHERE id = '%1'").arg(id)) && query.next())
            outcome = query.value(0).toString();
    }
    // removeDatabase comes after the inner block has destroyed db and query, because Qt warns and
    // keeps a connection while handles to it still exist.
    QSqlDatabase::removeDatabase(QStringLiteral("outcome-reader"));
    return outcome;
}

} // namespace

// Each *_data slot feeds rows to the slot of the same name, which runs once per row.
class TestJournalLocal : public QObject {
    Q_OBJECT

private slots:
    void recordLifeCycle();
    void slotAndTransfersKept_data();
    void slotAndTransfersKept();
    void killedStationLeavesItsRecordInterrupted();
    void schemaCreatedAtVersion();
    void olderSchemaUpgraded_data();
    void olderSchemaUpgraded();
    void guard_data();
    void guard();
    void unwritableFileReported();
    void lockedFileReportedThenWritten();
    void writeRefusedForGoodHoldsNothingUp();
    void intentOnDiskBeforeTheAnswer();
    void intentRefusedWithinTwoSeconds_data();
    void intentRefusedWithinTwoSeconds();
    void filesPrivateWhateverTheUmask();
    void diskFullKeepsMemoryFlat();
    void stepTimes_data();
    void stepTimes();
};

namespace {

// Resident set size of this process in the kB the kernel prints, or -1 when /proc/self/status
// cannot be read or has no VmRSS line.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line "VmRSS:    12345 kB" gives "    12345 kB" after the six-character label, then
        // "12345 kB" once trimmed, and 12345 as its first space-separated field.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Waits for the answer to intent `request`; the problem, or "no answer".
QString intentAnswer(QSignalSpy &answers, quint64 request)
{
    // Up to 50 rounds with a 100 ms wait each, about five seconds in all: it checks the answers
    // caught so far, then waits for the next signal.
    for (int wait = 0; wait < 50; ++wait) {
        for (const QList<QVariant> &answer : std::as_const(answers)) {
            // Argument 0 is the request number and argument 1 the problem text; an empty text
            // means success, which callers compare against an empty QString.
            if (answer.at(0).toULongLong() == request)
                return answer.at(1).toString();
        }
        // wait returns as soon as a new signal arrives, so a prompt answer is seen at once;
        // answers to other requests stay in the spy and are skipped.
        answers.wait(100);
    }
    return QStringLiteral("no answer");
}

} // namespace

// Opens a record with a bare lower-case WAN and a placeholder device code, interleaves transcript
// pieces with failures and a later identity, closes it as failed, and checks what the file keeps.
void TestJournalLocal::recordLifeCycle()
{
    JournalFile file;
    const QByteArray bytes = awkwardBytes();
    QString id;
    {
        Journal journal(file.settings(QStringLiteral("bench-3")));
        journal.start();
        id = journal.openRecord(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("a45e600c11f7"),
                                QStringLiteral("KVM411A202612160001"), QStringLiteral("00000000"));
        // The transcript is split at byte 100 around a failure; the two pieces must come back
        // joined in order and equal to the whole.
        journal.appendTranscript(id, bytes.left(100));
        journal.addFailure(id, QStringLiteral("升级uboot失败"));
        journal.appendTranscript(id, bytes.mid(100));
        // The identity given here takes the place of the one given at open: the WAN reads back in
        // colon form and the device code as 20261216.
        journal.setIdentity(id, QStringLiteral("A4:5E:60:0C:11:F7"), QStringLiteral("KVM411A202612160001"),
                            QStringLiteral("20261216"));
        journal.addFailure(id, QStringLiteral("升级firmware失败"));

        // While the record is open its outcome reads as open and the transcript is already on
        // disk, before closeRecord is called.
        QTRY_COMPARE_WITH_TIMEOUT(file.read(id).value_or(JournalRecord{}).outcome, Outcome::open, 2000);
        QCOMPARE(file.read(id)->transcript, bytes);
        journal.closeRecord(id, Outcome::fail);
    }
    const std::optional<JournalRecord> record = file.read(id);
    QVERIFY(record);
    QCOMPARE(record->station, QStringLiteral("bench-3"));
    QCOMPARE(record->port, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(record->wan, QStringLiteral("A4:5E:60:0C:11:F7"));
    QCOMPARE(record->sn, QStringLiteral("KVM411A202612160001"));
    QCOMPARE(record->deviceCode, QStringLiteral("20261216"));
    QCOMPARE(record->outcome, Outcome::fail);
    // The program version comes from the settings, not from openRecord; the settings built by hand
    // elsewhere in this file use the same test-1.0.
    QCOMPARE(record->programVersion, QStringLiteral("test-1.0"));
    QCOMPARE(record->failures, (QStringList{QStringLiteral("升级uboot失败"), QStringLiteral("升级firmware失败")}));
    QCOMPARE(record->transcript, bytes);
    QVERIFY(record->startedMs > 0);
    QVERIFY(record->endedMs >= record->startedMs);
    // Once the record is closed, no rows remain in transcript_chunks, and the record's id is in
    // forward_queue.
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM transcript_chunks")).toInt(), 0);
    QCOMPARE(file.value(QStringLiteral("SELECT record_id FROM forward_queue")).toString(), id);
}

void TestJournalLocal::slotAndTransfersKept_data()
{
    addSlotTransferRows();
}

// addSlotTransferRows supplies each slot with its transfers; slotRun records them on a record
// closed as failed, and compareKept reads them back through file.db() after the journal is gone.
void TestJournalLocal::slotAndTransfersKept()
{
    QFETCH(int, slot);
    QFETCH(QList<JournalTransfer>, transfers);
    JournalFile file;
    QString id;
    {
        Journal journal(file.settings(QStringLiteral("bench-1")));
        journal.start();
        id = slotRun(journal, slot, transfers, Outcome::fail);
    }
    compareKept(file.db(), id, slot, transfers);
}

void TestJournalLocal::killedStationLeavesItsRecordInterrupted()
{
    JournalFile file;
    // Another station's unfinished record in the same file must stay open.
    QString othersId;
    {
        // bench-2 opens this record and never closes it, so the restart of bench-1 below must
        // leave it open.
        Journal other(file.settings(QStringLiteral("bench-2")));
        other.start();
        othersId = other.openRecord(QStringLiteral("/dev/ttyS1"), QStringLiteral("a45e600c11f8"),
                                    QStringLiteral("KVM411A202612160002"), QStringLiteral("00000000"));
    }

    QProcess station;
    // KV_KILLED_STATION is a helper program given at build time; it takes the file path and a
    // station name, and its output starts with the record id on the first line, followed later by
    // ready.
    station.start(QStringLiteral(KV_KILLED_STATION), {file.path, QStringLiteral("bench-1")});
    QVERIFY(station.waitForStarted());
    QByteArray said;
    // Output can arrive in pieces, so it is gathered until ready appears or ten seconds pass with
    // no output.
    while (!said.contains("ready\n") && station.waitForReadyRead(10000))
        said += station.readAllStandardOutput();
    QVERIFY2(said.contains("ready\n"), said.constData());
    const QString id = QString::fromLatin1(said.split('\n').value(0));
    ::kill(pid_t(station.processId()), SIGKILL);
    // The SIGKILL gives the station no chance to close its record; waitForFinished reaps the
    // process before the file is read.
    QVERIFY(station.waitForFinished());

    // What the killed station handed over is in the file, the record open.
    const std::optional<JournalRecord> left = file.read(id);
    QVERIFY(left);
    QCOMPARE(left->outcome, Outcome::open);
    // Three copies of awkwardBytes: all that the helper handed over before it said ready reached
    // the file.
    QCOMPARE(left->transcript, awkwardBytes().repeated(3));

    // The board was last heard from before the station said ready.
    const qint64 lastHeardBy = QDateTime::currentMSecsSinceEpoch();
    // A 50 ms pause puts the restart after lastHeardBy, so an end time stamped at the restart
    // would fail the check below.
    QTest::qWait(50);
    { // the station starts again
        Journal journal(file.settings(QStringLiteral("bench-1")));
        // Starting a journal under the same station name is what turns that station's leftover
        // open record into interrupted.
        journal.start();
    }
    const std::optional<JournalRecord> record = file.read(id);
    QCOMPARE(record->outcome, Outcome::interrupted);
    QVERIFY(record->endedMs >= record->startedMs);
    QVERIFY2(record->endedMs < lastHeardBy, "the end time is the last chunk's, not the restart's");
    QCOMPARE(record->transcript, awkwardBytes().repeated(3));
    QCOMPARE(record->failures, QStringList{QStringLiteral("升级uboot失败")});
    // Only the restarting station's records change; bench-2's record is still open.
    QCOMPARE(file.read(othersId)->outcome, Outcome::open);
}

void TestJournalLocal::schemaCreatedAtVersion()
{
    JournalFile file;
    {
        Journal journal(file.settings(QStringLiteral("bench-1")));
        journal.start();
    }
    // A new file carries localSchemaVersion in user_version and uses write-ahead logging, which is
    // also why the -wal and -shm files appear in the permission test.
    QCOMPARE(file.value(QStringLiteral("PRAGMA user_version")).toInt(), localSchemaVersion);
    QCOMPARE(file.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

// Each row gives an older schema version, the statements its program would have written beside the
// finished record, and how many intents that record should show after the upgrade.
void TestJournalLocal::olderSchemaUpgraded_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QStringList>("written"); // what that version's program wrote beside the finished record
    QTest::addColumn<int>("intents");

    // Row 1 writes nothing beside the record, rows 2 and 3 queue it for forwarding, and only row 3
    // adds an intent, so only row 3 expects one intent.
    const QString queued = QStringLiteral("INSERT INTO forward_queue (record_id) VALUES ('old-1')");
    QTest::newRow("1: before forwarding") << 1 << QStringList{} << 0;
    QTest::newRow("2: before intents and step times") << 2 << QStringList{queued} << 0;
    QTest::newRow("3: before slots and transfers")
        << 3
        << QStringList{queued, QStringLiteral("INSERT INTO intents (record_id, station, at_ms, wan, sn, device_code) "
                                              "VALUES ('old-1', 'bench-1', 900, 'A4:5E:60:0C:11:F7', "
                                              "'KVM411A202612160001', '00000000')")}
        << 1;
}

void TestJournalLocal::olderSchemaUpgraded()
{
    QFETCH(int, version);
    QFETCH(QStringList, written);
    QFETCH(int, intents);
    JournalFile file;
    { // a file of that version, made by its own steps, with a finished record
        QSqlDatabase db = file.db();
        QString error;
        // Stopping the upgrade at the row's version leaves the file at that version, which the
        // user_version check below confirms before any journal opens it.
        QVERIFY2(upgradeLocalSchema(db, version, &error), qPrintable(error));
        QSqlQuery insert(db);
        // x'00ff' is a two-byte blob that holds a zero byte; reading it back below shows that the
        // upgrade keeps binary transcripts byte for byte.
        QVERIFY(insert.exec(QStringLiteral(
            "INSERT INTO records (id, station, port, started_ms, ended_ms, wan, sn, device_code, outcome, "
            "program_version, transcript) VALUES ('old-1', 'bench-1', '/dev/ttyS0', 1000, 2000, "
            "'A4:5E:60:0C:11:F7', 'KVM411A202612160001', '00000000', 'pass', '0.9', x'00ff')")));
        for (const QString &sql : written)
            QVERIFY2(insert.exec(sql), qPrintable(insert.lastError().text()));
    }
    QCOMPARE(file.value(QStringLiteral("PRAGMA user_version")).toInt(), version);
    const QList<JournalTransfer> transfers{{transferEndMs, QStringLiteral("uboot.bin"), 262144, 812, 1, true, {}}};
    QString id;
    {
        Journal journal(file.settings(QStringLiteral("bench-1")));
        // Starting the journal on the older file brings it to localSchemaVersion before slotRun
        // writes a new record in slot 2 that passes.
        journal.start();
        id = slotRun(journal, 2, transfers, Outcome::pass);
    }
    QCOMPARE(file.value(QStringLiteral("PRAGMA user_version")).toInt(), localSchemaVersion);
    const std::optional<JournalRecord> old = file.read(QStringLiteral("old-1"));
    QVERIFY(old);
    QCOMPARE(old->transcript, QByteArray("\0\xff", 2));
    QCOMPARE(old->intents.size(), intents);
    // The old record gets no slot and no transfers: it must describe the same way as slot 0 with
    // an empty list.
    QCOMPARE(describe(old->slot, old->transfers), describe(0, {}));
    // old-1 comes first by seq in each row, including row 1, where nothing queued it before the
    // upgrade, so it stands ahead of the record that slotRun closes.
    QCOMPARE(file.value(QStringLiteral("SELECT record_id FROM forward_queue ORDER BY seq")).toString(),
             QStringLiteral("old-1"));
    compareKept(file.db(), id, 2, transfers);
}

// Rows give past records to write, the pair to look up, the expected verdict, and the SN of the
// passed record that conflicts, if any. Only passed records block a pair; failed and abandoned
// ones with other partners do not.
void TestJournalLocal::guard_data()
{
    QTest::addColumn<QList<PastRecord>>("past");
    QTest::addColumn<QString>("wan");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("conflictSn");

    const QString wan = QStringLiteral("A4:5E:60:0C:11:F7");
    const QString otherWan = QStringLiteral("A4:5E:60:0C:11:F8");
    const QString sn = QStringLiteral("KVM411A202612160001");
    const QString otherSn = QStringLiteral("KVM411A202612160002");
    const QString pass = Outcome::pass;
    const QString here = QStringLiteral("bench-1");

    QTest::newRow("empty journal") << QList<PastRecord>{} << wan << sn << true << QString();
    QTest::newRow("same pair passed before") << QList<PastRecord>{{wan, sn, pass, here}} << wan << sn << true
                                             << QString();
    // The bare hex WAN must match the stored colon form, and the dashed form below must match too,
    // so the guard compares WANs in a common form.
    QTest::newRow("same pair, WAN written without colons")
        << QList<PastRecord>{{wan, sn, pass, here}} << QStringLiteral("a45e600c11f7") << sn << true << QString();
    // conflictSn is the SN of the passed record: otherSn when the WAN passed with another SN, and
    // the looked-up SN itself when that SN passed with another WAN.
    QTest::newRow("WAN passed with another SN") << QList<PastRecord>{{wan, otherSn, pass, here}} << wan << sn << false
                                                << otherSn;
    QTest::newRow("WAN in another form passed with another SN")
        << QList<PastRecord>{{wan, otherSn, pass, here}} << QStringLiteral("a4-5e-60-0c-11-f7") << sn << false
        << otherSn;
    QTest::newRow("SN passed with another WAN") << QList<PastRecord>{{otherWan, sn, pass, here}} << wan << sn << false
                                                << sn;
    // The station does not matter: a pass recorded by bench-9 in the same file blocks bench-1.
    QTest::newRow("SN passed at another station")
        << QList<PastRecord>{{otherWan, sn, pass, QStringLiteral("bench-9")}} << wan << sn << false << sn;
    QTest::newRow("only failed and abandoned with other pairs")
        << QList<PastRecord>{{wan, otherSn, Outcome::fail, here}, {otherWan, sn, Outcome::abandoned, here}} << wan
        << sn << true << QString();
    // A later pass of this same pair counts, while the earlier failure of the WAN with another SN
    // does not block.
    QTest::newRow("failed with another SN, then this pair passed")
        << QList<PastRecord>{{wan, otherSn, Outcome::fail, here}, {wan, sn, pass, here}} << wan << sn << true
        << QString();
    QTest::newRow("unrelated boards passed")
        << QList<PastRecord>{{otherWan, otherSn, pass, here}} << wan << sn << true << QString();
}

void TestJournalLocal::guard()
{
    QFETCH(QList<PastRecord>, past);
    QFETCH(QString, wan);
    QFETCH(QString, sn);
    QFETCH(bool, allowed);
    QFETCH(QString, conflictSn);

    JournalFile file;
    for (const PastRecord &record : past) {
        // Each past record is written by a journal under its own station name, opened and closed
        // at once; that journal is destroyed at the end of each loop turn.
        Journal journal(file.settings(record.station));
        journal.start();
        const QString id = journal.openRecord(QStringLiteral("/dev/ttyS0"), record.wan, record.sn,
                                              QStringLiteral("00000000"));
        journal.closeRecord(id, record.outcome);
    }
    Journal journal(file.settings(QStringLiteral("bench-1")));
    journal.start();
    const IdentityVerdict verdict = lookUp(journal, wan, sn);
    QVERIFY2(verdict.error.isEmpty(), qPrintable(verdict.error));
    QCOMPARE(verdict.allowed, allowed);
    // The verdict names its source, and here only the local journal answers.
    QCOMPARE(verdict.source, QStringLiteral("local journal"));
    QCOMPARE(verdict.conflictSn, conflictSn);
    // A refusal carries when and at which station the conflicting record passed, and a message
    // that names its WAN.
    if (!allowed) {
        QVERIFY(verdict.conflictPassedMs > 0);
        QVERIFY(!verdict.conflictStation.isEmpty());
        QVERIFY2(verdict.message().contains(verdict.conflictWan), qPrintable(verdict.message()));
    }
}

void TestJournalLocal::unwritableFileReported()
{
    QTemporaryDir folder;
    // A plain file stands where a folder should be, so the journal path under it can be neither
    // made nor opened, whatever the permissions and even for root.
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    const QString path = blocker.fileName() + QStringLiteral("/journal.sqlite3");

    // Settings built by hand: the path, an empty second field, the station and the program
    // version.
    Journal journal({path, {}, QStringLiteral("bench-1"), QStringLiteral("test-1.0")});
    QSignalSpy failures(&journal, &Journal::localFailure);
    journal.start();
    // The failure arrives as a signal some time after start, and its text names the path so the
    // operator can see which file is at fault.
    QVERIFY(failures.wait(5000));
    QVERIFY2(failures.first().first().toString().contains(path), qPrintable(failures.first().first().toString()));

    // With no file to read, the identity guard refuses the pair instead of allowing it, and fills
    // error.
    const IdentityVerdict verdict = lookUp(journal, QStringLiteral("A4:5E:60:0C:11:F7"), QStringLiteral("KVM1"));
    QVERIFY(!verdict.allowed);
    QVERIFY(!verdict.error.isEmpty());
}

void TestJournalLocal::lockedFileReportedThenWritten()
{
    JournalFile file;
    {
        // A first journal creates the file, so BEGIN EXCLUSIVE below has a database to lock.
        Journal journal(file.settings(QStringLiteral("bench-1")));
        journal.start();
    }
    // Another program holds the file's write lock for longer than the
    // journal waits.
    QSqlQuery lock(file.db());
    // lock lives until the COMMIT below and holds the exclusive lock through file.db()'s
    // connection for that whole time.
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    Journal journal(file.settings(QStringLiteral("bench-1")));
    QSignalSpy failures(&journal, &Journal::localFailure);
    journal.start();
    const QString id = journal.openRecord(QStringLiteral("/dev/ttyS0"), QStringLiteral("a45e600c11f7"),
                                          QStringLiteral("KVM411A202612160001"), QStringLiteral("00000000"));
    journal.appendTranscript(id, awkwardBytes());
    // Up to 10 s, because the journal first waits out its own lock timeout before it reports.
    QVERIFY(failures.wait(10000));
    QVERIFY2(failures.last().first().toString().contains(QStringLiteral("locked")),
             qPrintable(failures.last().first().toString()));

    QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    // An empty localFailure text is the all-clear once the lock is released; the transcript that
    // was held back then reaches the file.
    QTRY_VERIFY_WITH_TIMEOUT(failures.last().first().toString().isEmpty(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(file.read(id).value_or(JournalRecord{}).transcript, awkwardBytes(), 2000);
}

void TestJournalLocal::writeRefusedForGoodHoldsNothingUp()
{
    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1")));
    QSignalSpy failures(&journal, &Journal::localFailure);
    journal.start();
    // newRecordId lets the test choose the id and pass it to openRecord, so the duplicate open
    // below can reuse it.
    const QString id = Journal::newRecordId();
    journal.openRecord(QStringLiteral("/dev/ttyS0"), QStringLiteral("a45e600c11f7"), QStringLiteral("KVM1"),
                       QStringLiteral("0"), id);
    QTRY_COMPARE_WITH_TIMEOUT(file.read(id).value_or(JournalRecord{}).outcome, Outcome::open, 2000);
    // The same id opened again: the file refuses that write for good.
    journal.openRecord(QStringLiteral("/dev/ttyS0"), QStringLiteral("a45e600c11f7"), QStringLiteral("KVM1"),
                       QStringLiteral("0"), id);
    journal.appendTranscript(id, awkwardBytes());
    journal.closeRecord(id, Outcome::pass);
    // Writes after the refused one still go through: the transcript and the pass outcome arrive in
    // spite of the refusal.
    QTRY_COMPARE_WITH_TIMEOUT(file.read(id).value_or(JournalRecord{}).outcome, Outcome::pass, 2000);
    QCOMPARE(file.read(id)->transcript, awkwardBytes());
    // The refused write leaves a row in gaps whose reason holds SQLite's UNIQUE constraint text.
    QVERIFY2(file.value(QStringLiteral("SELECT reason FROM gaps")).toString().contains(QStringLiteral("UNIQUE")),
             qPrintable(file.value(QStringLiteral("SELECT reason FROM gaps")).toString()));
    // A permanent refusal is recorded, not signalled as a problem: every localFailure caught here
    // has an empty text.
    for (const QList<QVariant> &failure : std::as_const(failures))
        QCOMPARE(failure.first().toString(), QString());
}

void TestJournalLocal::intentOnDiskBeforeTheAnswer()
{
    JournalFile file;
    Journal journal(file.settings(QStringLiteral("bench-1")));
    QSignalSpy answers(&journal, &Journal::intentRecorded);
    journal.start();
    const QString reserved = Journal::newRecordId();
    // Two calls return different ids.
    QVERIFY(reserved != Journal::newRecordId());
    // Given an id, openRecord returns that same id; the WAN, SN and device code are left empty
    // here and arrive later with the intent.
    QCOMPARE(journal.openRecord(QStringLiteral("/dev/ttyS0"), QString(), QString(), QString(), reserved), reserved);
    // 7 is the request number that the answer echoes, and intentAnswer matches on it.
    journal.recordIntent(7, reserved, QStringLiteral("a45e600c11f7"), QStringLiteral("KVM411A202612160001"),
                         QStringLiteral("20261216"));
    QCOMPARE(intentAnswer(answers, 7), QString());
    // On disk at the answer, read by another connection.
    QCOMPARE(file.value(QStringLiteral("SELECT wan || ' ' || sn || ' ' || device_code || ' ' || station FROM intents "
                                       "WHERE record_id = '%1'")
                            .arg(reserved))
                 .toString(),
             QStringLiteral("A4:5E:60:0C:11:F7 KVM411A202612160001 20261216 bench-1"));
    journal.closeRecord(reserved, Outcome::pass);
    // After the record is closed, reading it back shows its one intent.
    QTRY_COMPARE_WITH_TIMEOUT(file.read(reserved).value_or(JournalRecord{}).intents.size(), 1, 2000);
}

void TestJournalLocal::intentRefusedWithinTwoSeconds_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("file locked by another program") << true;
    QTest::newRow("folder cannot be made") << false;
}

void TestJournalLocal::intentRefusedWithinTwoSeconds()
{
    QFETCH(bool, locked);
    JournalFile file;
    QString path = file.path;
    QSqlQuery lock(file.db());
    if (locked) {
        // A short-lived journal creates the file; it is destroyed at the end of this statement,
        // before the lock is taken.
        Journal({path, {}, QStringLiteral("bench-1"), QStringLiteral("test-1.0")}).start();
        QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    } else {
        QFile blocker(file.folder.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        // As in unwritableFileReported, the plain file makes the folder impossible to create.
        path = blocker.fileName() + QStringLiteral("/journal.sqlite3");
    }
    Journal journal({path, {}, QStringLiteral("bench-1"), QStringLiteral("test-1.0")});
    QSignalSpy answers(&journal, &Journal::intentRecorded);
    journal.start();
    QElapsedTimer clock;
    clock.start();
    journal.recordIntent(1, Journal::newRecordId(), QStringLiteral("a45e600c11f7"), QStringLiteral("KVM1"),
                         QStringLiteral("20261216"));
    const QString problem = intentAnswer(answers, 1);
    // The refusal must come within 2.5 s even though the writer may still be blocked behind the
    // lock.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    // Both the locked file and the missing folder give a problem that starts with this phrase.
    QVERIFY2(problem.startsWith(QStringLiteral("the journal cannot write")), qPrintable(problem));
    if (locked)
        lock.exec(QStringLiteral("COMMIT"));
    QTest::qWait(2500); // a late answer from the writer is not passed on
    // Exactly one answer for request 1: the refusal, with nothing more after the lock is released.
    QCOMPARE(answers.size(), 1);
}

void TestJournalLocal::filesPrivateWhateverTheUmask()
{
    QTemporaryDir top;
    // Two folder levels that do not exist yet, so the journal must create both.
    const QString path = top.filePath(QStringLiteral("share/kv-station/journal.sqlite3"));
    // A umask of 0 would leave new files and folders open to everyone, so the modes checked below
    // must come from the journal itself; the old mask is restored afterwards.
    const mode_t before = ::umask(0);
    {
        Journal journal({path, {}, QStringLiteral("bench-1"), QStringLiteral("test-1.0")});
        journal.start();
        journal.closeRecord(journal.openRecord(QStringLiteral("/dev/ttyS0"), QStringLiteral("a45e600c11f7"),
                                               QStringLiteral("KVM1"), QStringLiteral("0")),
                            Outcome::pass);
        // The -shm file exists only once SQLite is working in WAL mode, so waiting for it makes
        // sure all three files are there to check.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path + QStringLiteral("-shm")), 2000);
        // QFileInfo's user, group and other bits: 0x0600 is rw for the owner alone.
        const auto modeOf = [](const QString &file) { return int(QFileInfo(file).permissions()) & 0x0777; };
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QCOMPARE(modeOf(path + suffix), 0x0600);
        // Both folders the journal created must be owner-only; top comes from QTemporaryDir and is
        // not checked.
        for (const QString &folder : {QFileInfo(path).absolutePath(), top.filePath(QStringLiteral("share"))})
            QCOMPARE(modeOf(folder), 0x0700);
    }
    ::umask(before);
}

void TestJournalLocal::diskFullKeepsMemoryFlat()
{
    // Mounting needs root, so the test is skipped for other users and wherever mount fails.
    if (::geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir mountPoint;
    const auto run = [](const QString &program, const QStringList &arguments) {
        return QProcess::execute(program, arguments) == 0;
    };
    if (!run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=2m", "tmpfs", mountPoint.path()}))
        QSKIP("cannot mount a tmpfs here");
    // The scope guard unmounts on every way out of the function, including a failed QVERIFY.
    const auto unmount = qScopeGuard([&] { run(QStringLiteral("umount"), {mountPoint.path()}); });
    const QString path = mountPoint.filePath(QStringLiteral("journal.sqlite3"));
    Journal journal({path, {}, QStringLiteral("bench-1"), QStringLiteral("test-1.0")});
    QSignalSpy failures(&journal, &Journal::localFailure);
    QSignalSpy intents(&journal, &Journal::intentRecorded);
    journal.start();
    const QString before = journal.openRecord(QStringLiteral("/dev/ttyS0"), QStringLiteral("a45e600c11f7"),
                                              QStringLiteral("KVM0"), QStringLiteral("0"));
    journal.closeRecord(before, Outcome::pass);
    // A first record is written before the disk fills and read back through fileOutcome's own
    // connection.
    QTRY_COMPARE_WITH_TIMEOUT(fileOutcome(path, before), Outcome::pass, 2000);

    QFile filler(mountPoint.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // Writes 4 KiB blocks until a short write or a failed flush shows that the tmpfs is full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    const QByteArray chunk(1024, 'c');
    const qint64 startKiB = residentKiB();
    // 300 boards, each with 64 chunks of 1 KiB: 300 × 64 = 19 200 KiB of transcript that cannot be
    // written.
    for (int board = 1; board <= 300; ++board) {
        // The board number, as four hex digits, finishes the WAN: board 300 gives a45e600c012c.
        const QString id = journal.openRecord(QStringLiteral("/dev/ttyS0"), QStringLiteral("a45e600c%1").arg(board, 4, 16, QLatin1Char('0')),
                                              QStringLiteral("KVM%1").arg(board), QStringLiteral("0"));
        for (int i = 0; i < 64; ++i)
            journal.appendTranscript(id, chunk);
        journal.closeRecord(id, Outcome::fail);
        // Every fiftieth board the test pauses 150 ms so the writer can run between bursts.
        if (board % 50 == 0)
            QTest::qWait(150);
    }
    // Gives the writer 1.5 s to settle before resident memory is measured again.
    QTest::qWait(1500);
    const qint64 grownKiB = residentKiB() - startKiB;
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer keeps freed memory aside: resident size says nothing there
    // 300 boards of 64 KiB: about 19 MiB if everything waited in memory.
    QVERIFY2(grownKiB < 8 * 1024, qPrintable(QStringLiteral("grew %1 KiB").arg(grownKiB)));
#else
    Q_UNUSED(grownKiB);
#endif
    // At least one failure was signalled, and the last one says that the disk is full and that
    // records were not kept.
    QVERIFY(!failures.isEmpty());
    const QString said = failures.last().first().toString();
    QVERIFY2(said.contains(QStringLiteral("full")) && said.contains(QStringLiteral("records not kept")), qPrintable(said));
    // While the disk is full, an intent is refused with the disk-full problem.
    journal.recordIntent(9, Journal::newRecordId(), QStringLiteral("a45e600c11f7"), QStringLiteral("KVM9"),
                         QStringLiteral("0"));
    QCOMPARE(intentAnswer(intents, 9), QStringLiteral("the journal cannot write: disk full"));

    // Room again: what waited is written, and the gap is on record.
    QVERIFY(QFile::remove(filler.fileName()));
    // Deleting the filler frees space; the writer recovers on its own and clears the failure with
    // an empty text.
    QTRY_VERIFY_WITH_TIMEOUT(failures.last().first().toString().isEmpty(), 5000);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("full-reader"));
    db.setDatabaseName(path);
    QVERIFY(db.open());
    QSqlQuery gaps(db);
    // gaps records how many records and transcript bytes were dropped, together with the reason.
    QVERIFY(gaps.exec(QStringLiteral("SELECT records, transcript_bytes, reason FROM gaps")) && gaps.next());
    QVERIFY(gaps.value(0).toInt() > 0);
    QVERIFY(gaps.value(1).toLongLong() > 0);
    QVERIFY2(gaps.value(2).toString().contains(QStringLiteral("full")), qPrintable(gaps.value(2).toString()));
    // finish, close and resetting db release every handle, so removeDatabase does not warn that
    // the connection is still in use.
    gaps.finish();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("full-reader"));
}

void TestJournalLocal::stepTimes_data()
{
    QTest::addColumn<QByteArray>("transcript");
    QTest::addColumn<QList<ChunkTime>>("times");
    QTest::addColumn<QList<qint64>>("steps"); // boot-loader transfer, firmware transfer, flash write

    const QByteArray uboot = "Input Uboot filename (uboot.bin) ==:Loading: ##\r\nBytes transferred = 9\r\n";
    const QByteArray firmware = "Input Linux Kernel filename ==:###\r\nNetBootFileXferSize= 00000009\r\nraspi_write\r\nDone!\r\n";
    const qint64 u = uboot.size();
    const qint64 f = firmware.size();
    // Each ChunkTime pairs a transcript byte offset with a time in ms, and each step is a
    // difference of two chunk times: 4000 − 1000 = 3000, 65000 − 5000 = 60000 and 80000 − 65000 =
    // 15000.
    QTest::newRow("every step, one chunk each")
        << uboot + firmware << QList<ChunkTime>{{36, 1000}, {u, 4000}, {u + 32, 5000}, {u + 70, 65000}, {u + f, 80000}}
        << QList<qint64>{3000, 60000, 15000};
    // The opening text spans the chunks that end at bytes 10 and 30, so the later time, 2000 ms,
    // is taken: 9000 − 2000 = 7000; with no firmware text, the other two steps are -1.
    QTest::newRow("marker split across chunks takes the later")
        << uboot << QList<ChunkTime>{{10, 1000}, {30, 2000}, {u, 9000}} << QList<qint64>{7000, -1, -1};
    QTest::newRow("no chunk times (older records)") << uboot + firmware << QList<ChunkTime>{}
                                                    << QList<qint64>{-1, -1, -1};
    // Forty bytes stop before the transfer's closing line, so none of the steps can be timed and
    // all three are -1.
    QTest::newRow("transfer never finished") << uboot.left(40) << QList<ChunkTime>{{40, 1000}}
                                             << QList<qint64>{-1, -1, -1};
}

void TestJournalLocal::stepTimes()
{
    QFETCH(QByteArray, transcript);
    QFETCH(QList<ChunkTime>, times);
    QFETCH(QList<qint64>, steps);
    const StepTimes measured = measureSteps(transcript, times);
    QCOMPARE((QList<qint64>{measured.bootloaderTransferMs, measured.firmwareTransferMs, measured.flashWriteMs}), steps);
    // Chunk times survive a round trip through their text form; only the count is compared.
    QCOMPARE(parseChunkTimes(formatChunkTimes(times)).size(), times.size());
}

// Runs the tests without a GUI application object; the moc include below supplies the meta-object
// for the slots declared in this file.
QTEST_GUILESS_MAIN(TestJournalLocal)
#include "tst_journal_local.moc"

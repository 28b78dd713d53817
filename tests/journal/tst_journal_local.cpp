// The local journal on a real SQLite file: a record's life, the transcript's
// bytes, a station killed in the middle of a board, the schema's version,
// the identity guard, and failures the operator must see.

#include "AwkwardBytes.h"
#include "JournalFile.h"
#include "LocalSchema.h"

#include <QProcess>

#include <csignal>

namespace {

struct PastRecord {
    QString wan;
    QString sn;
    QString outcome;
    QString station;
};

} // namespace

Q_DECLARE_METATYPE(QList<PastRecord>)

class TestJournalLocal : public QObject {
    Q_OBJECT

private slots:
    void recordLifeCycle();
    void killedStationLeavesItsRecordInterrupted();
    void schemaCreatedAtVersion();
    void olderSchemaUpgraded();
    void guard_data();
    void guard();
    void unwritableFileReported();
    void lockedFileReportedThenWritten();
};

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
        journal.appendTranscript(id, bytes.left(100));
        journal.addFailure(id, QStringLiteral("升级uboot失败"));
        journal.appendTranscript(id, bytes.mid(100));
        journal.setIdentity(id, QStringLiteral("A4:5E:60:0C:11:F7"), QStringLiteral("KVM411A202612160001"),
                            QStringLiteral("20261216"));
        journal.addFailure(id, QStringLiteral("升级firmware失败"));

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
    QCOMPARE(record->programVersion, QStringLiteral("test-1.0"));
    QCOMPARE(record->failures, (QStringList{QStringLiteral("升级uboot失败"), QStringLiteral("升级firmware失败")}));
    QCOMPARE(record->transcript, bytes);
    QVERIFY(record->startedMs > 0);
    QVERIFY(record->endedMs >= record->startedMs);
    QCOMPARE(file.value(QStringLiteral("SELECT count(*) FROM transcript_chunks")).toInt(), 0);
    QCOMPARE(file.value(QStringLiteral("SELECT record_id FROM forward_queue")).toString(), id);
}

void TestJournalLocal::killedStationLeavesItsRecordInterrupted()
{
    JournalFile file;
    // Another station's unfinished record in the same file must stay open.
    QString othersId;
    {
        Journal other(file.settings(QStringLiteral("bench-2")));
        other.start();
        othersId = other.openRecord(QStringLiteral("/dev/ttyS1"), QStringLiteral("a45e600c11f8"),
                                    QStringLiteral("KVM411A202612160002"), QStringLiteral("00000000"));
    }

    QProcess station;
    station.start(QStringLiteral(KV_KILLED_STATION), {file.path, QStringLiteral("bench-1")});
    QVERIFY(station.waitForStarted());
    QByteArray said;
    while (!said.contains("ready\n") && station.waitForReadyRead(10000))
        said += station.readAllStandardOutput();
    QVERIFY2(said.contains("ready\n"), said.constData());
    const QString id = QString::fromLatin1(said.split('\n').value(0));
    ::kill(pid_t(station.processId()), SIGKILL);
    QVERIFY(station.waitForFinished());

    // What the killed station handed over is in the file, the record open.
    const std::optional<JournalRecord> left = file.read(id);
    QVERIFY(left);
    QCOMPARE(left->outcome, Outcome::open);
    QCOMPARE(left->transcript, awkwardBytes().repeated(3));

    { // the station starts again
        Journal journal(file.settings(QStringLiteral("bench-1")));
        journal.start();
    }
    const std::optional<JournalRecord> record = file.read(id);
    QCOMPARE(record->outcome, Outcome::interrupted);
    QVERIFY(record->endedMs >= record->startedMs);
    QCOMPARE(record->transcript, awkwardBytes().repeated(3));
    QCOMPARE(record->failures, QStringList{QStringLiteral("升级uboot失败")});
    QCOMPARE(file.read(othersId)->outcome, Outcome::open);
}

void TestJournalLocal::schemaCreatedAtVersion()
{
    JournalFile file;
    {
        Journal journal(file.settings(QStringLiteral("bench-1")));
        journal.start();
    }
    QCOMPARE(file.value(QStringLiteral("PRAGMA user_version")).toInt(), localSchemaVersion);
    QCOMPARE(file.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void TestJournalLocal::olderSchemaUpgraded()
{
    JournalFile file;
    { // a file written before records were forwarded, with a finished record
        QSqlDatabase db = file.db();
        QString error;
        QVERIFY2(upgradeLocalSchema(db, 1, &error), qPrintable(error));
        QSqlQuery insert(db);
        QVERIFY(insert.exec(QStringLiteral(
            "INSERT INTO records (id, station, port, started_ms, ended_ms, wan, sn, device_code, outcome, "
            "program_version, transcript) VALUES ('old-1', 'bench-1', '/dev/ttyS0', 1000, 2000, "
            "'A4:5E:60:0C:11:F7', 'KVM411A202612160001', '00000000', 'pass', '0.9', x'00ff')")));
    }
    QCOMPARE(file.value(QStringLiteral("PRAGMA user_version")).toInt(), 1);
    {
        Journal journal(file.settings(QStringLiteral("bench-1")));
        journal.start();
    }
    QCOMPARE(file.value(QStringLiteral("PRAGMA user_version")).toInt(), localSchemaVersion);
    QCOMPARE(file.read(QStringLiteral("old-1"))->transcript, QByteArray("\0\xff", 2));
    QCOMPARE(file.value(QStringLiteral("SELECT record_id FROM forward_queue")).toString(), QStringLiteral("old-1"));
}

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
    QTest::newRow("same pair, WAN written without colons")
        << QList<PastRecord>{{wan, sn, pass, here}} << QStringLiteral("a45e600c11f7") << sn << true << QString();
    QTest::newRow("WAN passed with another SN") << QList<PastRecord>{{wan, otherSn, pass, here}} << wan << sn << false
                                                << otherSn;
    QTest::newRow("WAN in another form passed with another SN")
        << QList<PastRecord>{{wan, otherSn, pass, here}} << QStringLiteral("a4-5e-60-0c-11-f7") << sn << false
        << otherSn;
    QTest::newRow("SN passed with another WAN") << QList<PastRecord>{{otherWan, sn, pass, here}} << wan << sn << false
                                                << sn;
    QTest::newRow("SN passed at another station")
        << QList<PastRecord>{{otherWan, sn, pass, QStringLiteral("bench-9")}} << wan << sn << false << sn;
    QTest::newRow("only failed and abandoned with other pairs")
        << QList<PastRecord>{{wan, otherSn, Outcome::fail, here}, {otherWan, sn, Outcome::abandoned, here}} << wan
        << sn << true << QString();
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
    QCOMPARE(verdict.source, QStringLiteral("local journal"));
    QCOMPARE(verdict.conflictSn, conflictSn);
    if (!allowed) {
        QVERIFY(verdict.conflictPassedMs > 0);
        QVERIFY(!verdict.conflictStation.isEmpty());
        QVERIFY2(verdict.message().contains(verdict.conflictWan), qPrintable(verdict.message()));
    }
}

void TestJournalLocal::unwritableFileReported()
{
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    const QString path = blocker.fileName() + QStringLiteral("/journal.sqlite3");

    Journal journal({path, {}, QStringLiteral("bench-1"), QStringLiteral("test-1.0")});
    QSignalSpy failures(&journal, &Journal::localFailure);
    journal.start();
    QVERIFY(failures.wait(5000));
    QVERIFY2(failures.first().first().toString().contains(path), qPrintable(failures.first().first().toString()));

    const IdentityVerdict verdict = lookUp(journal, QStringLiteral("A4:5E:60:0C:11:F7"), QStringLiteral("KVM1"));
    QVERIFY(!verdict.allowed);
    QVERIFY(!verdict.error.isEmpty());
}

void TestJournalLocal::lockedFileReportedThenWritten()
{
    JournalFile file;
    {
        Journal journal(file.settings(QStringLiteral("bench-1")));
        journal.start();
    }
    // Another program holds the file's write lock for longer than the
    // journal waits.
    QSqlQuery lock(file.db());
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    Journal journal(file.settings(QStringLiteral("bench-1")));
    QSignalSpy failures(&journal, &Journal::localFailure);
    journal.start();
    const QString id = journal.openRecord(QStringLiteral("/dev/ttyS0"), QStringLiteral("a45e600c11f7"),
                                          QStringLiteral("KVM411A202612160001"), QStringLiteral("00000000"));
    journal.appendTranscript(id, awkwardBytes());
    QVERIFY(failures.wait(10000));
    QVERIFY2(failures.last().first().toString().contains(QStringLiteral("locked")),
             qPrintable(failures.last().first().toString()));

    QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    QTRY_VERIFY_WITH_TIMEOUT(failures.last().first().toString().isEmpty(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(file.read(id).value_or(JournalRecord{}).transcript, awkwardBytes(), 2000);
}

QTEST_GUILESS_MAIN(TestJournalLocal)
#include "tst_journal_local.moc"

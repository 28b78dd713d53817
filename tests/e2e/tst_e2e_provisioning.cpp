// The whole station end to end: the real window on the simulated board's
// pseudo-terminal, offered through the station's settings, with atftpd started
// by the station's own launcher. Each case checks the exact bytes the board
// received and what the station concluded.

#include "BoardDialogue.h"
#include "SerialLink.h"
#include "StationRig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Long enough for a run on a loaded machine; a run takes a few seconds.
constexpr int kRunTimeoutMs = 30000;

const QString kPass = QStringLiteral("PASS");
const QString kFail = QStringLiteral("FAIL");
const QColor kLime(0, 255, 0);
const QColor kRed(255, 0, 0);
const QString kSnError = QStringLiteral("SN未扫描或格式错误\n");
const QString kWanError = QStringLiteral("WAN MAC地址未扫描或格式错误\n");
} // namespace

class TestE2eProvisioning : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oneBoard_data();
    void oneBoard();
    void refusedIdentity_data();
    void refusedIdentity();
    void lateScanNeverPasses();
    void twoBoardsInARow();
    void boardOnRecord();

private:
    QString configHome() const { return m_home.filePath(QStringLiteral("config")); }

    QTemporaryDir m_home;
};

// The station reads its settings below XDG_CONFIG_HOME, a path a process
// settles on when it first reads settings: one for the whole program.
void TestE2eProvisioning::initTestCase()
{
    if (!QFileInfo(QStringLiteral("/usr/sbin/atftpd")).isExecutable())
        QSKIP("atftpd is not installed (scripts/setup.sh installs it)");
    QVERIFY(m_home.isValid());
    const QString runtime = m_home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkdir(configHome()) && QDir().mkdir(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    // No PC-wide settings file: the machine's own /etc/xdg is never read.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_home.filePath(QStringLiteral("system"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

void TestE2eProvisioning::oneBoard_data()
{
    QTest::addColumn<bool>("serveBootLoader");
    QTest::addColumn<bool>("firmwareTrouble"); // the network fails once the board is reset for the firmware
    QTest::addColumn<QString>("fault"); // switched on before the board is powered
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("errors");
    QTest::addColumn<QString>("boardStage"); // where the board is left
    QTest::addColumn<QString>("passTally");
    QTest::addColumn<QString>("failTally");

    QTest::newRow("PASS") << true << false << QString() << passingRun(kWan, kSerial) << kPass << kLime << QString()
                          << "linux" << "pass: 1" << "fail: 0";
    QTest::newRow("boot-loader file missing")
        << false << false << QString() << kBootLoaderStage << kFail << kRed << QStringLiteral("找不到uboot文件\n")
        << "command-line" << "pass: 0" << "fail: 1";
    QTest::newRow("firmware trouble")
        << true << true << QString() << passingRun(kWan, kSerial) << kFail << kRed << QStringLiteral("升级firmware失败\n")
        << "command-line" << "pass: 0" << "fail: 1";
    // The firmware arrives and is written, but the boot loader's checksum
    // check fails: never PASS (the pass tally would show it).
    QTest::newRow("corrupt firmware image")
        << true << false << QStringLiteral("bad-image") << passingRun(kWan, kSerial) << kFail << kRed
        << QStringLiteral("升级firmware失败\n") << "command-line" << "pass: 0" << "fail: 2";
}

void TestE2eProvisioning::oneBoard()
{
    QFETCH(bool, serveBootLoader);
    QFETCH(bool, firmwareTrouble);
    QFETCH(QString, fault);
    QFETCH(QByteArray, received);
    QFETCH(QString, verdict);
    QFETCH(QColor, color);
    QFETCH(QString, errors);
    QFETCH(QString, boardStage);
    QFETCH(QString, passTally);
    QFETCH(QString, failTally);

    StationRig rig(configHome(), serveBootLoader);
    rig.start();
    if (QTest::currentTestFailed())
        return;
    ShownStationWindow &station = rig.station();
    station.scanIdentity(kWanScanned, QString::fromLatin1(kSerial));
    QVERIFY(!station.sn()->isEnabled()); // armed
    if (!fault.isEmpty())
        QCOMPARE(rig.board(QStringLiteral("fault %1 on").arg(fault)), QStringLiteral("ok fault %1 on").arg(fault));
    QCOMPARE(rig.board(QStringLiteral("power on")), QStringLiteral("ok power on"));

    if (firmwareTrouble) {
        QTRY_VERIFY_WITH_TIMEOUT(rig.received().endsWith("reset\r"), kRunTimeoutMs);
        QCOMPARE(rig.board(QStringLiteral("fault tftp-timeout on")), QStringLiteral("ok fault tftp-timeout on"));
    }

    QTRY_COMPARE_WITH_TIMEOUT(station.verdict()->text(), verdict, kRunTimeoutMs);
    QCOMPARE(rig.boardStage(), boardStage);
    QCOMPARE(station.verdictColor(), color);
    QCOMPARE(station.errors(), errors);
    QCOMPARE(station.panel(1), passTally);
    QCOMPARE(station.panel(2), failTally);
    QVERIFY(rig.closeStation());
    QCOMPARE(rig.received(), received);
}

// The run goes as far as the board's command line, where the station must
// refuse the identity and type nothing more.
void TestE2eProvisioning::refusedIdentity_data()
{
    QTest::addColumn<QString>("wanScanned");
    QTest::addColumn<QString>("serialScanned");
    QTest::addColumn<QString>("errors");

    QTest::newRow("no identity entered") << QString() << QString() << kSnError + kWanError;
    QTest::newRow("SN with a double quote") << kWanScanned << QStringLiteral("KV411A23110700\"0123") << kSnError;
    QTest::newRow("SN with a semicolon") << kWanScanned << QStringLiteral("KV411A2311070;RESET") << kSnError;
}

void TestE2eProvisioning::refusedIdentity()
{
    QFETCH(QString, wanScanned);
    QFETCH(QString, serialScanned);
    QFETCH(QString, errors);

    StationRig rig(configHome(), true);
    rig.start();
    if (QTest::currentTestFailed())
        return;
    ShownStationWindow &station = rig.station();
    if (!wanScanned.isEmpty()) {
        station.scanIdentity(wanScanned, serialScanned);
        QCOMPARE(station.sn()->text(), serialScanned);
        QVERIFY(!station.sn()->isEnabled()); // armed: only the command line checks the text
    }
    QCOMPARE(rig.board(QStringLiteral("power on")), QStringLiteral("ok power on"));

    QTRY_COMPARE_WITH_TIMEOUT(station.verdict()->text(), kFail, kRunTimeoutMs);
    QCOMPARE(rig.boardStage(), QStringLiteral("command-line"));
    QCOMPARE(station.errors(), errors);
    QCOMPARE(station.panel(1), QStringLiteral("pass: 0"));
    QCOMPARE(station.panel(2), QStringLiteral("fail: 1"));
    QVERIFY(rig.closeStation());
    QCOMPARE(rig.received(), kBootLoaderStage + "4");
}

// A run started without arming fails at the identity step. The operator
// then scans only the WAN address, which empties the error list, and the
// board prompts again: the run goes on without setmac and must not pass.
void TestE2eProvisioning::lateScanNeverPasses()
{
    StationRig rig(configHome(), true);
    rig.start();
    if (QTest::currentTestFailed())
        return;
    ShownStationWindow &station = rig.station();
    QCOMPARE(rig.board(QStringLiteral("power on")), QStringLiteral("ok power on"));
    QTRY_COMPARE_WITH_TIMEOUT(station.errors(), kSnError + kWanError, kRunTimeoutMs);
    QTRY_COMPARE(rig.boardStage(), QStringLiteral("command-line"));

    QTest::keyClicks(station.wan(), kWanScanned);
    QCOMPARE(station.wan()->text(), QString::fromLatin1(kWan));
    QCOMPARE(station.errors(), QString());
    QCOMPARE(rig.board(QStringLiteral("enter")), QStringLiteral("ok enter"));

    QTRY_COMPARE_WITH_TIMEOUT(rig.boardStage(), QStringLiteral("linux"), kRunTimeoutMs);
    QTRY_COMPARE(station.record().StepIndex, -1);
    QCOMPARE(station.verdict()->text(), kFail);
    QCOMPARE(station.verdictColor(), kRed);
    QCOMPARE(station.panel(1), QStringLiteral("pass: 0"));
    QVERIFY(rig.closeStation());
    QCOMPARE(rig.received(), kBootLoaderStage + "4" "spi erase 0x30000 10000\r" "reset\r" + kFirmwareStage);
}

// After a verdict the station is ready for the next board without a touch
// of its buttons: scan, power, verdict, with a fresh log.
void TestE2eProvisioning::twoBoardsInARow()
{
    const QByteArray secondWan = "A4:5E:60:0C:11:F8";
    const QByteArray secondSerial = "KV411A2311070000124";

    StationRig rig(configHome(), true);
    rig.start();
    if (QTest::currentTestFailed())
        return;
    ShownStationWindow &station = rig.station();
    station.scanIdentity(kWanScanned, QString::fromLatin1(kSerial));
    QCOMPARE(rig.board(QStringLiteral("power on")), QStringLiteral("ok power on"));
    QTRY_COMPARE_WITH_TIMEOUT(station.panel(1), QStringLiteral("pass: 1"), kRunTimeoutMs);
    QCOMPARE(station.verdict()->text(), kPass);
    QVERIFY(station.wan()->isEnabled() && station.wan()->text().isEmpty() && station.wan()->hasFocus());
    QVERIFY(station.sn()->isEnabled() && station.sn()->text().isEmpty());

    station.scanIdentity(QStringLiteral("a45e600c11f8"), QString::fromLatin1(secondSerial));
    QVERIFY(!station.sn()->isEnabled());
    QCOMPARE(rig.board(QStringLiteral("power on")), QStringLiteral("ok power on"));
    QTRY_COMPARE_WITH_TIMEOUT(station.panel(1), QStringLiteral("pass: 2"), kRunTimeoutMs);

    QCOMPARE(station.verdict()->text(), kPass);
    QCOMPARE(station.verdictColor(), kLime);
    QCOMPARE(station.errors(), QString());
    QCOMPARE(station.panel(2), QStringLiteral("fail: 0"));
    // The log holds the second board's console only.
    QVERIFY(station.log().contains(QString::fromLatin1("setmac " + secondWan)));
    QVERIFY(!station.log().contains(QString::fromLatin1("setmac " + kWan)));
    QVERIFY(rig.closeStation());
    QCOMPARE(rig.received(), passingRun(kWan, kSerial) + passingRun(secondWan, secondSerial));
}

// A whole board through the window lands in the journal: its identity as
// sent, its outcome and the console exactly as the port delivered it, from
// the run's first chunk to the one that decided it.
void TestE2eProvisioning::boardOnRecord()
{
    StationRig rig(configHome(), true);
    rig.start();
    if (QTest::currentTestFailed())
        return;
    ShownStationWindow &station = rig.station();
    // Queued: the chunks are taken on this thread.
    QList<QByteArray> chunks;
    QObject taker;
    QObject::connect(station.window.consoleLink(), &SerialLink::chunkReceived, &taker,
                     [&chunks](const QByteArray &chunk) { chunks << chunk; }, Qt::QueuedConnection);
    station.scanIdentity(kWanScanned, QString::fromLatin1(kSerial));
    QCOMPARE(rig.board(QStringLiteral("power on")), QStringLiteral("ok power on"));
    QTRY_COMPARE_WITH_TIMEOUT(station.verdict()->text(), kPass, kRunTimeoutMs);
    QVERIFY(rig.closeStation());

    const auto journal = [&](const QStringList &arguments) {
        QProcess tool;
        tool.start(QStringLiteral(KV_JOURNAL_PROGRAM), QStringList{QStringLiteral("--file"), rig.journalFile()} + arguments);
        return tool.waitForFinished(10000) ? tool.readAllStandardOutput() : QByteArray();
    };
    // Written within a fraction of a second.
    QTRY_VERIFY(journal({QStringLiteral("find"), kWanScanned}).trimmed().endsWith("\tpass"));
    const QList<QByteArray> found = journal({QStringLiteral("find"), kWanScanned}).trimmed().split('\n');
    QCOMPARE(found.size(), 1);
    const QList<QByteArray> summary = found.first().split('\t');
    QCOMPARE(summary.mid(3), (QList<QByteArray>{kWan, kSerial, "pass"}));

    const QByteArray shown = journal({QStringLiteral("show"), QString::fromLatin1(summary.first())});
    const qsizetype split = shown.indexOf("\n\n");
    QVERIFY(split > 0);
    const QByteArray fields = shown.left(split);
    QVERIFY2(fields.contains("device_code: " + kDeviceCode), fields.constData());
    QVERIFY2(!fields.contains("failure:"), fields.constData());
    const QByteArray transcript = shown.mid(split + 2);

    // The transcript is the port's chunks from the run's first one on, up to
    // the one that held the boot loader's image check.
    QByteArray delivered;
    for (const QByteArray &chunk : chunks) {
        delivered += chunk;
        if (delivered.size() >= transcript.size())
            break;
    }
    QCOMPARE(transcript.size(), delivered.size());
    QVERIFY(transcript == delivered);
    QVERIFY(transcript.contains("setmac " + kWan));
    QVERIFY(transcript.contains("Verifying Checksum ... OK"));
}

QTEST_MAIN(TestE2eProvisioning)
#include "tst_e2e_provisioning.moc"

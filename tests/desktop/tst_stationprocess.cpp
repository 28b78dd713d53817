// The station as the program it is, on a display of its own: it ends cleanly
// on the signals of logout and shutdown; a station killed in the middle of a
// board leaves a record that its next start marks interrupted; and two
// stations sharing one line journal refuse a MAC address that passed at the
// other.

#include "BoardDialogue.h"
#include "PostgresServer.h"
#include "PseudoTerminal.h"
#include "StationProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>

namespace {
const QByteArray kMenu = "\r\nPlease choose the operation: \r\n"
                         "   2: Load system code then write to Flash via TFTP. \r\n"
                         "   9: Load Boot Loader code then write to Flash via TFTP. \r\n";

// The station's settings for a board on `port`, with a line journal when one is named.
QString settingsFor(const QString &port, const QString &station, const QString &lineJournal = QString())
{
    QString settings = QStringLiteral("DeviceCode=%1\n[SerialPorts]\nExtra=%2\n[Journal]\nStation=%3\n")
                           .arg(QString::fromLatin1(kDeviceCode), port, station);
    if (!lineJournal.isEmpty())
        settings += QStringLiteral("Database=%1\n").arg(lineJournal);
    return settings;
}

// The journal's records through kv-journal, oldest first.
QJsonArray records(const QStringList &where)
{
    QProcess tool;
    tool.start(QStringLiteral(KV_JOURNAL_PROGRAM),
               where + QStringList{QStringLiteral("export"), QStringLiteral("--since"), QStringLiteral("2000-01-01"),
                                   QStringLiteral("--format"), QStringLiteral("json")});
    if (!tool.waitForFinished(10000))
        return {};
    return QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
}

QStringList outcomes(const QJsonArray &list)
{
    QStringList found;
    for (const QJsonValue &record : list)
        found << record.toObject().value(QStringLiteral("outcome")).toString();
    return found;
}

// Serial port lock files as QSerialPort makes them: LCK.. and the port's
// name (its path below /dev) with '/' as '_', in the first lock folder it
// may write to.
QStringList lockFiles(const QString &device)
{
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(u'/', u'_');
    QStringList found;
    for (const char *folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        const QString path = QStringLiteral("%1/LCK..%2").arg(QLatin1String(folder), name);
        if (QFile::exists(path) && !found.contains(QFileInfo(path).canonicalFilePath()))
            found << QFileInfo(path).canonicalFilePath();
    }
    return found;
}

// A station whose board's port is open and whose run has begun: the board
// printed its menu and the station answered.
bool stationFollowingBoard(StationProcess &station, PseudoTerminal &board)
{
    if (!station.start() || !station.openPort())
        return false;
    board.writeToMaster(kMenu);
    return board.readFromMaster(1, 5000) == "9";
}
} // namespace

class TestStationProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("Xvfb and xdotool are needed (scripts/setup.sh installs them)");
    }

    // Logout, shutdown or Ctrl+C: the port is closed and its lock file
    // removed, no question blocks, and the board's record is completed.
    void endsCleanlyOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void endsCleanlyOnSignal()
    {
        QFETCH(int, signal);
        PseudoTerminal board;
        StationProcess station;
        QVERIFY(station.writeSettings(settingsFor(board.slavePath(), QStringLiteral("bench-1"))));
        QVERIFY(stationFollowingBoard(station, board));
        QCOMPARE(lockFiles(board.slavePath()).size(), 1);

        station.signal(signal);
        QVERIFY(station.process().waitForFinished(10000));
        QCOMPARE(station.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(station.process().exitCode(), 0);
        QCOMPARE(lockFiles(board.slavePath()), QStringList());
        QCOMPARE(outcomes(records({QStringLiteral("--file"), station.journalFile()})), QStringList{"abandoned"});
    }

    // Killed in the middle of a board, the station leaves its record open;
    // its next start marks it interrupted.
    void killedStationLeavesInterruptedRecord()
    {
        PseudoTerminal board;
        StationProcess first;
        QVERIFY(first.writeSettings(settingsFor(board.slavePath(), QStringLiteral("bench-1"))));
        QVERIFY(stationFollowingBoard(first, board));
        QTRY_COMPARE(outcomes(records({QStringLiteral("--file"), first.journalFile()})), QStringList{"open"});
        first.signal(SIGKILL);
        QVERIFY(first.process().waitForFinished(10000));

        // The same station started again: same home, same journal.
        QVERIFY(first.start());
        QTRY_COMPARE(outcomes(records({QStringLiteral("--file"), first.journalFile()})), QStringList{"interrupted"});
        const QJsonObject record = records({QStringLiteral("--file"), first.journalFile()}).first().toObject();
        QCOMPARE(record.value(QStringLiteral("port")).toString(), board.slavePath());
        QVERIFY(record.value(QStringLiteral("transcript_bytes")).toInteger() >= kMenu.size());
        QVERIFY(!record.value(QStringLiteral("ended")).toString().isEmpty());
    }

    // Two stations, each with its own settings, runtime folder and local
    // journal, share one line journal. A MAC address that passed at one is
    // refused at the other with another serial number; the same pair is
    // allowed again.
    void stationsShareOneLineJournal()
    {
        PostgresServer server;
        QString error;
        if (PostgresServer::binDir().isEmpty())
            QSKIP("PostgreSQL is not installed (scripts/setup.sh installs it)");
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY2(server.createDatabase(QStringLiteral("line"), &error), qPrintable(error));
        const QString line = server.conninfo(QStringLiteral("line"));

        // The first station's board passes, played on its line as a board
        // that does all it is asked to.
        PseudoTerminal firstBoard;
        StationProcess first;
        QVERIFY(first.writeSettings(settingsFor(firstBoard.slavePath(), QStringLiteral("bench-1"), line)));
        QVERIFY(first.start() && first.openPort());
        QVERIFY(first.scan(kWanScanned, QString::fromLatin1(kSerial)));
        QCOMPARE(first.identityOutcome(), StationProcess::Identity::Taken);
        playPassingBoard(firstBoard);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes(records({QStringLiteral("--database"), line})), QStringList{"pass"}, 15000);

        PseudoTerminal secondBoard;
        StationProcess second;
        QVERIFY(second.writeSettings(settingsFor(secondBoard.slavePath(), QStringLiteral("bench-2"), line)));
        QVERIFY(second.start() && second.openPort());
        QVERIFY(second.scan(kWanScanned, QStringLiteral("KV411A2311070000999")));
        QCOMPARE(second.identityOutcome(), StationProcess::Identity::Refused);

        // The operator scans the board's own label again: the pair that passed.
        QVERIFY(second.scan(kWanScanned, QString()));
        QVERIFY(second.display().key(QStringLiteral("ctrl+a")));
        QVERIFY(second.scan(QString(), QString::fromLatin1(kSerial)));
        QCOMPARE(second.identityOutcome(), StationProcess::Identity::Taken);
    }

private:
    // Answers the station as a sound board does, up to the verdict.
    static void playPassingBoard(PseudoTerminal &board)
    {
        const QList<QPair<QByteArray, QByteArray>> dialogue = {
            {kMenu, "9"},
            {"Are you sure?(Y/N)", "y"},
            {"Input device IP (10.10.10.123) ==:", "\r"},
            {"Input server IP (10.10.10.3) ==:", "\r"},
            {"Input Uboot filename ==:", "uboot.bin\r"},
            {"Loading: #################################################################\r\ndone\r\n" + kMenu, "4"},
            {"\r\nMT7628 # ", "setmac " + kWan + " \"" + kSerial + "\" " + kDeviceCode + "\r"},
            {"\r\nMT7628 # ", "spi erase 0x30000 10000\r"},
            {"\r\nMT7628 # ", "reset\r"},
            {kMenu, "2"},
            {"Are you sure?(Y/N)", "y"},
            {"Input device IP (10.10.10.123) ==:", "\r"},
            {"Input server IP (10.10.10.3) ==:", "\r"},
            {"Input Linux Kernel filename ==:", "firmware.img\r"},
            {"NetBootFileXferSize= 00700000\r\n## Booting image at bc050000 ...\r\n"
             "   Verifying Checksum ... OK\r\nStarting kernel ...\r\n", ""},
        };
        for (const auto &[prompt, reply] : dialogue) {
            board.writeToMaster(prompt);
            if (!reply.isEmpty())
                QCOMPARE(board.readFromMaster(int(reply.size()), 10000), reply);
        }
    }
};

QTEST_GUILESS_MAIN(TestStationProcess)
#include "tst_stationprocess.moc"

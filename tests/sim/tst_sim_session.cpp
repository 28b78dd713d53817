// The built kv-board-sim driven over its pseudo-terminal the way the station
// drives a board, with a real atftpd serving the files.

#include "AtftpdServer.h"
#include "SimProcess.h"
#include "StationPeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Waits until the board has printed `text` after the previous match.
#define EXPECT_OUTPUT(peer, text)                                                                  \
    QVERIFY2((peer).expect(text), qPrintable(QByteArray("missing \"") + (text) + "\" in: "         \
                                             + (peer).unmatched().right(400)))

namespace {
// Texts matched again and again: the head of the boot menu, the command-line prompt, which ends in
// a space with no line end, and one setmac line as the station types it, ending in a bare carriage
// return.
const QByteArray kMenu = "Please choose the operation";
const QByteArray kPrompt = "MT7628 # ";
const QByteArray kSetmacLine = "setmac AA:BB:CC:DD:EE:FF \"SN0123456789ABCDEF0\" 00000000\r";

// Lower-case hex without 0x, left-padded with zeros to width, with width 0 padding nothing; 150000
// gives "249f0", and with width 8 it gives "000249f0".
QByteArray hex(qsizetype value, int width = 0)
{
    return QByteArray::number(value, 16).rightJustified(width, '0');
}
} // namespace

class SimSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void startsWithPortAndLink();
    void fullProvisioningSession();
    void transferFaults_data();
    void transferFaults();
    void commandLine_data();
    void commandLine();
    void countdownBootsSystemFromFlash();
    void silentBoardStillRuns();
    void stationReopensPort();
    void outputPacedAtLineSpeed();

private:
    void launch(SimProcess &sim, StationPeer &peer, const QStringList &extra = {});
    void chooseUpgrade(StationPeer &peer, char key, const QByteArray &fileLabel,
                       const QByteArray &fileName);

    // One TFTP server and one scratch folder serve every test function; the two files' contents
    // are kept so that sizes in the board's output can be checked.
    AtftpdServer m_tftp;
    QTemporaryDir m_scratch;
    QByteArray m_bootLoader;
    QByteArray m_firmware;
};

void SimSession::initTestCase()
{
    // An empty result from addFile is treated as a failed setup.
    QVERIFY(m_tftp.start());
    m_bootLoader = m_tftp.addFile(QStringLiteral("uboot.bin"), 150000);
    m_firmware = m_tftp.addFile(QStringLiteral("firmware.img"), 700001);
    QVERIFY(!m_bootLoader.isEmpty() && !m_firmware.isEmpty());
}

void SimSession::launch(SimProcess &sim, StationPeer &peer, const QStringList &extra)
{
    // Every session runs unpaced with countdown 5000, so the menu waits for keys, and points the
    // board at this server with timeout 30 and 4 retries; extra arguments come last, and the
    // countdown test relies on its own later --countdown taking effect.
    QVERIFY(sim.start(QStringList{QStringLiteral("--no-pace"), QStringLiteral("--countdown"),
                                  QStringLiteral("5000"), QStringLiteral("--tftp-port"),
                                  QString::number(m_tftp.port()), QStringLiteral("--tftp-timeout"),
                                  QStringLiteral("30"), QStringLiteral("--tftp-retries"),
                                  QStringLiteral("4")}
                      + extra));
    QVERIFY(peer.open(sim.portPath()));
}

// From the menu: choice, confirmation, both default addresses, file name.
void SimSession::chooseUpgrade(StationPeer &peer, char key, const QByteArray &fileLabel,
                               const QByteArray &fileName)
{
    // The key is sent alone, with no line end.
    peer.send(QByteArray(1, key));
    EXPECT_OUTPUT(peer, "You choosed " + QByteArray(1, key));
    EXPECT_OUTPUT(peer, "Are you sure?(Y/N)");
    peer.send("y");
    EXPECT_OUTPUT(peer, "Input device IP (10.10.10.123) ==:");
    // A bare carriage return accepts the default address shown in brackets.
    peer.send("\r");
    EXPECT_OUTPUT(peer, "Input server IP (10.10.10.3) ==:");
    peer.send("\r");
    // The default file name between the brackets is not checked, only the text around it.
    EXPECT_OUTPUT(peer, "Input " + fileLabel + " filename (");
    EXPECT_OUTPUT(peer, ") ==:");
    peer.send(fileName + "\r");
    // The typed name comes back echoed with a line end, after which the transfer output begins.
    EXPECT_OUTPUT(peer, fileName + "\r\n");
}

void SimSession::startsWithPortAndLink()
{
    const QString link = m_scratch.filePath(QStringLiteral("kvboard"));
    SimProcess sim;
    // --link makes the simulator place a symlink to its pseudo-terminal at this path; the end of
    // the test checks that a clean exit removes it.
    QVERIFY(sim.start({QStringLiteral("--link"), link}));
    QVERIFY(sim.portPath().startsWith(QLatin1String("/dev/pts/")));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.portPath());

    QCOMPARE(sim.command(QStringLiteral("status")),
             QStringLiteral("ok power=off stage=off tftp-timeout=off silent=off reboot-mid=off bad-image=off"));
    QVERIFY(sim.command(QStringLiteral("fly away")).startsWith(QLatin1String("error")));

    // terminate sends SIGTERM; the simulator must then exit with code 0 and leave no link behind.
    sim.process().terminate();
    QVERIFY(sim.process().waitForFinished());
    QCOMPARE(sim.process().exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
}

void SimSession::fullProvisioningSession()
{
    const QString record = m_scratch.filePath(QStringLiteral("session.rec"));
    SimProcess sim;
    StationPeer peer;
    // The record file must end up holding exactly the bytes the peer sent, which is checked at the
    // end.
    launch(sim, peer, {QStringLiteral("--record"), record});
    QCOMPARE(sim.command(QStringLiteral("power on")), QStringLiteral("ok power on"));
    EXPECT_OUTPUT(peer, "U-Boot 1.1.3 (");
    EXPECT_OUTPUT(peer, "Ralink UBoot Version: 4.3.0.0");
    EXPECT_OUTPUT(peer, "ASIC 7628_MP");
    // The menu header and its items end with a space before \r\n, so these texts must keep it.
    EXPECT_OUTPUT(peer, kMenu + ": \r\n   2: Load system code then write to Flash via TFTP. \r\n");
    EXPECT_OUTPUT(peer, "4: Entr boot command line interface.\r\n");
    EXPECT_OUTPUT(peer, "9: Load Boot Loader code then write to Flash via TFTP. \r\n");

    // New boot loader: transfer with a long row of marks, flash write, reboot.
    chooseUpgrade(peer, '9', "Uboot", "uboot.bin");
    // A failed check inside chooseUpgrade returns only from the helper, so the test stops here
    // itself rather than wait on output that will not come.
    if (QTest::currentTestFailed())
        return;
    // Thirteen marks only show that a long row began; its full length is not checked.
    EXPECT_OUTPUT(peer, "Loading: #############");
    // For the 150000-byte loader this expects "Bytes transferred = 150000 (249f0 hex)".
    EXPECT_OUTPUT(peer, "done\r\nBytes transferred = " + QByteArray::number(m_bootLoader.size())
                            + " (" + hex(m_bootLoader.size()) + " hex)\r\n");
    // A second banner shows that the board rebooted after the loader was written.
    EXPECT_OUTPUT(peer, "U-Boot 1.1.3 (");

    // Command line: identity, erase, reset.
    EXPECT_OUTPUT(peer, kMenu);
    peer.send("4");
    EXPECT_OUTPUT(peer, "You choosed 4");
    EXPECT_OUTPUT(peer, kPrompt);
    peer.send(kSetmacLine);
    // The station sends only \r; the echo repeats the line with its \r, and the board then adds
    // \n.
    EXPECT_OUTPUT(peer, kSetmacLine + "\nWAN MAC = AA:BB:CC:DD:EE:FF\r\n");
    EXPECT_OUTPUT(peer, kPrompt);
    peer.send("spi erase 0x30000 10000\r");
    // The board prints the erase arguments as hex without 0x: offs 30000 and len 10000.
    EXPECT_OUTPUT(peer, "raspi_erase: offs:30000 len:10000\r\n" + kPrompt);
    peer.send("reset\r");
    EXPECT_OUTPUT(peer, "U-Boot 1.1.3 (");

    // Firmware: transfer, size, flash write, boot.
    EXPECT_OUTPUT(peer, kMenu);
    chooseUpgrade(peer, '2', "Linux Kernel", "firmware.img");
    if (QTest::currentTestFailed())
        return;
    EXPECT_OUTPUT(peer, "Bytes transferred = " + QByteArray::number(m_firmware.size()));
    // Width 8 pads the size: for 700001 bytes this is "NetBootFileXferSize= 000aae61".
    EXPECT_OUTPUT(peer, "NetBootFileXferSize= " + hex(m_firmware.size(), 8) + "\r\n");
    EXPECT_OUTPUT(peer, "## Booting image at bc050000 ...\r\n");
    EXPECT_OUTPUT(peer, "Starting kernel ...");

    // Linux has the console now: the boot loader no longer answers.
    peer.send("\r");
    // A fixed 300 ms wait, because nothing should arrive; a prompt in that time would mean the
    // boot loader still reads input.
    QTest::qWait(300);
    QVERIFY(!peer.unmatched().contains(kPrompt));

    const QByteArray &output = peer.output();
    // Every line feed the board printed must belong to a \r\n pair.
    QCOMPARE(output.count("\n"), output.count("\r\n"));
    // Questions wait on their own line; the answer is echoed right there.
    QVERIFY(output.contains("Are you sure?(Y/N)y\r\n"));
    QVERIFY(output.contains("Input device IP (10.10.10.123) ==:10.10.10.123\r\n"));

    QFile recorded(record);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    // The record holds the sent bytes in order, with nothing added or lost.
    QCOMPARE(recorded.readAll(), peer.sent());
    // The reply repeats the whole session's input, escaped: each \r is one Enter (the two after y
    // accept both default addresses), and the quotes of setmac come back as \".
    QCOMPARE(sim.command(QStringLiteral("received")),
             QStringLiteral("ok received \"9y\\r\\ruboot.bin\\r4setmac AA:BB:CC:DD:EE:FF "
                            "\\\"SN0123456789ABCDEF0\\\" 00000000\\rspi erase 0x30000 "
                            "10000\\rreset\\r2y\\r\\rfirmware.img\\r\\r\""));
}

void SimSession::transferFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<char>("menuKey");
    QTest::addColumn<QByteArray>("fileLabel");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArrayList>("expected");
    QTest::addColumn<QByteArrayList>("absent");

    // A null fault string arms no fault; the missing file draws the server's error 1, and the
    // board goes back to its prompt without a size line.
    QTest::newRow("boot loader file missing")
        << QString() << '9' << QByteArray("Uboot") << QByteArray("missing.bin")
        << QByteArrayList{"Loading: \r\nTFTP error: 'File not found' (1)\r\n" + kPrompt}
        << QByteArrayList{"Bytes transferred"};
    // The timeout fault prints four T marks, as many as the --tftp-retries 4 given in launch, then
    // Done, and no boot follows.
    QTest::newRow("firmware transfer times out")
        << QStringLiteral("tftp-timeout") << '2' << QByteArray("Linux Kernel")
        << QByteArray("firmware.img") << QByteArrayList{"Loading: T T T T Done\r\n", kPrompt}
        << QByteArrayList{"NetBootFileXferSize", "Booting image at"};
    // reboot-mid cuts the row after seven marks, and the board starts over from the banner to the
    // menu.
    QTest::newRow("reboot during firmware transfer")
        << QStringLiteral("reboot-mid") << '2' << QByteArray("Linux Kernel")
        << QByteArray("firmware.img")
        << QByteArrayList{"Loading: #######\r\n\r\nU-Boot 1.1.3 (", kMenu}
        << QByteArrayList{"NetBootFileXferSize"};
    QTest::newRow("reboot during boot loader transfer")
        << QStringLiteral("reboot-mid") << '9' << QByteArray("Uboot") << QByteArray("uboot.bin")
        << QByteArrayList{"Loading: #######\r\n\r\nU-Boot 1.1.3 (", kMenu}
        << QByteArrayList{"Bytes transferred"};
}

void SimSession::transferFaults()
{
    QFETCH(QString, fault);
    QFETCH(char, menuKey);
    QFETCH(QByteArray, fileLabel);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArrayList, expected);
    QFETCH(QByteArrayList, absent);

    SimProcess sim;
    StationPeer peer;
    launch(sim, peer);
    if (!fault.isEmpty())
        QCOMPARE(sim.command(QStringLiteral("fault %1 on").arg(fault)),
                 QStringLiteral("ok fault %1 on").arg(fault));
    sim.command(QStringLiteral("power on"));
    EXPECT_OUTPUT(peer, kMenu);
    chooseUpgrade(peer, menuKey, fileLabel, fileName);
    if (QTest::currentTestFailed())
        return;
    // Absent texts are looked for only in output from here on, after the file name echo, so the
    // menu and dialog cannot match them.
    const qsizetype transferStart = peer.output().size();
    for (const QByteArray &text : expected)
        EXPECT_OUTPUT(peer, text);
    // Taken once the expected texts have arrived, so it covers everything printed through the last
    // of them; anything printed later goes unchecked.
    const QByteArray transfer = peer.output().mid(transferStart);
    for (const QByteArray &text : absent)
        QVERIFY2(!transfer.contains(text), text.constData());
}

void SimSession::commandLine_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArrayList>("expected");

    QTest::newRow("unknown command")
        << QByteArray("flash me\r")
        << QByteArrayList{"flash me\r\nUnknown command 'flash' - try 'help'\r\n" + kPrompt};
    QTest::newRow("empty line") << QByteArray("\r") << QByteArrayList{"\r\n" + kPrompt};
    // A backspace on an empty line prints nothing; after spx a backspace erases the x with \b \b,
    // so the board runs spi erase.
    QTest::newRow("backspace edits the line")
        << QByteArray("\bspx\bi erase 0x30000 10000\r")
        << QByteArrayList{"spx\b \bi erase 0x30000 10000\r\nraspi_erase: offs:30000 len:10000\r\n"
                          + kPrompt};
    QTest::newRow("setmac from the station")
        << kSetmacLine
        << QByteArrayList{kSetmacLine + "\nWAN MAC = AA:BB:CC:DD:EE:FF\r\nSN = SN0123456789ABCDEF0"
                                        "\r\nDevice code = 00000000\r\n",
                          kPrompt};
    // A MAC with too few parts prints the usage and returns to the prompt.
    QTest::newRow("setmac with a short MAC")
        << QByteArray("setmac AA:BB:CC \"SN1\" 00000000\r")
        << QByteArrayList{"\r\nUsage:\r\nsetmac", kPrompt};
    // reset echoes the line, then two empty lines come before the banner and the menu again.
    QTest::newRow("reset reboots") << QByteArray("reset\r")
                                   << QByteArrayList{"reset\r\n\r\n\r\nU-Boot 1.1.3 (", kMenu};
}

void SimSession::commandLine()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArrayList, expected);

    SimProcess sim;
    StationPeer peer;
    launch(sim, peer);
    sim.command(QStringLiteral("power on"));
    EXPECT_OUTPUT(peer, kMenu);
    peer.send("4");
    // Choosing 4 prints this line, whose wording differs from the menu's own item 4.
    EXPECT_OUTPUT(peer, "4: System Enter Boot Command Line Interface.\r\n");
    EXPECT_OUTPUT(peer, kPrompt);
    QVERIFY(peer.unmatched().isEmpty()); // the prompt waits without a line end
    peer.send(typed);
    for (const QByteArray &text : expected)
        EXPECT_OUTPUT(peer, text);
}

void SimSession::countdownBootsSystemFromFlash()
{
    SimProcess sim;
    StationPeer peer;
    // Passing 1500 replaces the 5000 from launch, so the countdown runs out, rewriting its number
    // in place with backspaces before booting from flash.
    launch(sim, peer, {QStringLiteral("--countdown"), QStringLiteral("1500")});
    sim.command(QStringLiteral("power on"));
    EXPECT_OUTPUT(peer, kMenu);
    EXPECT_OUTPUT(peer, "  2 ");
    QElapsedTimer countdown;
    // Timing starts once "  2 " has been read; the 1300 bound below leaves slack because the 2 may
    // be read a little after it was printed.
    countdown.start();
    EXPECT_OUTPUT(peer, "\b\b\b 1 ");
    EXPECT_OUTPUT(peer, "\b\b\b 0 \r\n\r\n3: System Boot system code via Flash.\r\n");
    QVERIFY2(countdown.elapsed() >= 1300, qPrintable(QString::number(countdown.elapsed())));
    EXPECT_OUTPUT(peer, "## Booting image at bc050000 ...");
    // No key was pressed, so no choice line may appear.
    QVERIFY(!peer.output().contains("You choosed"));
}

void SimSession::silentBoardStillRuns()
{
    SimProcess sim;
    StationPeer peer;
    launch(sim, peer);
    // The silent fault drops the board's output while the board keeps going through its stages.
    sim.command(QStringLiteral("fault silent on"));
    sim.command(QStringLiteral("power on"));
    // 600 ms with no output, while status reports the countdown, shows that only printing stopped.
    QTest::qWait(600);
    QVERIFY(peer.output().isEmpty());
    QVERIFY(sim.command(QStringLiteral("status")).contains(QLatin1String("stage=countdown")));

    // Its menu went nowhere, but it still takes the key.
    sim.command(QStringLiteral("fault silent off"));
    // The key is taken during the same countdown, once silent is off again.
    peer.send("4");
    EXPECT_OUTPUT(peer, "You choosed 4");
    EXPECT_OUTPUT(peer, kPrompt);
}

void SimSession::stationReopensPort()
{
    SimProcess sim;
    StationPeer peer;
    launch(sim, peer);
    sim.command(QStringLiteral("power on"));
    EXPECT_OUTPUT(peer, kMenu);

    // A reboot while the port is closed: its banner is lost, like on a cable.
    peer.close();
    // A second power on while the port is closed reboots the board; status is polled until the
    // countdown stage before the port is reopened.
    sim.command(QStringLiteral("power on"));
    QTRY_VERIFY(sim.command(QStringLiteral("status")).contains(QLatin1String("stage=countdown")));
    // close keeps the peer's output buffer, so the count below still includes the first boot's
    // banner.
    QVERIFY(peer.open(sim.portPath()));
    peer.send("4");
    EXPECT_OUTPUT(peer, "You choosed 4");
    EXPECT_OUTPUT(peer, kPrompt);
    QCOMPARE(peer.output().count("U-Boot 1.1.3 ("), 2); // first boot and command line entry
}

void SimSession::outputPacedAtLineSpeed()
{
    constexpr int kBaud = 38400;
    SimProcess sim;
    StationPeer peer;
    // Started without --no-pace, so output is timed at the given baud.
    QVERIFY(sim.start({QStringLiteral("--baud"), QString::number(kBaud)}));
    QVERIFY(peer.open(sim.portPath()));
    QSignalSpy reads(&peer, &StationPeer::received);
    QElapsedTimer clock;
    clock.start();
    sim.command(QStringLiteral("power on"));
    EXPECT_OUTPUT(peer, "9: Load Boot Loader code then write to Flash via TFTP. \r\n  3 ");
    const qint64 elapsed = clock.elapsed();

    // Reset pause, then the banner at baud / 10 bytes a second.
    const qint64 lineTimeMs = peer.output().size() * 10 * 1000 / kBaud;
    // The lower bound is the 250 ms pause plus 90% of the line time; the upper bound is three
    // times their sum plus one second.
    QVERIFY2(elapsed >= 250 + lineTimeMs * 9 / 10 && elapsed <= 3 * (250 + lineTimeMs) + 1000,
             qPrintable(QStringLiteral("%1 ms for %2 bytes").arg(elapsed).arg(peer.output().size())));
    // At least ten separate reads show that the bytes came spread out, not in one burst.
    QVERIFY2(reads.count() >= 10, qPrintable(QString::number(reads.count())));
}

QTEST_GUILESS_MAIN(SimSession)
#include "tst_sim_session.moc"

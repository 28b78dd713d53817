#include "ConsoleShown.h"
#include "StationWindow.h"

#include <vector>

namespace {
const QString kWan = QStringLiteral("A4:5E:60:0C:11:F7");
const QString kSerial = QStringLiteral("KV411A2311070000123");

// One console chunk of the board and what the station must type back.
struct Exchange {
    QByteArray chunk;
    QByteArray reply;
};

QByteArray bootBanner()
{
    return "\r\n\r\nBoot loader 1.1.3 (Nov  7 2023 - 10:02:41)\r\n\r\nBoard: MT7628 DRAM:  64 MB\r\n"
           "relocate_code Pointer at: 83fb0000\r\n";
}

QByteArray menu()
{
    return "Please choose the operation: \r\n"
           "   1: Load system code to SDRAM via TFTP. \r\n"
           "   2: Load system code then write to Flash via TFTP. \r\n"
           "   3: Boot system code via Flash (default).\r\n"
           "   4: Entr boot command line interface.\r\n"
           "   9: Load Boot Loader code then write to Flash via TFTP. \r\n";
}

QByteArray progressRow()
{
    return "#################################################################\r\n\t ";
}

// Menu choice, confirmation and both addresses, up to the file name prompt.
std::vector<Exchange> tftpDialogue(const QByteArray &choice, const QByteArray &what, const QByteArray &filePrompt)
{
    return {
        {bootBanner(), ""},
        {menu(), choice},
        {" 0 \r\n   \r\n" + choice + ": System Load " + what + " then write to Flash via TFTP. \r\n"
         " Warning!! Erase " + what + " in Flash then burn new one. Are you sure?(Y/N)", "y"},
        {"\r\n Please Input new ones /or Ctrl-C to discard\r\n\tInput device IP (192.168.1.1) ==:", "\r"},
        {"192.168.1.1\r\n\tInput server IP (192.168.1.100) ==:", "\r"},
        {"192.168.1.100\r\n\t" + filePrompt, ""},
    };
}

std::vector<Exchange> passingBoard()
{
    const QByteArray setmac = "setmac " + kWan.toLatin1() + " \"" + kSerial.toLatin1() + "\" 20231107\r";
    std::vector<Exchange> session = tftpDialogue("9", "Boot Loader", "Input Uboot filename ");
    session.back().reply = "uboot.bin\r";
    const std::vector<Exchange> rest = {
        {"uboot.bin\r\n\r\n TFTP from server 192.168.1.100; our IP address is 192.168.1.1\r\n"
         "Filename 'uboot.bin'.\r\n\r\n TIMEOUT_COUNT=10,Load address: 0x80100000\r\nLoading: ", ""},
        {progressRow(), ""},
        {progressRow(), ""},
        {"##########\r\ndone\r\nBytes transferred = 148740 (24504 hex)\r\nNetBootFileXferSize= 00024504\r\n", ""},
        // The line end of "Done!" is split between two chunks.
        {"\r\n Copy uboot to Flash... \r\n..Erase from 0x0 to 0x2ffff\r\n....Done!\r", ""},
        {"\nWrite done.\r\n" + bootBanner(), ""},
        {menu(), "4"},
        {" 0 \r\n   \r\n4: System Enter Boot Command Line Interface.\r\n\r\n"
         "Boot loader 1.1.3 (Nov  7 2023 - 10:02:41)\r\nMT7628 # ", setmac},
        {setmac + "\nWAN MAC and serial number written\r\nMT7628 # ", "spi erase 0x30000 10000\r"},
        {"spi erase 0x30000 10000\r\nErase from 0x30000 to 0x3ffff: ... done\r\nMT7628 # ", "reset\r"},
        {"reset\r\n", ""},
    };
    session.insert(session.end(), rest.begin(), rest.end());

    std::vector<Exchange> firmware = tftpDialogue("2", "Linux", "Input Linux Kernel filename ");
    firmware.back().reply = "firmware.img\r";
    session.insert(session.end(), firmware.begin(), firmware.end());

    const std::vector<Exchange> boot = {
        {"firmware.img\r\n\r\n TFTP from server 192.168.1.100; our IP address is 192.168.1.1\r\n"
         "Filename 'firmware.img'.\r\n\r\n TIMEOUT_COUNT=10,Load address: 0x80a00000\r\nLoading: ", ""},
        {progressRow() + progressRow() + progressRow(), ""},
        {progressRow() + progressRow(), ""},
        {"####\r\ndone\r\nBytes transferred = 3932164 (3c0004 hex)\r\nNetBootFileXferSize= 003c0004\r\n", ""},
        {"\r\n Copy linux image[3932164 byte] to SPI Flash[0x00050000].... \r\n"
         "Erase from 0x50000 to 0x41ffff\r\n...Done!\r\n", ""},
        {"\r\n3: System Boot system code via Flash.\r\n## Booting image at bc050000 ...\r\n"
         "   Image Name:   MIPS Linux-4.14.90\r\n   Image Type:   MIPS Linux Kernel Image (lzma compressed)\r\n", ""},
        // The verdict waits for the boot loader's check of the image.
        {"   Data Size:    3932100 Bytes =  3.7 MB\r\n   Load Address: 80000000\r\n   Verifying Checksum ... ", ""},
        {"OK\r\n   Uncompressing Kernel Image ... OK\r\nNo initrd\r\n## Transferring control to Linux\r\n", ""},
    };
    session.insert(session.end(), boot.begin(), boot.end());
    return session;
}

std::vector<Exchange> bootLoaderFileMissing()
{
    std::vector<Exchange> session = tftpDialogue("9", "Boot Loader", "Input Uboot filename ");
    session.back().reply = "uboot.bin\r";
    session.push_back({"uboot.bin\r\n\r\n TFTP from server 192.168.1.100; our IP address is 192.168.1.1\r\n"
                       "Filename 'uboot.bin'.\r\n\r\n TIMEOUT_COUNT=10,Load address: 0x80100000\r\nLoading: \r\n"
                       "TFTP error: 'File not found' (1)\r\nNot retrying...\r\n", ""});
    return session;
}

// The log view of a whole session.
QString shownAsLog(const std::vector<Exchange> &session)
{
    QByteArray console;
    for (const Exchange &exchange : session)
        console += exchange.chunk;
    return ::shownAsLog(console);
}
} // namespace

// Whole boards through the real window: identity typed into the fields, the
// board's console fed chunk by chunk, the station's replies read from the
// far end of a pseudo-terminal opened with the window's own button.
class TestWindowSession : public QObject {
    Q_OBJECT
private slots:
    void passThenFail()
    {
        StationWindow station;
        QVERIFY(station.board.isValid());
        station.openBoardPort();
        QCOMPARE(station.openButton()->text(), QStringLiteral("关闭串口"));
        auto *clock = station.control<QTimer>("Timer1");

        station.feed("output while no run is armed\r\n");
        station.scanIdentity(QStringLiteral("a45e600c11f7"), kSerial.toLower());
        QCOMPARE(station.wan()->text(), kWan);
        QCOMPARE(station.sn()->text(), kSerial);
        QVERIFY(station.record().RunStarting);
        QVERIFY(!station.wan()->isEnabled());
        QVERIFY(!station.sn()->isEnabled());

        // The first chunk starts the run: fresh log, clock at one second.
        const std::vector<Exchange> board = passingBoard();
        station.feed(board.front().chunk);
        QCOMPARE(station.log(), shownAsLog({board.front()}));
        QCOMPARE(station.panel(0), QStringLiteral("time:0:00:01"));
        QVERIFY(clock->isActive());
        QVERIFY(!station.record().RunStarting);

        playBoard(station, board, 1);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(station.verdict()->text(), QStringLiteral("PASS"));
        QCOMPARE(station.verdictColor(), QColor(0, 255, 0));
        QCOMPARE(station.panel(1), QStringLiteral("pass: 1"));
        QCOMPARE(station.panel(2), QStringLiteral("fail: 0"));
        QVERIFY(station.panel(0).startsWith(QLatin1String("time:0:00:0")));
        QVERIFY(!clock->isActive());
        QVERIFY(station.errors().isEmpty());
        QCOMPARE(station.log(), shownAsLog(board)); // the whole run, nothing cut
        QVERIFY(station.log().contains(QLatin1String("....Done!\nWrite done.\n"))); // CR | LF across chunks
        QCOMPARE(station.record().StepIndex, -1);
        QVERIFY(station.wan()->isEnabled());
        QVERIFY(station.sn()->isEnabled());
        QVERIFY(station.model()->isEnabled());
        QVERIFY(station.wan()->text().isEmpty());
        QVERIFY(station.sn()->text().isEmpty());
        QVERIFY(station.wan()->hasFocus());

        // The next board: its boot-loader file is missing on the server.
        station.scanIdentity(QStringLiteral("a45e600c11f8"), QStringLiteral("KV411A2311070000124"));
        QVERIFY(station.record().RunStarting);
        const std::vector<Exchange> failing = bootLoaderFileMissing();
        playBoard(station, failing);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(station.verdict()->text(), QStringLiteral("FAIL"));
        QCOMPARE(station.verdictColor(), QColor(Qt::red));
        QCOMPARE(station.errors(), QStringLiteral("找不到uboot文件\n"));
        QCOMPARE(station.panel(1), QStringLiteral("pass: 1"));
        QCOMPARE(station.panel(2), QStringLiteral("fail: 1"));
        QCOMPARE(station.log(), shownAsLog(failing)); // restarted at this run's first chunk
        QCOMPARE(station.record().StepIndex, -1);
        QVERIFY(!station.wan()->isEnabled()); // locked until reset or reopening

        // The run clock goes on ticking after a failure that ends the run.
        QVERIFY(clock->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(station.panel(0), QStringLiteral("time:0:00:02"), 2500);

        // Idle again: the board's menu is logged, not answered.
        station.feed(menu());
        QVERIFY(station.board.readFromMaster(1, 300).isEmpty());
        QVERIFY(station.control<QPlainTextEdit>("Memo_set")->toPlainText().isEmpty());
    }

private:
    // Feeds the board's chunks in order and checks every byte the station
    // sends back, and that nothing else is sent.
    static void playBoard(StationWindow &station, const std::vector<Exchange> &session, size_t from = 0)
    {
        for (size_t i = from; i < session.size(); ++i) {
            station.feed(session[i].chunk);
            if (!session[i].reply.isEmpty()) {
                const QByteArray sent = station.board.readFromMaster(int(session[i].reply.size()));
                QVERIFY2(sent == session[i].reply, qPrintable(QStringLiteral("chunk %1: sent \"%2\"").arg(i).arg(QString::fromLatin1(sent))));
            }
        }
        QCOMPARE(station.board.readFromMaster(1, 300), QByteArray());
    }
};

QTEST_MAIN(TestWindowSession)
#include "tst_windowsession.moc"

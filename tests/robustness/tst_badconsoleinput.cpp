#include "BoardConsole.h"
#include "ConsoleLogText.h"
#include "ConsoleShown.h"
#include "SerialLink.h"
#include "StationWindow.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {
const QString kOpenCaption = QStringLiteral("打开串口");
const QString kCloseCaption = QStringLiteral("关闭串口");

QByteArray bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

// What the step engine keeps of a chunk: every CR followed by LF.
QByteArray normalised(const QByteArray &chunk)
{
    return QByteArray(chunk).replace("\r", "\r\n");
}

// Exactly 64 KB of transfer and flash messages, asking nothing.
QByteArray burst64k()
{
    QByteArray text;
    for (int n = 0; text.size() < 65536; ++n)
        text += "raspi_erase_write: offs:" + QByteArray::number(n * 0x10000, 16) + " len:10000 ....\r\n";
    text.truncate(65536);
    return text;
}
} // namespace

// The board's console misbehaving, through the real window and serial link
// on a pseudo-terminal. Whatever comes, the log holds every byte received,
// the station still takes the operator's reset and answers the board's
// menu, and the port closes and opens again by its button. The port is
// offered under a fixed name, as a COM port is, so that a board that comes
// back on a fresh line is opened under the same name.
class TestBadConsoleInput : public QObject {
    Q_OBJECT
private slots:
    void survives_data();
    void survives();
};

void TestBadConsoleInput::survives_data()
{
    QTest::addColumn<QByteArrayList>("chunks"); // each arrives as a chunk of its own
    QTest::addColumn<QString>("shown");         // the log afterwards
    QTest::addColumn<QByteArray>("answered");   // what the station typed back to them
    QTest::addColumn<bool>("vanishes");         // the line then hangs up; a fresh one comes back

    const QByteArray menu = bytes(BoardConsole::menu());
    // Zero bytes are dropped from the view; the prompt behind them still counts.
    QTest::newRow("zero bytes")
        << QByteArrayList{QByteArray("\0\0boot\0 \0\r\n", 11) + menu}
        << "boot \n" + shownAsLog(menu) << QByteArray("9") << false;
    // 0xFF starts no GBK pair: each shows as one character of its own.
    const QString ff(QChar(0xF8F5));
    QTest::newRow("0xFF bytes")
        << QByteArrayList{"\xFF\xFF\xFF" "DRAM:  64 MB\xFF\r\n\xFF"}
        << ff + ff + ff + "DRAM:  64 MB" + ff + "\n" + ff << QByteArray() << false;
    QTest::newRow("GBK text")
        << QByteArrayList{"\xC9\xFD\xBC\xB6" "firmware" "\xCA\xA7\xB0\xDC\r\n"}
        << QStringLiteral("升级firmware失败\n") << QByteArray() << false;
    QTest::newRow("64 KB burst") << QByteArrayList{burst64k()} << shownAsLog(burst64k()) << QByteArray() << false;
    // A console line without a line end (a wrong baud rate), a hundred
    // chunks long: broken in the view, and the prompt after it answered.
    const QByteArray longLine = lineWithoutEnd(100 * 2048);
    QTest::newRow("200 KB line without a line end, then the menu")
        << QByteArrayList{longLine, menu} << shownBroken(longLine, ConsoleLogText::MaxLineChars) + shownAsLog(menu)
        << QByteArray("9") << false;
    // Prompts are matched within one chunk: a split one is logged, not answered.
    QTest::newRow("prompt split across two chunks")
        << QByteArrayList{menu.left(20), menu.mid(20)} << shownAsLog(menu) << QByteArray() << false;
    const QByteArrayList startOfRun = {bytes(BoardConsole::banner()), menu,
                                       bytes(BoardConsole::ubootQuestions()[0]),
                                       bytes(BoardConsole::ubootQuestions()[1])};
    QTest::newRow("board vanishes in the middle of a run and comes back")
        << startOfRun << shownAsLog(startOfRun.join()) << QByteArray("9y") << true;
}

void TestBadConsoleInput::survives()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QString, shown);
    QFETCH(QByteArray, answered);
    QFETCH(bool, vanishes);

    QTemporaryDir dir;
    const QString portName = dir.filePath(QStringLiteral("board"));
    StationWindow station([&](StationConfig &config) {
        QVERIFY(QFile::link(config.extraPorts.first(), portName));
        config.extraPorts = {portName};
    });
    auto *ports = station.control<QComboBox>("ComboBox_COM");
    ports->setCurrentIndex(ports->findText(portName));
    QTest::mouseClick(station.openButton(), Qt::LeftButton);
    QCOMPARE(station.openButton()->text(), kCloseCaption);
    station.scanIdentity(QStringLiteral("A45E600C11F7"), QStringLiteral("KV411A2311070000123"));
    QVERIFY(station.record().RunStarting);

    // Counted on this thread as the link hands chunks on; the engine has
    // taken each one by then.
    qsizetype arrived = 0;
    QObject counter;
    connect(station.window.consoleLink(), &SerialLink::chunkReceived, &counter,
            [&arrived](const QByteArray &chunk) { arrived += chunk.size(); }, Qt::QueuedConnection);
    PseudoTerminal *board = &station.board;
    qsizetype written = 0;
    for (const QByteArray &chunk : chunks) {
        board->writeToMaster(chunk);
        written += chunk.size();
        QTRY_COMPARE(arrived, written);
        // A burst arrives in whole chunks of 2048.
        QCOMPARE(QByteArray::fromStdString(station.record().LastChunk), normalised(chunk.right(2048)));
    }
    QCOMPARE(station.log(), shown);
    QCOMPARE(board->readFromMaster(int(answered.size())), answered);
    QCOMPARE(board->readFromMaster(1, 200), QByteArray());

    std::unique_ptr<PseudoTerminal> cameBack;
    if (vanishes) {
        // The station says the port is lost and shows it closed; the log
        // keeps what the board printed.
        board->closeMaster();
        QTRY_COMPARE(station.openButton()->text(), kOpenCaption);
        auto *lost = station.window.findChild<QMessageBox *>();
        QVERIFY(lost);
        QVERIFY(!lost->text().isEmpty());
        lost->close();
        QVERIFY(!station.control<QTimer>("Timer1")->isActive());
        QCOMPARE(station.log(), shown);
        cameBack = std::make_unique<PseudoTerminal>();
        QVERIFY(QFile::remove(portName));
        QVERIFY(QFile::link(cameBack->slavePath(), portName));
    } else {
        // The operator starts over and the board prints its menu again.
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        QCOMPARE(station.log(), QString());
        QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING"));
        board->writeToMaster(bytes(BoardConsole::menu()));
        QCOMPARE(board->readFromMaster(1), QByteArray("9"));
        QTest::mouseClick(station.openButton(), Qt::LeftButton);
        QCOMPARE(station.openButton()->text(), kOpenCaption);
    }

    // Opened again with the button, the port works.
    const QByteArray menu = bytes(BoardConsole::menu());
    QTest::mouseClick(station.openButton(), Qt::LeftButton);
    QCOMPARE(station.openButton()->text(), kCloseCaption);
    QTRY_VERIFY(!station.window.findChild<QMessageBox *>());
    if (cameBack)
        board = cameBack.get();
    board->writeToMaster(menu);
    QCOMPARE(board->readFromMaster(1), QByteArray("9"));
    QTRY_COMPARE(station.log(), shownAsLog(menu));
}

QTEST_MAIN(TestBadConsoleInput)
#include "tst_badconsoleinput.moc"

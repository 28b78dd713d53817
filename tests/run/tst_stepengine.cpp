#include "BoardConsole.h"
#include "RecordingControls.h"
#include "StepEngine.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace std::chrono_literals;
using Verdict = StationControls::Verdict;
using Panel = StationControls::StatusPanel;
using Chunks = std::vector<std::string>;

Q_DECLARE_METATYPE(Chunks)
Q_DECLARE_METATYPE(Verdict)

namespace {
const std::string kWan = "A0:B1:C2:D3:E4:F5";
const std::string kSn = "KVM411A202612010017"; // 19 characters, the expected form
const std::string kDeviceCode = "12345678";
const std::string kSetmac = "setmac " + kWan + " \"" + kSn + "\" " + kDeviceCode + "\r";

const char kFirmwareFailed[] = "升级firmware失败";
const char kUbootMissing[] = "找不到uboot文件";
const char kUbootFailed[] = "升级uboot失败";
const char kSnMalformed[] = "SN未扫描或格式错误";
const char kWanMalformed[] = "WAN MAC地址未扫描或格式错误";

Chunks operator+(Chunks a, const Chunks &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The console of a board that goes the whole way, stage by stage.
Chunks upToUbootName() { return Chunks{BoardConsole::banner(), BoardConsole::menu()} + BoardConsole::ubootQuestions(); }
Chunks upToCommandLine() { return upToUbootName() + BoardConsole::ubootTransferAndReboot() + BoardConsole::commandLine(); }
Chunks upToFirmwareName()
{
    return upToCommandLine() + BoardConsole::afterSetmac(kSetmac) + BoardConsole::afterErase()
        + BoardConsole::afterReset() + BoardConsole::firmwareQuestions();
}
Chunks wholeRun() { return upToFirmwareName() + BoardConsole::firmwareTransferAndBoot(); }

Chunks firstReplies(const Chunks &replies, size_t n) { return Chunks(replies.begin(), replies.begin() + n); }

const Chunks kUbootReplies = {"9", "y", "\r", "\r", "uboot.bin\r", "4"};
const Chunks kFirmwareReplies = {"2", "y", "\r", "\r", "firmware.img\r"};
const Chunks kAllReplies =
    kUbootReplies + Chunks{kSetmac, "spi erase 0x30000 10000\r", "reset\r"} + kFirmwareReplies;

struct Rig {
    RecordingControls controls;
    Chunks sent;
    StepEngine engine;

    explicit Rig(std::chrono::milliseconds pause = 0ms)
        : engine(controls, [this](const std::string &bytes) { sent.push_back(bytes); }, {kDeviceCode, pause})
    {
        engine.buildScript();
    }
    // Identity accepted: the next chunk starts the run.
    void arm(const std::string &wan = kWan, const std::string &sn = kSn)
    {
        controls.wan = wan;
        controls.sn = sn;
        engine.record().StepIndex = 0;
        engine.record().RunStarting = true;
    }
    void feed(const std::string &chunk) { engine.Comm1ReceiveData(chunk.data(), uint16_t(chunk.size())); }
    void feed(const Chunks &chunks)
    {
        for (const auto &chunk : chunks)
            feed(chunk);
    }
    const RunRecord &record() const { return engine.record(); }
};
} // namespace

class StepEngineTest : public QObject {
    Q_OBJECT
private slots:
    void wholeRunPasses();
    void runs_data();
    void runs();
    void unsafeIdentity_data();
    void unsafeIdentity();
    void runStartRestartsLogAndClock();
    void portOpenWithoutArmedRunFollowsConsole();
    void markersNeedWholeChunk_data();
    void markersNeedWholeChunk();
    void oneRowPerChunk();
    void lineEndsNormalisedForMatching();
    void chunksAfterScriptFreedIgnored();
    void runClock_data();
    void runClock();
    void pauseBeforeFileNames();
    void tallyCountsEveryFailure();
};

void StepEngineTest::wholeRunPasses()
{
    Rig rig;
    rig.arm();
    rig.feed(wholeRun());

    QCOMPARE(rig.sent, kAllReplies);
    QCOMPARE(rig.controls.verdict, Verdict::Pass);
    QVERIFY(rig.controls.errors.empty());
    QCOMPARE(rig.record().PassCount, 1);
    QCOMPARE(rig.record().FailCount, 0);
    QCOMPARE(rig.record().StepIndex, -1);
    QCOMPARE(rig.controls.status[Panel::PassTally], std::string("pass: 1"));
    QCOMPARE(rig.controls.status[Panel::RunClock], std::string("time:0:00:01"));
    QVERIFY(!rig.controls.clockRunning);
    QCOMPARE(rig.controls.readiedForNextBoard, 1);

    // The log holds this run's console, from the first chunk on.
    QVERIFY(rig.controls.log.rfind(BoardConsole::banner(), 0) == 0);
    QVERIFY(rig.controls.log.find("Starting kernel") != std::string::npos);

    // A second board on the same station.
    rig.arm();
    rig.feed(wholeRun());
    QCOMPARE(rig.sent, kAllReplies + kAllReplies);
    QCOMPARE(rig.record().PassCount, 2);
    QCOMPARE(rig.controls.logRestarts, 2);
}

void StepEngineTest::runs_data()
{
    QTest::addColumn<QString>("wan");
    QTest::addColumn<QString>("sn");
    QTest::addColumn<Chunks>("console");
    QTest::addColumn<Chunks>("sent");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<int>("failCount");
    QTest::addColumn<int>("stepIndex");

    const QString wan = QString::fromStdString(kWan);
    const QString sn = QString::fromStdString(kSn);
    const Chunks missingFile = {"uboot.bin\r\n\r\nTFTP from server 10.10.10.3; our IP address is 10.10.10.123\r\n"
                                "Filename 'uboot.bin'.\r\nLoading: *\r\nTFTP error: 'File not found' (1)\r\n"
                                "Starting again\r\n\r\n"};
    const Chunks shortTransfer = {"uboot.bin\r\nLoading: ############\r\ndone\r\nBytes transferred = 786 (312 hex)\r\n",
                                  BoardConsole::banner(), BoardConsole::menu()};
    const Chunks firmwareTrouble = {"firmware.img\r\nLoading: T T T T T T T T T T ",
                                    "\r\nRetry count exceeded; T T Done\r\n",
                                    "## Booting image at bc050000 ...\r\nBad Magic Number\r\n"};
    const Chunks bootWithoutTransfer = {"firmware.img\r\nLoading: *\r\n", "## Booting image at bc050000 ...\r\n"};

    QTest::newRow("boot-loader file missing ends the run")
        << wan << sn << upToUbootName() + missingFile + Chunks{BoardConsole::menu()} << firstReplies(kUbootReplies, 5)
        << QStringList{kUbootMissing} << Verdict::Fail << 1 << -1;
    // Twelve # per chunk are no progress: each command-line prompt fails again.
    QTest::newRow("boot-loader transfer without progress")
        << wan << sn
        << upToUbootName() + shortTransfer + BoardConsole::commandLine() + Chunks{"\r\nMT7628 # "}
        << kUbootReplies << QStringList{kUbootFailed, kUbootFailed} << Verdict::Fail << 2 << 6;
    QTest::newRow("no identity: nothing sent, next prompt erases")
        << QString() << QString() << upToCommandLine() + Chunks{"\r\nMT7628 # "}
        << kUbootReplies + Chunks{"spi erase 0x30000 10000\r"} << QStringList{kSnMalformed, kWanMalformed}
        << Verdict::Fail << 1 << 8;
    QTest::newRow("short WAN, good SN") << wan.left(16) << sn << upToCommandLine() << kUbootReplies
                                        << QStringList{kWanMalformed} << Verdict::Fail << 1 << 7;
    QTest::newRow("SN of other length goes as typed")
        << wan << sn.left(18) << upToCommandLine() << kUbootReplies + Chunks{"setmac " + kWan + " \"" + kSn.substr(0, 18) + "\" " + kDeviceCode + "\r"}
        << QStringList{} << Verdict::Waiting << 0 << 7;
    QTest::newRow("firmware trouble, then boot") << wan << sn << upToFirmwareName() + firmwareTrouble << kAllReplies
                                                 << QStringList{kFirmwareFailed, kFirmwareFailed} << Verdict::Fail
                                                 << 3 << -1;
    QTest::newRow("boot without completed transfer") << wan << sn << upToFirmwareName() + bootWithoutTransfer
                                                     << kAllReplies << QStringList{kFirmwareFailed} << Verdict::Fail
                                                     << 2 << -1;
    QTest::newRow("transfer complete and boot in one chunk")
        << wan << sn
        << upToFirmwareName() + Chunks{"firmware.img\r\nLoading: *\r\n",
                                       "NetBootFileXferSize= 00700000\r\n## Booting image at bc050000 ...\r\n"}
        << kAllReplies << QStringList{} << Verdict::Pass << 0 << -1;
    QTest::newRow("trouble marker after completion is ignored")
        << wan << sn
        << upToFirmwareName() + Chunks{"firmware.img\r\nLoading: *\r\nNetBootFileXferSize= 00700000\r\n",
                                       "T T Done\r\n", "## Booting image at bc050000 ...\r\n"}
        << kAllReplies << QStringList{} << Verdict::Pass << 0 << -1;
    QTest::newRow("File not found after progress is ignored")
        << wan << sn
        << upToUbootName() + Chunks{"uboot.bin\r\nLoading: " + BoardConsole::progressRows(1), "File not found\r\n",
                                    BoardConsole::menu()}
        << kUbootReplies << QStringList{} << Verdict::Waiting << 0 << 6;
    QTest::newRow("boot marker before the firmware stage is ignored")
        << wan << sn << Chunks{BoardConsole::menu(), "## Booting image at bc050000 ...\r\n"} << Chunks{"9"}
        << QStringList{} << Verdict::Waiting << 0 << 1;
}

void StepEngineTest::runs()
{
    QFETCH(QString, wan);
    QFETCH(QString, sn);
    QFETCH(Chunks, console);
    QFETCH(Chunks, sent);
    QFETCH(QStringList, errors);
    QFETCH(Verdict, verdict);
    QFETCH(int, failCount);
    QFETCH(int, stepIndex);

    Rig rig;
    rig.arm(wan.toStdString(), sn.toStdString());
    rig.feed(console);

    QCOMPARE(rig.sent, sent);
    QStringList shown;
    for (const auto &e : rig.controls.errors)
        shown << QString::fromStdString(e);
    QCOMPARE(shown, errors);
    QCOMPARE(rig.controls.verdict, verdict);
    QCOMPARE(rig.record().FailCount, failCount);
    QCOMPARE(rig.controls.status.count(Panel::FailTally) ? rig.controls.status[Panel::FailTally]
                                                         : std::string("fail: 0"),
             "fail: " + std::to_string(failCount));
    QCOMPARE(rig.record().StepIndex, stepIndex);
}

// Identity text that would change what the boot loader's command line does
// is refused like a badly formed identity: nothing is sent.
void StepEngineTest::unsafeIdentity_data()
{
    QTest::addColumn<QByteArray>("wan");
    QTest::addColumn<QByteArray>("sn");
    QTest::addColumn<QStringList>("errors");

    const QByteArray wan = QByteArray::fromStdString(kWan);
    const QByteArray sn = QByteArray::fromStdString(kSn);
    QTest::newRow("semicolon in WAN") << QByteArray("A0:B1:C2:D3:E4;F5") << sn << QStringList{kWanMalformed};
    QTest::newRow("blank in WAN") << QByteArray("A0:B1:C2 D3:E4:F5") << sn << QStringList{kWanMalformed};
    QTest::newRow("double quote in SN") << wan << QByteArray("KVM411\" ; reset ;\"1") << QStringList{kSnMalformed};
    QTest::newRow("single quote in SN") << wan << QByteArray("KVM411A2026'201000") << QStringList{kSnMalformed};
    QTest::newRow("backquote in SN") << wan << QByteArray("KVM411A2026`201000") << QStringList{kSnMalformed};
    QTest::newRow("dollar in SN") << wan << QByteArray("KVM411A${bootcmd}00") << QStringList{kSnMalformed};
    QTest::newRow("backslash in SN") << wan << QByteArray("KVM411A2026\\201000") << QStringList{kSnMalformed};
    QTest::newRow("hash in SN") << wan << QByteArray("KVM411A2026#201000") << QStringList{kSnMalformed};
    QTest::newRow("tab in SN") << wan << QByteArray("KVM411A2026\t201000") << QStringList{kSnMalformed};
    QTest::newRow("control byte in SN") << wan << QByteArray("KVM411A2026\x01" "201000") << QStringList{kSnMalformed};
    QTest::newRow("DEL in SN") << wan << QByteArray("KVM411A2026\x7f" "201000") << QStringList{kSnMalformed};
    QTest::newRow("non-ASCII in SN") << wan << QByteArray("KVM411A2026\xc3\x89" "20100") << QStringList{kSnMalformed};
    QTest::newRow("both unsafe") << QByteArray("A0:B1:C2:D3:E4;F5") << QByteArray("KVM411A2026;2010000")
                                 << QStringList{kSnMalformed, kWanMalformed};
}

void StepEngineTest::unsafeIdentity()
{
    QFETCH(QByteArray, wan);
    QFETCH(QByteArray, sn);
    QFETCH(QStringList, errors);

    Rig rig;
    rig.arm(wan.toStdString(), sn.toStdString());
    rig.feed(upToCommandLine());

    QCOMPARE(rig.sent, kUbootReplies);
    QStringList shown;
    for (const auto &e : rig.controls.errors)
        shown << QString::fromStdString(e);
    QCOMPARE(shown, errors);
    QCOMPARE(rig.controls.verdict, Verdict::Fail);
    QCOMPARE(rig.record().StepIndex, 7); // moves on as for a malformed WAN
}

void StepEngineTest::runStartRestartsLogAndClock()
{
    Rig rig;
    rig.feed("old run output\r\n");
    rig.engine.record().RunElapsed = 75;
    rig.controls.clockRunning = true; // clock of a stalled run still counts
    rig.arm();

    rig.feed(BoardConsole::banner());
    QCOMPARE(rig.controls.log, BoardConsole::banner());
    QCOMPARE(rig.controls.logRestarts, 1);
    QCOMPARE(rig.record().RunStarting, false);
    QCOMPARE(rig.record().RunElapsed, int64_t(1));
    QCOMPARE(rig.controls.status[Panel::RunClock], std::string("time:0:00:01"));
    QVERIFY(rig.controls.clockRunning);

    rig.feed(BoardConsole::menu());
    QCOMPARE(rig.controls.log, BoardConsole::banner() + BoardConsole::menu());
    QCOMPARE(rig.controls.logRestarts, 1);
    QCOMPARE(rig.controls.clockStarts, 1);
    QCOMPARE(rig.sent, Chunks{"9"});
}

void StepEngineTest::portOpenWithoutArmedRunFollowsConsole()
{
    Rig rig;
    rig.feed(BoardConsole::menu()); // idle: logged, ignored
    QVERIFY(rig.sent.empty());
    QCOMPARE(rig.controls.log, BoardConsole::menu());

    rig.engine.record().StepIndex = 0; // port opened, nothing armed
    rig.feed(BoardConsole::menu());
    QCOMPARE(rig.sent, Chunks{"9"});
    QCOMPARE(rig.controls.logRestarts, 0);
    QCOMPARE(rig.controls.clockStarts, 0);
    QCOMPARE(rig.controls.log, BoardConsole::menu() + BoardConsole::menu());
}

// A marker or prompt counts only when it arrives whole inside one chunk.
void StepEngineTest::markersNeedWholeChunk_data()
{
    QTest::addColumn<Chunks>("tail");
    QTest::addColumn<Chunks>("sent");
    QTest::addColumn<int>("stepIndex");

    QTest::newRow("progress split across chunks")
        << Chunks{"uboot.bin\r\nLoading: #######", "######\r\ndone\r\n", BoardConsole::menu(), "MT7628 # "}
        << kUbootReplies << 6;
    QTest::newRow("progress and menu in one chunk")
        << Chunks{"uboot.bin\r\nLoading: " + BoardConsole::progressRows(1) + BoardConsole::menu(), "MT7628 # "}
        << kUbootReplies + Chunks{kSetmac} << 7;
    QTest::newRow("prompt split across chunks")
        << Chunks{"uboot.bin\r\nLoading: " + BoardConsole::progressRows(1), "\r\nPlease choose the op", "eration: \r\n"}
        << firstReplies(kUbootReplies, 5) << 5;
}

void StepEngineTest::markersNeedWholeChunk()
{
    QFETCH(Chunks, tail);
    QFETCH(Chunks, sent);
    QFETCH(int, stepIndex);

    Rig rig;
    rig.arm();
    rig.feed(upToUbootName() + tail);
    QCOMPARE(rig.sent, sent);
    QCOMPARE(rig.record().StepIndex, stepIndex);
}

void StepEngineTest::oneRowPerChunk()
{
    Rig rig;
    rig.arm();
    rig.feed(upToUbootName() + BoardConsole::ubootTransferAndReboot());
    rig.feed("\r\nMT7628 # \r\nMT7628 # \r\nMT7628 # ");
    QCOMPARE(rig.sent, kUbootReplies + Chunks{kSetmac});
    QCOMPARE(rig.record().StepIndex, 7);
}

void StepEngineTest::lineEndsNormalisedForMatching()
{
    Rig rig;
    rig.feed(std::string("a\rb\r\nc\n\r", 8));
    QCOMPARE(rig.record().LastChunk, std::string("a\r\nb\r\n\nc\n\r\n"));
    // The view gets the bytes as the board sent them.
    QCOMPARE(rig.controls.log, std::string("a\rb\r\nc\n\r"));

    const std::string withZero("Please choose\0 the operation", 28);
    rig.feed(withZero);
    QCOMPARE(rig.record().LastChunk, withZero);
}

void StepEngineTest::chunksAfterScriptFreedIgnored()
{
    Rig rig;
    rig.engine.record().StepIndex = 0;
    rig.engine.freeScript();
    rig.feed(BoardConsole::menu());
    QVERIFY(rig.sent.empty());
    QVERIFY(rig.controls.log.empty());
}

void StepEngineTest::runClock_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("first tick") << qint64(0) << "0:00:01";
    QTest::newRow("minute") << qint64(59) << "0:01:00";
    QTest::newRow("hour") << qint64(3599) << "1:00:00";
    QTest::newRow("ten hours") << qint64(36000) << "10:00:01";
    QTest::newRow("wraps after a day") << qint64(90000 - 1) << "1:00:00";
}

void StepEngineTest::runClock()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);

    Rig rig;
    rig.engine.record().RunElapsed = seconds;
    rig.engine.Timer1Timer();
    QCOMPARE(QString::fromStdString(rig.controls.status[Panel::RunClock]), "time:" + text);

    // While a run is armed and the board is silent the clock holds still.
    rig.engine.record().RunStarting = true;
    rig.engine.Timer1Timer();
    QCOMPARE(QString::fromStdString(rig.controls.status[Panel::RunClock]), "time:" + text);
}

void StepEngineTest::pauseBeforeFileNames()
{
    Rig rig(150ms);
    rig.arm();
    const Chunks console = upToUbootName();
    rig.feed(Chunks(console.begin(), console.end() - 1));
    QCOMPARE(rig.sent.back(), "\r");

    QElapsedTimer timer;
    timer.start();
    rig.feed(console.back());
    QVERIFY2(timer.elapsed() >= 150, "the file name went out without the pause");
    QCOMPARE(rig.sent.back(), "uboot.bin\r");
    QCOMPARE(rig.record().UbootPending, 1);
    QCOMPARE(rig.record().UbootState, 0);
}

void StepEngineTest::tallyCountsEveryFailure()
{
    Rig rig;
    rig.arm();
    rig.feed(upToFirmwareName());
    rig.feed("firmware.img\r\nLoading: T T Done\r\n");
    rig.feed("T T Done\r\n");
    rig.feed("## Booting image at bc050000 ...\r\n");
    QCOMPARE(rig.record().FailCount, 4);
    QCOMPARE(rig.controls.status[Panel::FailTally], std::string("fail: 4"));
    QCOMPARE(rig.record().PassCount, 0);
    QCOMPARE(rig.controls.readiedForNextBoard, 1);
    QVERIFY(!rig.controls.clockRunning);
}

QTEST_GUILESS_MAIN(StepEngineTest)
#include "tst_stepengine.moc"

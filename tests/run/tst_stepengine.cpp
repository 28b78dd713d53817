/*
 * Tests the step engine on its own, without a serial port or window. Rig stands in for the
 * engine's owner: RecordingControls receives what the engine shows, a send callback records each
 * reply in sent, and a pause callback only records the delay asked for. Tests feed the engine
 * whole chunks of scripted board console, built stage by stage from BoardConsole, through
 * Comm1ReceiveData. Unless pauses are held, Rig releases any pending reply right after each chunk.
 * The tests then compare the replies, errors, verdict, tallies and the RunRecord fields. For the
 * setmac line to go out, the identity gate must be opened for the WAN and SN pair in the fields.
 */
#include "BoardConsole.h"
#include "RecordingControls.h"
#include "StepEngine.h"

#include <QtTest>

using namespace std::chrono_literals;
using Verdict = StationControls::Verdict;
using Panel = StationControls::StatusPanel;
using Chunks = std::vector<std::string>;

// Needed so that addColumn and QFETCH can carry Chunks and Verdict values in data rows.
Q_DECLARE_METATYPE(Chunks)
Q_DECLARE_METATYPE(Verdict)

namespace {
const std::string kWan = "A0:B1:C2:D3:E4:F5";
const std::string kSn = "KVM411A202612010017"; // 19 characters, the expected form
const std::string kDeviceCode = "12345678";
// The exact line the engine must send for the default identity: setmac A0:B1:C2:D3:E4:F5
// "KVM411A202612010017" 12345678 followed by CR, with the SN in double quotes.
const std::string kSetmac = "setmac " + kWan + " \"" + kSn + "\" " + kDeviceCode + "\r";

// The engine's error texts, compared byte for byte with controls.errors, so they must equal what
// the engine reports.
const char kFirmwareFailed[] = "升级firmware失败";
const char kUbootMissing[] = "找不到uboot文件";
const char kUbootFailed[] = "升级uboot失败";
const char kSnMalformed[] = "SN未扫描或格式错误";
const char kWanMalformed[] = "WAN MAC地址未扫描或格式错误";

// Takes a by value and appends b, so a + b keeps a's chunks first and b's after them, in order;
// this builds console scripts stage by stage.
Chunks operator+(Chunks a, const Chunks &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The console of a board that goes the whole way, stage by stage.
Chunks upToUbootName() { return Chunks{BoardConsole::banner(), BoardConsole::menu()} + BoardConsole::ubootQuestions(); }
Chunks upToCommandLine() { return upToUbootName() + BoardConsole::ubootTransferAndReboot() + BoardConsole::commandLine(); }
// Includes the board's echo of the default setmac line, so the run looks the same whether or not
// the identity actually went out.
Chunks upToFirmwareName()
{
    return upToCommandLine() + BoardConsole::afterSetmac(kSetmac) + BoardConsole::afterErase()
        + BoardConsole::afterReset() + BoardConsole::firmwareQuestions();
}
Chunks wholeRun() { return upToFirmwareName() + BoardConsole::firmwareTransferAndBoot(); }

// n must not exceed replies.size(); the result is the first n replies in order.
Chunks firstReplies(const Chunks &replies, size_t n) { return Chunks(replies.begin(), replies.begin() + n); }

// Six replies for the boot loader stage. The fifth names the file and goes out only after the
// requested pause: pauseBeforeFileNames sees four replies sent before the pause.
const Chunks kUbootReplies = {"9", "y", "\r", "\r", "uboot.bin\r", "4"};
const Chunks kFirmwareReplies = {"2", "y", "\r", "\r", "firmware.img\r"};
// 6 + 3 + 8 is not the count: 6 boot loader replies, the setmac, erase and reset lines, then 5
// firmware replies, 14 in all, the replies of a passing run.
const Chunks kAllReplies =
    kUbootReplies + Chunks{kSetmac, "spi erase 0x30000 10000\r", "reset\r"} + kFirmwareReplies;

// Plays the engine's owner: the console, the controls and the pause timer.
// Unless told to hold them, pauses end as soon as the chunk is handled.
struct Rig {
    RecordingControls controls;
    Chunks sent;
    std::vector<std::chrono::milliseconds> wakes; // pauses asked for
    // When true, feed leaves a pending reply waiting, and the test decides when to call replyDue.
    bool holdPauses = false;
    // Declared last because members are built in declaration order, and the engine's constructor
    // takes controls and lambdas that use sent and wakes, which must exist first.
    StepEngine engine;

    // The pause lambda only records the delay and starts no timer. The config pairs the device
    // code with the pause, 5000 ms by default, which is the delay pauseBeforeFileNames expects.
    explicit Rig(std::chrono::milliseconds pause = 5000ms)
        : engine(controls, [this](const std::string &bytes) { sent.push_back(bytes); },
                 [this](std::chrono::milliseconds delay) { wakes.push_back(delay); }, {kDeviceCode, pause})
    {
        // With no script built, or once it has been freed, chunks are neither answered nor logged
        // (see chunksAfterScriptFreedIgnored).
        engine.buildScript();
    }
    // Identity accepted and on record: the next chunk starts the run.
    void arm(const std::string &wan = kWan, const std::string &sn = kSn)
    {
        // Fields first, then the gate for that same pair, then arming. identityGate shows that
        // arming leaves an open gate open.
        controls.wan = wan;
        controls.sn = sn;
        approve();
        engine.arm();
    }
    // The identity gate opens for the pair in the fields.
    void approve() { engine.openIdentityGate(controls.wan, controls.sn); }
    void feed(const std::string &chunk)
    {
        // The length is cast to uint16_t, so each fed chunk must be shorter than 64 KB.
        engine.Comm1ReceiveData(chunk.data(), uint16_t(chunk.size()));
        // Acts like an owner whose pause timer fires at once: the reply the engine holds goes out
        // before the next chunk is fed.
        if (!holdPauses && engine.replyPending())
            engine.replyDue();
    }
    void feed(const Chunks &chunks)
    {
        for (const auto &chunk : chunks)
            feed(chunk);
    }
    // Read-only view. Tests that set fields use engine.record() directly.
    const RunRecord &record() const { return engine.record(); }
};
} // namespace

class StepEngineTest : public QObject {
    Q_OBJECT
private slots:
    void wholeRunPasses();
    // Qt runs each _data slot to build rows, then runs its partner slot once per row.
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
    void abandonedPauseSendsNothing_data();
    void abandonedPauseSendsNothing();
    void noPassAfterAnyFailure();
    void imageCheck_data();
    void imageCheck();
    void runEvents();
    void tallyCountsEveryFailure();
    void everyRunFieldStartsClean_data();
    void everyRunFieldStartsClean();
    void identityGate_data();
    void identityGate();
    void resetDuringImageCheck();
};

void StepEngineTest::wholeRunPasses()
{
    Rig rig;
    rig.arm();
    rig.feed(wholeRun());

    // Every reply of the run, in order, with none missing and none extra.
    QCOMPARE(rig.sent, kAllReplies);
    QCOMPARE(rig.controls.verdict, Verdict::Pass);
    QVERIFY(rig.controls.errors.empty());
    QCOMPARE(rig.record().PassCount, 1);
    QCOMPARE(rig.record().FailCount, 0);
    // StepIndex -1 means the run has ended with a verdict and the engine no longer follows the
    // board.
    QCOMPARE(rig.record().StepIndex, -1);
    QCOMPARE(rig.controls.status[Panel::PassTally], std::string("pass: 1"));
    // The clock shows one tick, given at the start of the run, because the Rig sends all chunks
    // without any Timer1Timer call.
    QCOMPARE(rig.controls.status[Panel::RunClock], std::string("time:0:00:01"));
    QVERIFY(!rig.controls.clockRunning);
    // After the pass, readyForNextBoard has emptied wan and sn; rig.arm() below fills them again
    // through its default arguments.
    QCOMPARE(rig.controls.readiedForNextBoard, 1);

    // The log holds this run's console, from the first chunk on.
    QVERIFY(rig.controls.log.rfind(BoardConsole::banner(), 0) == 0);
    QVERIFY(rig.controls.log.find("Starting kernel") != std::string::npos);

    // A second board on the same station.
    rig.arm();
    rig.feed(wholeRun());
    // The log is restarted once by each armed run's first chunk, so two runs give two restarts.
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
    // The board names the file, then reports a TFTP "File not found"; the menu after it must not
    // be answered.
    const Chunks missingFile = {"uboot.bin\r\n\r\nTFTP from server 10.10.10.3; our IP address is 10.10.10.123\r\n"
                                "Filename 'uboot.bin'.\r\nLoading: *\r\nTFTP error: 'File not found' (1)\r\n"
                                "Starting again\r\n\r\n"};
    // A transfer showing only twelve #, then the board reboots to its banner and menu.
    const Chunks shortTransfer = {"uboot.bin\r\nLoading: ############\r\ndone\r\nBytes transferred = 786 (312 hex)\r\n",
                                  BoardConsole::banner(), BoardConsole::menu()};
    const Chunks firmwareTrouble = {"firmware.img\r\nLoading: T T T T T T T T T T ",
                                    "\r\nRetry count exceeded; T T Done\r\n",
                                    "## Booting image at bc050000 ...\r\nBad Magic Number\r\n"};
    const Chunks bootWithoutTransfer = {"firmware.img\r\nLoading: *\r\n", "## Booting image at bc050000 ...\r\n"};

    // Only five replies go out, since the run ends at the missing-file report before the menu's
    // "4". StepIndex -1 because a failure of this kind ends the run.
    QTest::newRow("boot-loader file missing ends the run")
        << wan << sn << upToUbootName() + missingFile + Chunks{BoardConsole::menu()} << firstReplies(kUbootReplies, 5)
        << QStringList{kUbootMissing} << Verdict::Fail << 1 << -1;
    // Twelve # per chunk are no progress: each command-line prompt fails again.
    QTest::newRow("boot-loader transfer without progress")
        << wan << sn
        << upToUbootName() + shortTransfer + BoardConsole::commandLine() + Chunks{"\r\nMT7628 # "}
        << kUbootReplies << QStringList{kUbootFailed, kUbootFailed} << Verdict::Fail << 2 << 6;
    // Both identity errors are reported, SN first, on the first prompt, yet FailCount is 1. The
    // next prompt moves on to the erase line, which takes StepIndex from 7 to 8.
    QTest::newRow("no identity: nothing sent, next prompt erases")
        << QString() << QString() << upToCommandLine() + Chunks{"\r\nMT7628 # "}
        << kUbootReplies + Chunks{"spi erase 0x30000 10000\r"} << QStringList{kSnMalformed, kWanMalformed}
        << Verdict::Fail << 1 << 8;
    // A 16-character WAN is refused. StepIndex still moves on to 7, with nothing sent.
    QTest::newRow("short WAN, good SN") << wan.left(16) << sn << upToCommandLine() << kUbootReplies
                                        << QStringList{kWanMalformed} << Verdict::Fail << 1 << 7;
    // Only a serial number the identity entry would arm with goes out.
    QTest::newRow("SN of 18 characters: nothing sent")
        << wan << sn.left(18) << upToCommandLine() << kUbootReplies << QStringList{kSnMalformed} << Verdict::Fail << 1
        << 7;
    QTest::newRow("no SN: nothing sent")
        << wan << QString() << upToCommandLine() << kUbootReplies << QStringList{kSnMalformed} << Verdict::Fail << 1 << 7;
    // No failure and no verdict yet: the run waits at row 7 after the setmac line.
    QTest::newRow("SN of 21 characters goes out")
        << wan << sn + "AB" << upToCommandLine()
        << kUbootReplies + Chunks{"setmac " + kWan + " \"" + kSn + "AB\" " + kDeviceCode + "\r"} << QStringList{}
        << Verdict::Waiting << 0 << 7;
    QTest::newRow("SN of 22 characters: nothing sent")
        << wan << sn + "ABC" << upToCommandLine() << kUbootReplies << QStringList{kSnMalformed} << Verdict::Fail << 1
        << 7;
    // The boot marker ends the run (StepIndex -1) even after earlier failures, and the verdict
    // stays Fail.
    QTest::newRow("firmware trouble, then boot") << wan << sn << upToFirmwareName() + firmwareTrouble << kAllReplies
                                                 << QStringList{kFirmwareFailed, kFirmwareFailed} << Verdict::Fail
                                                 << 3 << -1;
    // A real boot loader waits seconds between timeouts: each "T " is a
    // chunk of its own, and the board stays at its command line.
    QTest::newRow("firmware trouble over several chunks")
        << wan << sn
        << upToFirmwareName()
               + Chunks{"firmware.img\r\nLoading: #################\r\n\t ######", "T ", "T ", "T ",
                        "Done\r\n\r\nRetry count exceeded; transfer abandoned\r\nMT7628 # "}
        << kAllReplies << QStringList{kFirmwareFailed} << Verdict::Fail << 1 << 14;
    // The boot marker arrives with no NetBootFileXferSize line before it, and that alone fails the
    // firmware stage.
    QTest::newRow("boot without completed transfer") << wan << sn << upToFirmwareName() + bootWithoutTransfer
                                                     << kAllReplies << QStringList{kFirmwareFailed} << Verdict::Fail
                                                     << 2 << -1;
    // The size line and the boot marker can arrive in the same chunk as the checksum result and
    // still pass.
    QTest::newRow("transfer complete and boot in one chunk")
        << wan << sn
        << upToFirmwareName() + Chunks{"firmware.img\r\nLoading: *\r\n",
                                       "NetBootFileXferSize= 00700000\r\n## Booting image at bc050000 ...\r\n"
                                       "   Verifying Checksum ... OK\r\n"}
        << kAllReplies << QStringList{} << Verdict::Pass << 0 << -1;
    // Once the size line has been seen, later T and Done output is not counted as trouble.
    QTest::newRow("trouble marker after completion is ignored")
        << wan << sn
        << upToFirmwareName() + Chunks{"firmware.img\r\nLoading: *\r\nNetBootFileXferSize= 00700000\r\n",
                                       "T T Done\r\n", "## Booting image at bc050000 ...\r\n", "Starting kernel ...\r\n"}
        << kAllReplies << QStringList{} << Verdict::Pass << 0 << -1;
    // After a row of progress, a "File not found" line does not fail the run, and the following
    // menu is answered with the sixth reply.
    QTest::newRow("File not found after progress is ignored")
        << wan << sn
        << upToUbootName() + Chunks{"uboot.bin\r\nLoading: " + BoardConsole::progressRows(1), "File not found\r\n",
                                    BoardConsole::menu()}
        << kUbootReplies << QStringList{} << Verdict::Waiting << 0 << 6;
    // With only the menu answered (StepIndex 1), a boot marker is logged but not acted on.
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
    // The fail tally panel may never be written when there has been no failure, so a missing entry
    // counts as "fail: 0".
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
    // When both fields are refused, the SN error comes before the WAN error, the same order as a
    // missing identity.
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
    // Fed while idle, before arming: this output must not survive into the next run's log.
    rig.feed("old run output\r\n");
    rig.engine.record().RunElapsed = 75;
    rig.controls.clockRunning = true; // clock of a stalled run still counts
    rig.arm();

    // The first chunk after arming restarts the log with just that chunk and clears RunStarting.
    // RunElapsed goes from the stale 75 to 1, the same text a first tick from zero shows.
    rig.feed(BoardConsole::banner());
    QCOMPARE(rig.controls.log, BoardConsole::banner());
    QCOMPARE(rig.controls.logRestarts, 1);
    QCOMPARE(rig.record().RunStarting, false);
    QCOMPARE(rig.record().RunElapsed, int64_t(1));
    QCOMPARE(rig.controls.status[Panel::RunClock], std::string("time:0:00:01"));
    QVERIFY(rig.controls.clockRunning);

    rig.feed(BoardConsole::menu());
    QCOMPARE(rig.controls.log, BoardConsole::banner() + BoardConsole::menu());
    // Later chunks in the same run append to the log; neither the log nor the clock restarts.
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

    // StepIndex 0 without arming makes the engine follow the board: it answers the menu, but
    // starts no run log and no clock.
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
    // Every CR gets an LF inserted after it, even one already followed by LF: a\rb\r\nc\n\r (8
    // bytes) becomes a\r\nb\r\n\nc\n\r\n, which is what normalised() in the console robustness
    // test rebuilds.
    rig.feed(std::string("a\rb\r\nc\n\r", 8));
    QCOMPARE(rig.record().LastChunk, std::string("a\r\nb\r\n\nc\n\r\n"));
    // The view gets the bytes as the board sent them.
    QCOMPARE(rig.controls.log, std::string("a\rb\r\nc\n\r"));

    // The length is given explicitly so that the embedded zero byte stays in the string; LastChunk
    // keeps it, and with no CR there is nothing else to change.
    const std::string withZero("Please choose\0 the operation", 28);
    rig.feed(withZero);
    QCOMPARE(rig.record().LastChunk, withZero);
}

void StepEngineTest::chunksAfterScriptFreedIgnored()
{
    Rig rig;
    // StepIndex 0 alone would answer the menu (as in portOpenWithoutArmedRunFollowsConsole). With
    // the script freed, the chunk is neither answered nor even logged.
    rig.engine.record().StepIndex = 0;
    rig.engine.freeScript();
    rig.feed(BoardConsole::menu());
    QVERIFY(rig.sent.empty());
    QVERIFY(rig.controls.log.empty());
}

// Timer1Timer adds one second and then shows hours:mm:ss: 59 becomes 0:01:00 and 3599 becomes
// 1:00:00. At 89999 the count reaches 90000 s, 25 hours, and shows 1:00:00, so hours wrap at 24.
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
    // While RunStarting is set the tick is skipped, so the text stays the same.
    rig.engine.Timer1Timer();
    QCOMPARE(QString::fromStdString(rig.controls.status[Panel::RunClock]), "time:" + text);
}

// The engine keeps no time: it asks its owner for the pause and names the
// file only when told the pause is over. Chunks that arrive meanwhile wait
// and are handled after the reply, in order.
void StepEngineTest::pauseBeforeFileNames()
{
    Rig rig;
    rig.holdPauses = true;
    rig.arm();
    rig.feed(upToUbootName());
    // Four replies have gone out and one pause of 5000 ms has been asked for. UbootPending 1 with
    // StepIndex 4 marks the file name as waiting.
    QCOMPARE(rig.sent, firstReplies(kUbootReplies, 4));
    QCOMPARE(rig.wakes, std::vector<std::chrono::milliseconds>{5000ms});
    QCOMPARE(rig.record().UbootPending, 1);
    QCOMPARE(rig.record().UbootState, 0);
    QCOMPARE(rig.record().StepIndex, 4);

    // The board goes on printing during the pause: nothing is acted on yet.
    const std::string logBefore = rig.controls.log;
    const Chunks transfer = BoardConsole::ubootTransferAndReboot();
    // Chunks that arrive during the pause are held: they are neither answered nor even logged.
    rig.feed(transfer);
    QCOMPARE(rig.sent, firstReplies(kUbootReplies, 4));
    QCOMPARE(rig.controls.log, logBefore);

    // The reply first, then the held chunks in order: the transfer's
    // progress is seen and the menu after the reboot answered.
    rig.engine.replyDue();
    QCOMPARE(rig.sent, kUbootReplies);
    QCOMPARE(rig.record().UbootState, 2);
    std::string logAfter = logBefore;
    for (const std::string &chunk : transfer)
        logAfter += chunk;
    QCOMPARE(rig.controls.log, logAfter);
    QCOMPARE(rig.record().StepIndex, 6);

    // A wake-up with no reply pending sends nothing.
    rig.engine.replyDue(); // a late wake-up sends nothing more
    QCOMPARE(rig.sent, kUbootReplies);
}

// Closing the port, a reset or the window closing during the pause: the file
// is never named; what the board printed meanwhile is still shown.
void StepEngineTest::abandonedPauseSendsNothing_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("port closed") << false;
    QTest::newRow("reset") << true;
}

void StepEngineTest::abandonedPauseSendsNothing()
{
    QFETCH(bool, reset);
    Rig rig;
    rig.holdPauses = true;
    rig.arm();
    rig.feed(upToUbootName());
    rig.feed("held output\r\n");
    // followFromStart sets StepIndex back to 0, while abandon leaves it at 4. Either way the held
    // file name is dropped.
    if (reset)
        rig.engine.followFromStart();
    else
        rig.engine.abandon();
    rig.engine.replyDue();
    QCOMPARE(rig.sent, firstReplies(kUbootReplies, 4));
    QVERIFY(!rig.engine.replyPending());
    // "held output\r\n" is 13 bytes; the size check keeps substr in range and proves the held
    // chunk was logged when it was dropped.
    QVERIFY(rig.controls.log.size() >= 13 && rig.controls.log.substr(rig.controls.log.size() - 13) == "held output\r\n");
    QCOMPARE(rig.record().StepIndex, reset ? 0 : 4);
}

// PASS means no failure was reported since the engine began following the
// board, whatever the error list holds by the end.
void StepEngineTest::noPassAfterAnyFailure()
{
    Rig rig;
    // Following from the start without arming still reports identity failures at the command line,
    // because the fields are empty.
    rig.engine.followFromStart(); // port opened, nothing armed
    rig.feed(upToCommandLine());
    QCOMPARE(rig.controls.errors, (std::vector<std::string>{kSnMalformed, kWanMalformed}));

    // The operator scans only the WAN: the list clears, and the board shows
    // its prompt again. The rest of the run goes through without setmac.
    rig.controls.errors.clear();
    rig.controls.wan = kWan;
    rig.feed(Chunks{"\r\nMT7628 # "} + BoardConsole::afterErase() + BoardConsole::afterReset()
             + BoardConsole::firmwareQuestions() + BoardConsole::firmwareTransferAndBoot());
    QCOMPARE(rig.controls.verdict, Verdict::Fail);
    QCOMPARE(rig.record().PassCount, 0);
    QVERIFY(std::none_of(rig.sent.begin(), rig.sent.end(),
                         [](const std::string &bytes) { return bytes.rfind("setmac", 0) == 0; }));

    // A fresh arming is a new run: that board may pass.
    rig.arm();
    rig.feed(wholeRun());
    QCOMPARE(rig.controls.verdict, Verdict::Pass);
    QCOMPARE(rig.record().PassCount, 1);

    // A reset starts over with a clean slate too.
    rig.engine.followFromStart();
    rig.controls.wan = kWan;
    rig.controls.sn = kSn;
    rig.approve();
    rig.feed(Chunks{BoardConsole::menu()} + BoardConsole::ubootQuestions() + BoardConsole::ubootTransferAndReboot()
             + BoardConsole::commandLine() + BoardConsole::afterSetmac(kSetmac) + BoardConsole::afterErase()
             + BoardConsole::afterReset() + BoardConsole::firmwareQuestions() + BoardConsole::firmwareTransferAndBoot());
    QCOMPARE(rig.controls.verdict, Verdict::Pass);
    QCOMPARE(rig.record().PassCount, 2);
}

// After the boot marker a board that did everything right waits for the boot
// loader's check of the image it wrote.
void StepEngineTest::imageCheck_data()
{
    QTest::addColumn<Chunks>("afterBoot");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QStringList>("errors");

    // The firmware transfer completes (size line), then the boot marker arrives. The image check
    // is still to come.
    const Chunks boot = {"firmware.img\r\nLoading: " + BoardConsole::progressRows(1)
                         + "done\r\nNetBootFileXferSize= 00700000\r\n",
                         "Done!\r\n## Booting image at bc050000 ...\r\n   Image Name:   MIPS OpenWrt Linux-4.14.221\r\n"};
    QTest::newRow("checksum OK") << boot + Chunks{"   Verifying Checksum ... OK\r\n"} << Verdict::Pass << QStringList{};
    QTest::newRow("kernel starts without a check") << boot + Chunks{"Starting kernel ...\r\n"} << Verdict::Pass
                                                   << QStringList{};
    // Unlike prompts, the image check result is matched across a chunk boundary, whether it passes
    // or fails (see the bad marker cut in two).
    QTest::newRow("check split across chunks")
        << boot + Chunks{"   Verifying Checksum ... ", "OK\r\n"} << Verdict::Pass << QStringList{};
    QTest::newRow("check in the boot marker's chunk")
        << Chunks{boot[0], "## Booting image at bc050000 ...\r\n   Verifying Checksum ... OK\r\n"} << Verdict::Pass
        << QStringList{};
    // Without a check result the run waits at row 14 with the clock still running.
    QTest::newRow("no check yet") << boot << Verdict::Waiting << QStringList{};
    QTest::newRow("bad data CRC")
        << boot + Chunks{"   Verifying Checksum ... Bad Data CRC\r\nERROR: can't get kernel image!\r\n"} << Verdict::Fail
        << QStringList{kFirmwareFailed};
    QTest::newRow("bad header checksum") << boot + Chunks{"   Bad Header Checksum\r\n"} << Verdict::Fail
                                         << QStringList{kFirmwareFailed};
    QTest::newRow("bad magic number") << boot + Chunks{"Bad Magic Number\r\n"} << Verdict::Fail
                                      << QStringList{kFirmwareFailed};
    QTest::newRow("bad marker cut in two") << boot + Chunks{"   Verifying Checksum ... Bad Da", "ta CRC\r\n"}
                                           << Verdict::Fail << QStringList{kFirmwareFailed};
}

void StepEngineTest::imageCheck()
{
    QFETCH(Chunks, afterBoot);
    QFETCH(Verdict, verdict);
    QFETCH(QStringList, errors);

    Rig rig;
    rig.arm();
    rig.feed(upToFirmwareName() + afterBoot);
    QCOMPARE(rig.controls.verdict, verdict);
    QStringList shown;
    for (const auto &e : rig.controls.errors)
        shown << QString::fromStdString(e);
    QCOMPARE(shown, errors);
    QCOMPARE(rig.record().PassCount, verdict == Verdict::Pass ? 1 : 0);
    // 14 while waiting for the check; -1 once a verdict has ended the run.
    QCOMPARE(rig.record().StepIndex, verdict == Verdict::Waiting ? 14 : -1);
    QCOMPARE(rig.controls.clockRunning, verdict == Verdict::Waiting);
    QCOMPARE(rig.controls.readiedForNextBoard, verdict == Verdict::Waiting ? 0 : 1);
}

// Whoever keeps the board's record hears its run from the first chunk to
// the verdict, every chunk exactly as received.
void StepEngineTest::runEvents()
{
    // Records run events in order, plus a transcript of all console bytes received during runs.
    struct Events : RunEvents {
        std::vector<std::string> seen;
        std::string transcript;
        void runOpened() override { seen.push_back("open"); }
        void consoleReceived(std::string_view bytes) override { transcript.append(bytes); }
        void failureReported(const std::string &message) override { seen.push_back("failure " + message); }
        void identitySent(const std::string &wan, const std::string &sn, const std::string &code) override
        {
            seen.push_back("identity " + wan + " " + sn + " " + code);
        }
        void runEnded(Outcome outcome) override
        {
            seen.push_back(outcome == Outcome::Pass ? "pass" : outcome == Outcome::Fail ? "fail" : "abandoned");
        }
    } events;

    Rig rig;
    rig.engine.setRunEvents(&events);
    // Received while idle, this opens no run and stays out of the transcript.
    rig.feed("before any run\r\n"); // idle: no run, no record
    // Held, then released after each chunk below: the same order as an unheld feed, done by hand.
    rig.holdPauses = true;
    rig.arm();
    const Chunks run = wholeRun();
    std::string whole;
    for (const std::string &chunk : run) {
        rig.feed(chunk);
        whole += chunk;
        if (rig.engine.replyPending())
            rig.engine.replyDue();
    }
    QCOMPARE(events.transcript, whole);
    // A clean run reports only its opening, the identity written and the pass: no failure events.
    QCOMPARE(events.seen, (std::vector<std::string>{"open", "identity " + kWan + " " + kSn + " " + kDeviceCode, "pass"}));

    // A board abandoned at the reset; the next chunk opens a new run.
    events.seen.clear();
    // Each followFromStart abandons the run the previous chunk opened; the first chunk after it
    // opens a new one. abandon ends the last run the same way.
    rig.engine.followFromStart();
    rig.feed(BoardConsole::menu());
    rig.engine.followFromStart();
    rig.feed(upToCommandLine().front());
    rig.controls.wan.clear();
    rig.feed(Chunks{BoardConsole::menu()} + BoardConsole::ubootQuestions());
    rig.engine.abandon();
    QCOMPARE(events.seen, (std::vector<std::string>{"open", "abandoned", "open", "abandoned"}));
}

void StepEngineTest::tallyCountsEveryFailure()
{
    Rig rig;
    rig.arm();
    rig.feed(upToFirmwareName());
    // Three chunks of trouble and a boot marker; the tally reaches 4, and the boot marker ends the
    // run with the board readied and the clock stopped.
    rig.feed("firmware.img\r\nLoading: T T Done\r\n");
    rig.feed("T T Done\r\n");
    rig.feed("## Booting image at bc050000 ...\r\n");
    QCOMPARE(rig.record().FailCount, 4);
    QCOMPARE(rig.controls.status[Panel::FailTally], std::string("fail: 4"));
    QCOMPARE(rig.record().PassCount, 0);
    QCOMPARE(rig.controls.readiedForNextBoard, 1);
    QVERIFY(!rig.controls.clockRunning);
}

// Every field of a board's run, set to something other than its start, is
// back at its start after each way the engine starts following a board.
// The binding below names every field: a field added to BoardRun stops this
// from compiling until it is listed here, and so checked.
void StepEngineTest::everyRunFieldStartsClean_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("port opened or reset") << "follow";
    QTest::newRow("port closed or lost") << "abandon";
    QTest::newRow("armed run starts") << "run start";
}

void StepEngineTest::everyRunFieldStartsClean()
{
    QFETCH(QString, event);
    Rig rig;
    // Sets the record away from idle before the run fields are changed.
    rig.engine.record().StepIndex = ScriptRow::Count;
    auto &[runOpen, ubootState, ubootPending, firmwareState, firmwarePending, imageCheckPending, failureReported,
           imageCheckTail, troubleTail, pendingReply, heldChunks] = static_cast<BoardRun &>(rig.engine.record());
    runOpen = true;
    ubootState = 2;
    ubootPending = 1;
    firmwareState = 2;
    firmwarePending = 1;
    imageCheckPending = true;
    failureReported = true;
    imageCheckTail = "Verifying Checksum ... ";
    troubleTail = "T T Do";
    pendingReply = "firmware.img\r";
    heldChunks = {"held\r\n"};

    // A default-constructed BoardRun is the start state that each event must restore.
    BoardRun expected;
    if (event == "follow") {
        rig.engine.followFromStart();
    } else if (event == "abandon") {
        rig.engine.abandon();
    } else {
        rig.arm();
        rig.feed("noise\r\n");
        expected.RunOpen = true; // opened by this run's first chunk
    }
    const auto &[runOpen2, ubootState2, ubootPending2, firmwareState2, firmwarePending2, imageCheckPending2,
                 failureReported2, imageCheckTail2, troubleTail2, pendingReply2, heldChunks2] = expected;
    QCOMPARE(runOpen, runOpen2);
    QCOMPARE(ubootState, ubootState2);
    QCOMPARE(ubootPending, ubootPending2);
    QCOMPARE(firmwareState, firmwareState2);
    QCOMPARE(firmwarePending, firmwarePending2);
    QCOMPARE(imageCheckPending, imageCheckPending2);
    QCOMPARE(failureReported, failureReported2);
    QCOMPARE(imageCheckTail, imageCheckTail2);
    QCOMPARE(troubleTail, troubleTail2);
    QCOMPARE(pendingReply, pendingReply2);
    QCOMPARE(heldChunks, heldChunks2);
    // What the dropped pause held was shown (until a new run's log replaced
    // it), never acted on.
    if (event != "run start")
        QVERIFY(rig.controls.log.find("held\r\n") != std::string::npos);
    // Whatever pendingReply held is dropped, never sent.
    QVERIFY(rig.sent.empty());
}

// Row 6 writes only the pair the gate is open for; anything else is the
// identity failure with the gate's reason, and nothing is sent.
void StepEngineTest::identityGate_data()
{
    QTest::addColumn<QString>("gate");
    QTest::addColumn<QString>("error"); // empty: the setmac line goes out

    const QString notChecked = "Identity not written: not checked";
    QTest::newRow("open for the pair") << "open" << QString();
    QTest::newRow("never opened") << "none" << notChecked;
    QTest::newRow("open for another SN") << "other SN" << notChecked;
    QTest::newRow("open for another WAN") << "other WAN" << notChecked;
    QTest::newRow("closed with a reason") << "refused" << "Identity not written: refused";
    QTest::newRow("opened, then the port reopened or reset") << "open, follow" << notChecked;
    QTest::newRow("opened, then the port closed") << "open, abandon" << notChecked;
    QTest::newRow("opened, then armed: still open") << "open, arm" << QString();
}

void StepEngineTest::identityGate()
{
    QFETCH(QString, gate);
    QFETCH(QString, error);

    Rig rig;
    rig.controls.wan = kWan;
    rig.controls.sn = kSn;
    // Covers the three rows that open the gate for the pair in the fields, before any follow,
    // abandon or arm.
    if (gate.startsWith("open"))
        rig.approve();
    else if (gate == "other SN")
        rig.engine.openIdentityGate(kWan, "KVM411A202612010018");
    else if (gate == "other WAN")
        rig.engine.openIdentityGate("A0:B1:C2:D3:E4:F6", kSn);
    else if (gate == "refused")
        rig.engine.closeIdentityGate("refused");
    if (gate.endsWith("follow"))
        rig.engine.followFromStart();
    else if (gate.endsWith("abandon"))
        rig.engine.abandon();
    else if (gate.endsWith("arm"))
        rig.engine.arm();
    // Makes the engine follow the board whether armed or not, so only the gate decides about the
    // setmac line.
    rig.engine.record().StepIndex = 0; // following, armed or not
    rig.feed(upToCommandLine());

    if (error.isEmpty()) {
        QCOMPARE(rig.sent, kUbootReplies + Chunks{kSetmac});
        QVERIFY(rig.controls.errors.empty());
    } else {
        QCOMPARE(rig.sent, kUbootReplies);
        QCOMPARE(rig.controls.errors, std::vector<std::string>{error.toStdString()});
        QCOMPARE(rig.controls.verdict, Verdict::Fail);
        // The refusal still moves the script on to row 7, as for a malformed identity.
        QCOMPARE(rig.record().StepIndex, 7);
    }
}

// A board reset while waiting for its image check leaves nothing behind:
// the next board, followed without arming, fails on its own failed
// firmware transfer even though its old image checks out.
void StepEngineTest::resetDuringImageCheck()
{
    Rig rig;
    rig.arm();
    rig.feed(upToFirmwareName() + Chunks{"firmware.img\r\nLoading: *\r\nNetBootFileXferSize= 00700000\r\n",
                                         "## Booting image at bc050000 ...\r\n"});
    // The boot marker came without a check result, so the run waits on the image check.
    QCOMPARE(rig.record().ImageCheckPending, true);

    // The reset must clear ImageCheckPending; otherwise the next board's OK check would be taken
    // as this run's.
    rig.engine.followFromStart(); // the operator's reset
    rig.controls.wan = kWan;
    // A different SN marks a new board, and the gate is opened for this new pair.
    rig.controls.sn = "KVM411A202612010018";
    rig.approve();
    rig.feed(Chunks{BoardConsole::menu()} + BoardConsole::ubootQuestions() + BoardConsole::ubootTransferAndReboot()
             + BoardConsole::commandLine() + BoardConsole::afterSetmac(kSetmac) + BoardConsole::afterErase()
             + BoardConsole::afterReset() + BoardConsole::firmwareQuestions()
             + Chunks{"firmware.img\r\nLoading: T T T T \r\nRetry count exceeded; T T Done\r\n",
                      "## Booting image at bc050000 ...\r\n   Verifying Checksum ... OK\r\n"});
    QCOMPARE(rig.controls.verdict, Verdict::Fail);
    QCOMPARE(rig.record().PassCount, 0);
    QCOMPARE(rig.controls.errors.front(), std::string(kFirmwareFailed));
}

// Builds a main with no GUI application; the engine and Rig need no windows.
QTEST_GUILESS_MAIN(StepEngineTest)
#include "tst_stepengine.moc"

#include "BoardConsole.h"
#include "ScriptedChecks.h"
#include "StationWindow.h"

using Chunks = std::vector<std::string>;

namespace {
const QString kWan = QStringLiteral("A4:5E:60:0C:11:F7");
const QString kSn = QStringLiteral("KV411A2311070000123");

Chunks operator+(Chunks a, const Chunks &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The board's console from its menu to the boot loader's command line.
Chunks upToCommandLine()
{
    return Chunks{BoardConsole::menu()} + BoardConsole::ubootQuestions() + BoardConsole::ubootTransferAndReboot()
        + BoardConsole::commandLine();
}

// A station window whose identity gate asks the scripted checks.
struct GatedStation : ScriptedChecks, StationWindow {
    GatedStation()
        : StationWindow([this](StationConfig &config) { config.identityChecks = this; })
    {
    }
    void feed(const Chunks &chunks)
    {
        for (const std::string &chunk : chunks)
            StationWindow::feed(QByteArray::fromStdString(chunk));
        QTest::qWait(20); // replies due after the pauses (0 ms here) leave
    }
    // Everything the station wrote to the board so far.
    QByteArray wire() { return board.readFromMaster(1 << 20, 50); }
};
} // namespace

// An identity reaches a board only when the guard allowed that exact pair
// and the journal holds the intent to write it, armed or not, whatever came
// between: a refusal, a journal that cannot write, an answer that never came.
class TestIdentityGate : public QObject {
    Q_OBJECT
private slots:
    void onlyClearedPairsAreWritten_data()
    {
        QTest::addColumn<QString>("scan");   // "WAN, SN" arms; "SN, WAN" does not
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("rowSixError"); // the error row 6 adds when nothing is written

        QTest::newRow("cleared") << "WAN, SN" << "cleared" << true << "";
        QTest::newRow("refused by the guard") << "WAN, SN" << "refused" << false
                                              << "Identity not written: refused";
        QTest::newRow("journal cannot record the intent")
            << "WAN, SN" << "intent failed" << false
            << "Identity not written: journal not writable (journal file is of a newer schema)";
        QTest::newRow("local journal failing before the scan")
            << "WAN, SN" << "journal failing" << false << "Identity not written: journal not writable (disk full)";
        QTest::newRow("no answer yet") << "WAN, SN" << "none" << false << "Identity not written: still being checked";
        QTest::newRow("serial number first, cleared") << "SN, WAN" << "cleared" << true << "";
        QTest::newRow("serial number first, refused") << "SN, WAN" << "refused" << false
                                                      << "Identity not written: refused";
    }

    void onlyClearedPairsAreWritten()
    {
        QFETCH(QString, scan);
        QFETCH(QString, answer);
        QFETCH(bool, written);
        QFETCH(QString, rowSixError);

        GatedStation station;
        station.openBoardPort();
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        if (answer == QLatin1String("journal failing"))
            emit station.localFailure(QStringLiteral("disk full"));

        if (scan == QLatin1String("WAN, SN")) {
            station.scanIdentity(kWan, kSn);
        } else {
            station.scanIdentity(QString(), kSn); // "WAN MAC地址未扫描", nothing armed
            QTest::keyClicks(station.wan(), kWan);
        }
        const bool asked = answer != QLatin1String("journal failing");
        QCOMPARE(station.lookups.size(), asked ? 1 : 0);
        if (answer == QLatin1String("cleared")) {
            station.clearNewest();
            QCOMPARE(station.intents.size(), 1);
            QCOMPARE(station.intents.front().wan, kWan);
            QCOMPARE(station.intents.front().sn, kSn);
            QCOMPARE(station.intents.front().deviceCode, QStringLiteral("20231107"));
        } else if (answer == QLatin1String("refused")) {
            station.refuse(QStringLiteral("KV411A2311070000999"));
        } else if (answer == QLatin1String("intent failed")) {
            station.allow();
            station.recordNewest(QStringLiteral("journal file is of a newer schema"));
        }
        // Refused on screen when the scan was to arm a run; a pair completed
        // without arming keeps the gate shut and is told at row 6.
        const bool refusedOnScreen = !written && answer != QLatin1String("none") && scan == QLatin1String("WAN, SN");
        QCOMPARE(station.verdict()->text(), refusedOnScreen ? QStringLiteral("ERROR") : QStringLiteral("WAITING"));
        QCOMPARE(station.record().RunStarting, written && scan == QLatin1String("WAN, SN"));

        // The operator powers the board anyway.
        station.feed(upToCommandLine());
        const QByteArray wire = station.wire();
        QCOMPARE(wire.contains("setmac"), written);
        if (written) {
            QVERIFY(wire.contains(("setmac " + kWan + " \"" + kSn + "\" 20231107\r").toLatin1()));
            QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING"));
        } else {
            QVERIFY2(station.errors().contains(rowSixError), qPrintable(station.errors()));
            QCOMPARE(station.verdict()->text(), QStringLiteral("FAIL"));
        }
    }

    // An answer for a pair the operator has since left opens nothing.
    void lateAnswerForAnEarlierPair()
    {
        GatedStation station;
        station.openBoardPort();
        station.scanIdentity(kWan, kSn);
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        station.scanIdentity(kWan, kSn); // the same pair, asked again
        QCOMPARE(station.lookups.size(), 2);
        emit station.identityChecked(station.lookups.first().id, IdentityVerdict()); // the first answer, late
        QVERIFY(station.intents.isEmpty());
        station.feed(upToCommandLine());
        QVERIFY(!station.wire().contains("setmac"));
        QVERIFY(station.errors().contains(QStringLiteral("Identity not written: still being checked")));
    }

    // Checked on this station only: said in the error list, in the warning's
    // colour, and not a failure of the board.
    void offlineCheckIsSaidButDoesNotFail()
    {
        GatedStation station;
        station.openBoardPort();
        station.scanIdentity(kWan, kSn);
        station.allow(true);
        station.recordNewest();
        QCOMPARE(station.errors(), QStringLiteral("checked on this station only (line journal unreachable)\n"));
        station.feed(upToCommandLine() + BoardConsole::afterSetmac("") + BoardConsole::afterErase()
                     + BoardConsole::afterReset() + BoardConsole::firmwareQuestions()
                     + BoardConsole::firmwareTransferAndBoot());
        QCOMPARE(station.verdict()->text(), QStringLiteral("PASS"));
    }

    // What the engine showed before the operator's click is on screen before
    // the click is handled: a close right after a reply leaves the clock
    // stopped, a reset right after the verdict leaves WAITING.
    void operatorActionComesAfterWhatWasShown()
    {
        GatedStation station;
        station.openBoardPort();
        station.scanIdentity(kWan, kSn);
        station.clearNewest();
        station.board.writeToMaster(QByteArray::fromStdString(BoardConsole::menu()));
        QCOMPARE(station.board.readFromMaster(1), QByteArray("9"));
        QTest::mouseClick(station.openButton(), Qt::LeftButton); // close at once
        QTest::qWait(50);
        QVERIFY(!station.control<QTimer>("Timer1")->isActive());
        QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING"));
    }
};

QTEST_MAIN(TestIdentityGate)
#include "tst_identitygate.moc"

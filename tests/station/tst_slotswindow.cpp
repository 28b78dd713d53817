#include "BoardConsole.h"
#include "PseudoTerminal.h"
#include "ShownStationWindow.h"
#include "SlotsDriver.h"
#include "SlotTile.h"

#include <memory>

using Chunks = std::vector<std::string>;

namespace {
const QString kWan1 = QStringLiteral("A4:5E:60:0C:11:F7");
const QString kSn1 = QStringLiteral("KV411A2311070000123");
const QString kWan2 = QStringLiteral("A4:5E:60:0C:11:F8");
const QString kSn2 = QStringLiteral("KV411A2311070000124");

Chunks operator+(Chunks a, const Chunks &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Chunks wholeRun(const QString &wan, const QString &sn)
{
    const std::string setmac = ("setmac " + wan + " \"" + sn + "\" 20231107\r").toStdString();
    return Chunks{BoardConsole::menu()} + BoardConsole::ubootQuestions() + BoardConsole::ubootTransferAndReboot()
        + BoardConsole::commandLine() + BoardConsole::afterSetmac(setmac) + BoardConsole::afterErase()
        + BoardConsole::afterReset() + BoardConsole::firmwareQuestions() + BoardConsole::firmwareTransferAndBoot();
}

// A station of several slots, each with a pseudo-terminal for its board.
struct Slots : SlotsDriver {
    std::vector<std::unique_ptr<PseudoTerminal>> boards;

    explicit Slots(int count)
    {
        QList<StationConfig> configs;
        for (int slot = 1; slot <= count; ++slot) {
            boards.push_back(std::make_unique<PseudoTerminal>());
            StationConfig config;
            config.deviceCode = QStringLiteral("20231107");
            config.pause = std::chrono::milliseconds(0);
            config.slotPort = boards.back()->slavePath();
            configs.append(config);
        }
        show(configs);
    }
    ~Slots() { window.reset(); } // the window lets go of the ports before they go

    // Console chunks into the slot's engine; the pauses (0 ms) end meanwhile.
    void feed(int slot, const Chunks &chunks)
    {
        for (const std::string &chunk : chunks)
            view(slot)->withEngine(
                [&chunk](StepEngine &engine) { engine.Comm1ReceiveData(chunk.data(), uint16_t(chunk.size())); });
        QTRY_VERIFY(!record(slot).PendingReply);
    }
};
} // namespace

// Several boards at once: each slot a whole station of its own, chosen by
// click, key or its scanned label, and no identity in two slots at once.
class TestSlotsWindow : public QObject {
    Q_OBJECT
private slots:
    void labelScanChoosesTheSlot()
    {
        Slots station(3);
        station.open(1);
        station.open(3);
        QCOMPARE(station.window->currentSlot(), 3);
        station.scan(1, QStringLiteral("a45e600c11f7"), kSn1);
        QCOMPARE(station.window->currentSlot(), 1);
        QCOMPARE(station.wan(1)->text(), kWan1);
        QCOMPARE(station.sn(1)->text(), kSn1);
        QVERIFY(station.record(1).RunStarting);
        // Nothing of the label or the identity went to another slot.
        QVERIFY(station.wan(3)->text().isEmpty());
        QVERIFY(!station.record(3).RunStarting);

        // A serial number that starts like a label still reaches its field.
        station.scan(3, kWan2, QStringLiteral("SLOTA2311070000124"));
        QCOMPARE(station.sn(3)->text(), QStringLiteral("SLOTA2311070000124"));
    }

    // A board that ends its run in a slot behind does not draw the scan the
    // operator is typing into the slot in front.
    void slotBehindNeverTakesTheScan()
    {
        Slots station(2);
        station.open(1);
        station.open(2);
        station.scan(1, kWan1, kSn1);
        const Chunks run = wholeRun(kWan1, kSn1);
        station.feed(1, Chunks(run.begin(), run.end() - 1));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SLOT-2"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("a45e60"));
        station.feed(1, Chunks(run.end() - 1, run.end())); // slot 1's verdict, mid-scan
        QTRY_COMPARE(station.verdict(1), QStringLiteral("PASS"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0c11f8"));
        QCOMPARE(station.wan(2)->text(), kWan2);
        QVERIFY(station.wan(1)->text().isEmpty());
    }

    void functionKeysChooseTheSlot()
    {
        Slots station(4);
        station.open(2);
        QTest::keyClick(station.window.get(), Qt::Key_F2);
        QCOMPARE(station.window->currentSlot(), 2);
        QVERIFY(station.wan(2)->hasFocus());
        QTest::keyClick(station.window.get(), Qt::Key_F4);
        QCOMPARE(station.window->currentSlot(), 4);
        QTest::mouseClick(station.window->findChild<SlotTile *>(QStringLiteral("SlotTile2")), Qt::LeftButton);
        QCOMPARE(station.window->currentSlot(), 2);
    }

    // A scan with no identity field to take it lands nowhere, and says so.
    void strayScanIsRefused()
    {
        Slots station(2);
        station.open(1);
        station.openButton(1)->setFocus();
        QTest::keyClicks(station.openButton(1), QStringLiteral("A45E600C11F7"));
        QTRY_VERIFY(station.scanMessage().contains(QStringLiteral("A45E600C11F7")));
        QVERIFY(station.wan(1)->text().isEmpty());
        QVERIFY(station.wan(2)->text().isEmpty());
    }

    void oneIdentityInOneSlotAtATime()
    {
        Slots station(2);
        station.open(1);
        station.open(2);
        station.scan(1, kWan1, kSn1);
        station.scan(2, kWan1, kSn2);
        QCOMPARE(station.verdict(2), QStringLiteral("ERROR"));
        QVERIFY(!station.record(2).RunStarting);
        QVERIFY(station.control<QPlainTextEdit>(2, "Memo_ERROR")->toPlainText().contains(QStringLiteral("In use in slot 1")));

        // Once slot 1's board passed, its fields let go of the pair.
        station.feed(1, wholeRun(kWan1, kSn1));
        QTRY_COMPARE(station.verdict(1), QStringLiteral("PASS"));
        station.window->selectSlot(2);
        station.wan(2)->clear();
        station.sn(2)->clear();
        station.scan(2, kWan2, kSn2);
        QVERIFY(station.record(2).RunStarting);
    }

    // A fault, a close or a lost port in one slot leaves the others running.
    void slotsDoNotTouchEachOther()
    {
        Slots station(3);
        for (int slot = 1; slot <= 3; ++slot)
            station.open(slot);
        station.scan(1, kWan1, kSn1);
        station.scan(2, kWan2, kSn2);
        const Chunks run = wholeRun(kWan1, kSn1);
        station.feed(1, Chunks(run.begin(), run.begin() + 4));
        station.feed(2, wholeRun(kWan2, kSn2));

        station.boards[2]->closeMaster(); // slot 3's adapter pulled
        QTRY_COMPARE(station.openButton(3)->text(), QStringLiteral("打开串口"));
        QTest::mouseClick(station.openButton(2), Qt::LeftButton); // slot 2 closed
        station.feed(1, Chunks(run.begin() + 4, run.end()));

        QTRY_COMPARE(station.verdict(1), QStringLiteral("PASS"));
        QCOMPARE(station.record(1).PassCount, 1);
        QCOMPARE(station.record(2).PassCount, 1);
        QCOMPARE(station.record(3).PassCount, 0);
        QCOMPARE(station.openButton(1)->text(), QStringLiteral("关闭串口"));
        const SlotTile *tile = station.window->findChild<SlotTile *>(QStringLiteral("SlotTile1"));
        QCOMPARE(tile->findChild<QLabel *>(QStringLiteral("Verdict"))->text(), QStringLiteral("PASS"));
    }
};

QTEST_MAIN(TestSlotsWindow)
#include "tst_slotswindow.moc"

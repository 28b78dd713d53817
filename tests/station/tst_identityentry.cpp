/*
 * Drives a real StationWindow through QTest key clicks, clipboard pastes and direct scanIdentity
 * calls, then reads back its fields, focus, error list, verdict label and run record. Every case
 * clicks the reset button first so the window starts from the same state. A complete WAN address
 * locks the WAN and model fields and moves focus to the serial number. A settled serial number
 * then either arms the run or, with errors already listed, refuses the identity. The settle timer
 * is reached through its object name, "Timer3".
 */
#include "StationWindow.h"

#include <QClipboard>
#include <QSignalSpy>

// Scanning the board's WAN MAC address and serial number into the real
// window: formatting, the key filter, upper case and arming the run.
class TestIdentityEntry : public QObject {
    Q_OBJECT
private slots:
    // A typed row goes key by key through the field's filter, which lets only hex digits, colons
    // and backspace through; "a g\r1x-Z" keeps just "a" and "1". A pasted row skips the filter but
    // is still upper-cased, and twelve characters still gain colons. "abc:def01234" has its colon
    // in the wrong place, so all twelve characters are cut into pairs (ab, c:, de, f0, 12, 34),
    // which gives the 17-character "AB:C::DE:F0:12:34", and that counts as complete.
    void wanEntry_data()
    {
        QTest::addColumn<QString>("typed");  // as keystrokes, through the key filter
        QTest::addColumn<QString>("pasted"); // inserted as a paste would, unfiltered
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("complete");

        QTest::newRow("twelve digits get colons") << "aabbccddeeff" << "" << "AA:BB:CC:DD:EE:FF" << true;
        QTest::newRow("typed with colons") << "a0:b1:c2:d3:e4:f5" << "" << "A0:B1:C2:D3:E4:F5" << true;
        QTest::newRow("incomplete") << "aa:bb:cc:dd:e" << "" << "AA:BB:CC:DD:E" << false;
        QTest::newRow("colon third: left alone") << "ab:cdef01234" << "" << "AB:CDEF01234" << false;
        QTest::newRow("colon elsewhere: cut into pairs") << "abc:def01234" << "" << "AB:C::DE:F0:12:34" << true;
        QTest::newRow("other keys swallowed") << "a g\r1x-Z" << "" << "A1" << false;
        QTest::newRow("backspace passes") << "ab\bc" << "" << "AC" << false;
        QTest::newRow("at most 17 characters") << "aa:bb:cc:dd:ee:ff0" << "" << "AA:BB:CC:DD:EE:FF" << true;
        QTest::newRow("paste not filtered") << "" << "gh ij-kl" << "GH IJ-KL" << false;
        QTest::newRow("pasted twelve") << "" << "0a1b2c3d4e5f" << "0A:1B:2C:3D:4E:5F" << true;
        QTest::newRow("pasted seventeen of anything") << "" << "xyzxyzxyzxyzxyzxy" << "XYZXYZXYZXYZXYZXY" << true;
    }

    // The seeded error and FAIL verdict let the checks tell whether a complete WAN cleared them
    // back to an empty list and a black WAITING; an incomplete WAN must leave both in place.
    void wanEntry()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(bool, complete);
        StationWindow station;
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        station.window.AppendError("previous board's error");
        station.window.showVerdict(StationControls::Verdict::Fail);

        QTest::keyClicks(station.wan(), typed);
        // keyClicks with an empty string sends nothing, so a paste row reaches the field only
        // through the clipboard.
        if (!pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keySequence(station.wan(), QKeySequence::Paste);
        }

        QCOMPARE(station.wan()->text(), shown);
        QCOMPARE(station.wan()->isEnabled(), !complete);
        QCOMPARE(station.model()->isEnabled(), !complete);
        QCOMPARE(station.sn()->hasFocus(), complete);
        QCOMPARE(station.errors().isEmpty(), complete);
        QCOMPARE(station.verdict()->text(), complete ? QStringLiteral("WAITING") : QStringLiteral("FAIL"));
        QCOMPARE(station.verdictColor(), complete ? QColor(Qt::black) : QColor(Qt::red));
        QCOMPARE(station.record().RunStarting, false); // only the serial number arms
    }

    // Enter does nothing in the WAN field, not even submit.
    void enterSwallowed()
    {
        StationWindow station;
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        // A count of zero after both Return and Enter shows the field consumes these keys before
        // QLineEdit can emit returnPressed; the text staying "AB" shows they insert nothing
        // either.
        QSignalSpy returnPressed(station.wan(), &QLineEdit::returnPressed);
        QTest::keyClicks(station.wan(), QStringLiteral("ab"));
        QTest::keyClick(station.wan(), Qt::Key_Return);
        QTest::keyClick(station.wan(), Qt::Key_Enter);
        QCOMPARE(returnPressed.count(), 0);
        QCOMPARE(station.wan()->text(), QStringLiteral("AB"));
    }

    // Serial numbers of 19 to 21 characters arm and 18 do not; longer input is cut to 21, so the
    // 24 characters scanned in the last row show as their first 21.
    void serialNumberSettles_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("armed");
        QTest::newRow("18 characters wait") << "kv123456789012345a" << "KV123456789012345A" << false;
        QTest::newRow("19 arm") << "kv1234567890123456a" << "KV1234567890123456A" << true;
        QTest::newRow("20 arm") << "KV12345678901234567A" << "KV12345678901234567A" << true;
        QTest::newRow("21 arm") << "KV123456789012345678A" << "KV123456789012345678A" << true;
        QTest::newRow("cut at 21") << "KV1234567890123456789012" << "KV1234567890123456789" << true;
    }

    void serialNumberSettles()
    {
        QFETCH(QString, serial);
        QFETCH(QString, shown);
        QFETCH(bool, armed);
        StationWindow station;
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        // StepIndex 7 marks a run left part way; arming must reset it to 0, while an 18-character
        // serial leaves the 7 untouched.
        station.changeRecord([](RunRecord &record) { record.StepIndex = 7; }); // a stalled run

        station.scanIdentity(QStringLiteral("aabbccddeeff"), serial);

        QCOMPARE(station.sn()->text(), shown);
        QCOMPARE(station.record().RunStarting, armed);
        QCOMPARE(station.record().StepIndex, armed ? 0 : 7);
        QCOMPARE(station.sn()->isEnabled(), !armed);
        QVERIFY(!station.wan()->isEnabled());
        QVERIFY(!station.model()->isEnabled());
        QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING"));
        QVERIFY(station.errors().isEmpty());
    }

    // Serial number first: each settled scan complains once; the WAN scan
    // afterwards clears the list but does not arm; a new serial scan does.
    void serialNumberBeforeWan()
    {
        StationWindow station;
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        const QString serial = QStringLiteral("KV1234567890123456A");

        // With no WAN scanned, the settled serial adds one error line and leaves the serial field
        // open for another scan.
        station.scanIdentity(QString(), serial);
        QCOMPARE(station.errors(), QStringLiteral("WAN MAC地址未扫描\n"));
        QVERIFY(station.sn()->isEnabled());
        QVERIFY(!station.record().RunStarting);

        station.sn()->clear();
        // The same serial scanned again adds a second identical line, so repeated complaints are
        // not merged.
        station.scanIdentity(QString(), serial);
        QCOMPARE(station.errors(), QStringLiteral("WAN MAC地址未扫描\nWAN MAC地址未扫描\n"));

        QTest::keyClicks(station.wan(), QStringLiteral("aabbccddeeff"));
        QVERIFY(station.errors().isEmpty());
        // After the WAN completes, the settle timer stays stopped, so the serial number already in
        // its field is not checked again and nothing arms until a fresh serial scan.
        QVERIFY(!station.control<QTimer>("Timer3")->isActive()); // no check is coming
        QVERIFY(!station.record().RunStarting);

        station.sn()->selectAll();
        station.scanIdentity(QString(), serial);
        QVERIFY(station.record().RunStarting);
    }

    // Errors already listed when the serial number settles refuse the
    // identity: everything unlocked, the WAN selected for a rescan.
    void refusedWithErrors()
    {
        StationWindow station;
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        station.changeRecord([](RunRecord &record) { record.StepIndex = 7; });
        QTest::keyClicks(station.wan(), QStringLiteral("aabbccddeeff"));
        station.window.AppendError("升级uboot失败");

        // Refusal keeps StepIndex at 7 and leaves the error list exactly as it was, adding no line
        // of its own.
        station.scanIdentity(QString(), QStringLiteral("KV1234567890123456A"));

        QCOMPARE(station.verdict()->text(), QStringLiteral("ERROR"));
        QCOMPARE(station.verdictColor(), QColor(Qt::red));
        QVERIFY(station.model()->isEnabled());
        QVERIFY(station.wan()->isEnabled());
        QVERIFY(station.sn()->isEnabled());
        QCOMPARE(station.wan()->selectedText(), QStringLiteral("AA:BB:CC:DD:EE:FF"));
        QVERIFY(station.sn()->hasFocus());
        QVERIFY(!station.record().RunStarting);
        QCOMPARE(station.record().StepIndex, 7);
        QCOMPARE(station.errors(), QStringLiteral("升级uboot失败\n"));
    }

    // Clearing the serial number from the program restarts the settle timer;
    // clearing an empty field restarts nothing.
    void clearingRestartsSettleTimer()
    {
        StationWindow station;
        auto *settle = station.control<QTimer>("Timer3");
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        // Reset on an empty serial field leaves the timer stopped.
        QVERIFY(!settle->isActive());

        QTest::keyClicks(station.sn(), QStringLiteral("KV"));
        QTRY_VERIFY(!settle->isActive());
        // With "KV" in the field, the reset clears it, which restarts the timer; after it fires on
        // the now empty field, no error may be added.
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        QVERIFY(settle->isActive());
        QTRY_VERIFY(!settle->isActive());
        QVERIFY(station.errors().isEmpty());
    }
};

QTEST_MAIN(TestIdentityEntry)
#include "tst_identityentry.moc"

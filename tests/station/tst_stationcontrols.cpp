/*
 * Drives the single-slot StationWindow fixture through its life cycle: the state right after show,
 * opening the board's port, closing it, the reset button, the quit question and a failed open.
 * Each case builds a fresh StationWindow whose board is a pseudo-terminal: the test writes to the
 * master side as the board would, and reads the master side to see what the engine answered, such
 * as the "9" it sends after the menu prompt. The record() accessor exposes the engine's run state
 * (StepIndex, RunStarting, tallies), so each button's effect on that state is checked alongside
 * the visible controls. answerNextMessageBox answers the quit question before it blocks.
 */
#include "SerialLink.h"
#include "StationWindow.h"

#include <QSignalSpy>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// The window's life cycle and its two buttons, on the real window with a
// pseudo-terminal as the board's console port.
class TestStationControls : public QObject {
    Q_OBJECT
private slots:
    // openFailure expects this name as the error dialog's title, so it is set before any window is
    // built.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("KV-D90 upgrade v1.0")); }

    void afterShow()
    {
        int tftpReplaced = 0;
        // The constructor hook replaces the TFTP server restart with a counter, so the test can
        // count restarts without starting a server.
        StationWindow station([&](StationConfig &config) { config.replaceTftpServer = [&](auto) { ++tftpReplaced; }; });

        QCOMPARE(station.window.windowTitle(), QStringLiteral("KV-M411 upgrade ostrel v1.0"));
        QCOMPARE(station.window.size(), QSize(940, 687));
        QCOMPARE(station.window.minimumSize(), station.window.maximumSize());
        // Exactly one restart happens during construction and show; showing the window again below
        // must not add a second.
        QCOMPARE(tftpReplaced, 1);

        QCOMPARE(station.openButton()->text(), QStringLiteral("打开串口"));
        QVERIFY(station.control<QComboBox>("ComboBox_COM")->isEnabled());
        QVERIFY(station.control<QComboBox>("ComboBox_COM")->findText(station.board.slavePath()) >= 0);
        // The pseudo-terminal only has to be somewhere in the list, while index 0 checks that the
        // first listed port is preselected.
        QCOMPARE(station.control<QComboBox>("ComboBox_COM")->currentIndex(), 0);
        QVERIFY(station.control<QComboBox>("ComboBox_BIT")->isEnabled());
        QCOMPARE(station.control<QComboBox>("ComboBox_BIT")->currentText(), QStringLiteral("115200"));
        QCOMPARE(station.control<QComboBox>("ComboBox_BIT")->count(), 13);
        QVERIFY(station.model()->isEnabled());
        QCOMPARE(station.model()->currentText(), QStringLiteral("KV-M411"));
        QVERIFY(!station.wan()->isEnabled());
        QVERIFY(!station.sn()->isEnabled());
        QVERIFY(station.wan()->text().isEmpty());
        QVERIFY(station.sn()->text().isEmpty());
        QVERIFY(station.resetButton()->isEnabled());

        // Both indicators shown, the closed one on top.
        auto *indicators = station.control<QWidget>("GroupBox1");
        QVERIFY(station.control<QLabel>("ImageOn")->isVisible());
        QVERIFY(station.control<QLabel>("ImageOff")->isVisible());
        // childAt returns the topmost child at a point, so at a point inside both labels the
        // closed indicator must lie over the open one.
        QCOMPARE(indicators->childAt(142, 105), station.control<QLabel>("ImageOff"));

        QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING"));
        QCOMPARE(station.verdictColor(), QColor(Qt::black));
        QCOMPARE(station.panel(0), QStringLiteral("time:0:00:00"));
        QCOMPARE(station.panel(1), QStringLiteral("pass: 0"));
        QCOMPARE(station.panel(2), QStringLiteral("fail: 0"));
        QVERIFY(station.log().isEmpty());
        QVERIFY(station.errors().isEmpty());
        // StepIndex -1 marks an engine that is not yet following the board; opening the port sets
        // it to 0.
        QCOMPARE(station.record().StepIndex, -1);
        QCOMPARE(station.record().RunElapsed, 0);

        // Idle: a board that speaks is logged, not answered.
        station.feed("Please choose the operation: \r\n");
        // The board's CR LF is logged as a single newline.
        QCOMPARE(station.log(), QStringLiteral("Please choose the operation: \n"));
        QCOMPARE(station.record().StepIndex, -1);

        // Showing again is no new start.
        station.window.hide();
        station.window.show();
        QCOMPARE(tftpReplaced, 1);
        QCOMPARE(station.log(), QStringLiteral("Please choose the operation: \n"));
    }

    void portOpen()
    {
        StationWindow station;
        station.feed("old log\r\n");
        station.window.AppendError("old error");
        station.window.showVerdict(StationControls::Verdict::Fail);

        // The old log, error and FAIL verdict set above show what opening clears and what it
        // keeps.
        station.openBoardPort();

        QCOMPARE(station.openButton()->text(), QStringLiteral("关闭串口"));
        QVERIFY(!station.control<QComboBox>("ComboBox_COM")->isEnabled());
        QVERIFY(!station.control<QComboBox>("ComboBox_BIT")->isEnabled());
        QVERIFY(station.control<QLabel>("ImageOn")->isVisible());
        QVERIFY(!station.control<QLabel>("ImageOff")->isVisible());
        QVERIFY(station.log().isEmpty());
        QVERIFY(station.errors().isEmpty());
        QVERIFY(station.model()->isEnabled());
        QVERIFY(station.wan()->isEnabled());
        QVERIFY(station.sn()->isEnabled());
        QVERIFY(station.wan()->hasFocus());
        QVERIFY(station.resetButton()->isEnabled());
        // Step 0 with RunStarting false means the engine waits for the board's first prompt and no
        // run has begun.
        QCOMPARE(station.record().StepIndex, 0);
        QCOMPARE(station.record().RunStarting, false);
        QCOMPARE(station.panel(0), QStringLiteral("time:0:00:00"));
        // The verdict word is not the port's business.
        QCOMPARE(station.verdict()->text(), QStringLiteral("FAIL"));

        // The default speed is 115200 baud.
        const int line = ::open(station.board.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The line is opened non-blocking and without becoming the controlling terminal, only to
        // read back the settings the window applied.
        QVERIFY(line >= 0);
        termios settings {};
        QCOMPARE(::tcgetattr(line, &settings), 0);
        ::close(line);
        QCOMPARE(::cfgetospeed(&settings), speed_t(B115200));

        // The board's console now reaches the engine, which answers from row 0
        // without restarting the log or the clock.
        station.board.writeToMaster("Please choose the operation: ");
        // The single byte from the master is the engine's answer to the menu prompt; the log holds
        // the prompt as sent, with no line end.
        QCOMPARE(station.board.readFromMaster(1), QByteArray("9"));
        QTRY_COMPARE(station.log(), QStringLiteral("Please choose the operation: "));
        QCOMPARE(station.record().StepIndex, 1);
        // Answering the menu does not start the run clock.
        QVERIFY(!station.control<QTimer>("Timer1")->isActive());
    }

    void portClosedAgain()
    {
        StationWindow station;
        station.openBoardPort();
        QTest::keyClicks(station.wan(), QStringLiteral("AB"));
        QTest::keyClicks(station.sn(), QStringLiteral("SN1"));
        station.board.writeToMaster("Please choose the operation: ");
        QCOMPARE(station.board.readFromMaster(1), QByteArray("9"));
        // The clock is started by hand so that the close has a running timer to stop.
        station.window.startRunClock();
        station.window.AppendError("some error");
        station.window.showVerdict(StationControls::Verdict::Fail);

        // Clicking the open button while the port is open closes the port.
        QTest::mouseClick(station.openButton(), Qt::LeftButton);

        QCOMPARE(station.openButton()->text(), QStringLiteral("打开串口"));
        QVERIFY(station.control<QComboBox>("ComboBox_COM")->isEnabled());
        QVERIFY(station.control<QComboBox>("ComboBox_BIT")->isEnabled());
        QVERIFY(!station.wan()->isEnabled());
        QVERIFY(!station.sn()->isEnabled());
        // Closing keeps what the operator typed; reopening clears the WAN field, as checked at the
        // end of this case.
        QCOMPARE(station.wan()->text(), QStringLiteral("AB"));
        QCOMPARE(station.sn()->text(), QStringLiteral("SN1"));
        QVERIFY(!station.resetButton()->isEnabled());
        QVERIFY(!station.control<QLabel>("ImageOn")->isVisible());
        QVERIFY(station.control<QLabel>("ImageOff")->isVisible());
        QVERIFY(station.log().isEmpty());
        QVERIFY(station.errors().isEmpty());
        QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING"));
        QCOMPARE(station.verdictColor(), QColor(Qt::black));
        QVERIFY(!station.control<QTimer>("Timer1")->isActive());
        // The step index stays at 1, where answering the menu left it, until the port is opened
        // again.
        QCOMPARE(station.record().StepIndex, 1);

        // The port is free again, and the board's output no longer arrives.
        SerialLink other;
        // open returns an empty message on success, so a second link can take the line the window
        // released.
        QCOMPARE(other.open(station.board.slavePath(), 115200), QString());
        other.close();
        station.board.writeToMaster("Are you sure?(Y/N)");
        // With a 300 ms limit, nothing comes back from the master, so the engine no longer hears
        // the board.
        QVERIFY(station.board.readFromMaster(1, 300).isEmpty());
        QVERIFY(station.log().isEmpty());

        // Reopening follows the board from row 0 again.
        QTest::mouseClick(station.openButton(), Qt::LeftButton);
        QCOMPARE(station.record().StepIndex, 0);
        QVERIFY(station.wan()->text().isEmpty());
    }

    void reset()
    {
        StationWindow station;
        station.openBoardPort();
        QTest::keyClicks(station.wan(), QStringLiteral("aabbccddeeff"));
        // After these twelve characters the WAN field is already disabled; the reset below must
        // enable it again.
        QVERIFY(!station.wan()->isEnabled());
        station.feed("Please choose the operation: ");
        QCOMPARE(station.board.readFromMaster(1), QByteArray("9"));
        station.window.startRunClock();
        // changeRecord writes the engine's record directly, so the reset can be seen keeping the
        // tally and clearing the run's state.
        station.changeRecord([](RunRecord &record) {
            record.FailCount = 3;
            record.UbootState = 2;
        });
        station.window.AppendError("some error");
        station.window.showVerdict(StationControls::Verdict::Fail);

        // Reset keeps the port open and sends the engine back to row 0, so the next menu prompt
        // below is answered again.
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);

        QVERIFY(station.log().isEmpty());
        QVERIFY(station.errors().isEmpty());
        QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING"));
        QCOMPARE(station.verdictColor(), QColor(Qt::black));
        QVERIFY(station.model()->isEnabled());
        QVERIFY(station.wan()->isEnabled());
        QVERIFY(station.sn()->isEnabled());
        QVERIFY(station.wan()->text().isEmpty());
        QVERIFY(station.wan()->hasFocus());
        QCOMPARE(station.record().StepIndex, 0);
        // The clock and the tallies stay; the abandoned board's run does not.
        QVERIFY(station.control<QTimer>("Timer1")->isActive());
        QCOMPARE(station.record().UbootState, -1);
        QCOMPARE(station.record().FailCount, 3);
        QCOMPARE(station.record().RunStarting, false);

        station.feed("Please choose the operation: ");
        QCOMPARE(station.board.readFromMaster(1), QByteArray("9"));
    }

    // Reset is enabled at show: it enables the identity fields without a port.
    void resetWithoutPort()
    {
        StationWindow station;
        QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        QVERIFY(station.wan()->isEnabled());
        QVERIFY(station.sn()->isEnabled());
        QVERIFY(station.wan()->hasFocus());
        QCOMPARE(station.record().StepIndex, 0);
    }

    void quitAnsweredNo()
    {
        StationWindow station;
        station.openBoardPort();
        station.window.startRunClock();

        ModalAnswer question;
        // The next message box is answered No before it blocks, and question records its text and
        // buttons.
        answerNextMessageBox(QMessageBox::No, &question);
        // close() returns false when the close event is refused, so the window and its port stay
        // up.
        QVERIFY(!station.window.close());

        QCOMPARE(question.text, QStringLiteral("确定退出吗?"));
        QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(station.window.isVisible());
        QVERIFY(station.control<QTimer>("Timer1")->isActive());
        station.board.writeToMaster("Please choose the operation: ");
        // The engine still answers the board after the refused quit.
        QCOMPARE(station.board.readFromMaster(1), QByteArray("9"));
    }

    void quitAnsweredYes()
    {
        StationWindow station;
        station.openBoardPort();
        SerialLink other;
        // A non-empty message means this open failed while the window holds the line; the same
        // call succeeds after the close below.
        QVERIFY(!other.open(station.board.slavePath(), 115200).isEmpty()); // the window holds the port

        ModalAnswer question;
        answerNextMessageBox(QMessageBox::Yes, &question);
        QVERIFY(station.window.close());

        QCOMPARE(question.text, QStringLiteral("确定退出吗?"));
        QVERIFY(!station.window.isVisible());
        // The port is closed and the script freed: late chunks are ignored.
        QCOMPARE(other.open(station.board.slavePath(), 115200), QString());
        other.close();
        station.feed("Please choose the operation: ");
        // After the close, nothing is written back to the board and nothing is logged.
        QVERIFY(station.board.readFromMaster(1, 300).isEmpty());
        QVERIFY(station.log().isEmpty());
    }

    void openFailure_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("shown");
        // Each row lists a device that cannot be opened as a serial port; its message is compared
        // exactly.
        QTest::newRow("device gone") << QStringLiteral("/dev/ttyKV-unplugged") << QStringLiteral("Error opening serial port.");
        // The message ends in a blank: no full stop is added.
        QTest::newRow("not a terminal") << QStringLiteral("/dev/null") << QStringLiteral("File handle is not a comm handle ");
    }

    void openFailure()
    {
        QFETCH(QString, device);
        QFETCH(QString, shown);
        StationWindow station;
        auto *ports = station.control<QComboBox>("ComboBox_COM");
        ports->addItem(device); // listed at start, gone or wrong by now
        ports->setCurrentIndex(ports->count() - 1);

        QTest::mouseClick(station.openButton(), Qt::LeftButton);

        auto *dialog = station.window.findChild<QMessageBox *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // The dialog's title is the application name set in initTestCase, not the window's title.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("KV-D90 upgrade v1.0"));
        QCOMPARE(dialog->text(), shown);
        QCOMPARE(dialog->icon(), QMessageBox::Critical);
        QCOMPARE(dialog->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));

        // The window stays as it was.
        QCOMPARE(station.openButton()->text(), QStringLiteral("打开串口"));
        QVERIFY(ports->isEnabled());
        QVERIFY(!station.wan()->isEnabled());
        // After a failed open, the engine's state is the same as before any open.
        QCOMPARE(station.record().StepIndex, -1);
        QVERIFY(station.control<QLabel>("ImageOff")->isVisible());

        dialog->button(QMessageBox::Ok)->click();
        // Clicking Ok must destroy the dialog, not only hide it, because findChild must no longer
        // find it.
        QTRY_VERIFY(!station.window.findChild<QMessageBox *>());
    }
};

// QTEST_MAIN builds the QApplication that the real window needs.
QTEST_MAIN(TestStationControls)
#include "tst_stationcontrols.moc"

// The bench controls of the simulated board: control commands and the
// window, both acting on one board.

#include "Board.h"
#include "ControlCommands.h"
#include "LineRecorder.h"
#include "SimWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {
// Default board settings except that paced is false; every test in this file builds its board from
// them.
BoardConfig fastBoard()
{
    BoardConfig config;
    config.paced = false;
    return config;
}
} // namespace

class SimControl : public QObject {
    Q_OBJECT
private slots:
    void commandReplies_data();
    void commandReplies();
    void receivedBytesEscaped();
    void windowSwitchesBoard();
    void windowFollowsCommands();
};

// Each row runs one command on a fresh board and then asks for status, so a rejected command must
// leave every field at its starting value.
void SimControl::commandReplies_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("statusAfter");

    const QString off = QStringLiteral("ok power=off stage=off ");
    QTest::newRow("status") << QStringLiteral("status") << off + "tftp-timeout=off silent=off reboot-mid=off bad-image=off"
                            << off + "tftp-timeout=off silent=off reboot-mid=off bad-image=off";
    QTest::newRow("power on") << QStringLiteral("power on") << QStringLiteral("ok power on")
                              << QStringLiteral("ok power=on stage=resetting tftp-timeout=off "
                                                "silent=off reboot-mid=off bad-image=off");
    // Extra spaces between words are accepted, and the reply names the fault with single spaces.
    QTest::newRow("fault on") << QStringLiteral("fault  reboot-mid   on")
                              << QStringLiteral("ok fault reboot-mid on")
                              << off + "tftp-timeout=off silent=off reboot-mid=on bad-image=off";
    // An unknown fault name and a state other than on or off both get the same usage error and
    // change nothing.
    QTest::newRow("unknown fault") << QStringLiteral("fault smoke on")
                                   << QStringLiteral("error usage: fault tftp-timeout|silent|reboot-mid|bad-image on|off")
                                   << off + "tftp-timeout=off silent=off reboot-mid=off bad-image=off";
    QTest::newRow("bad switch state") << QStringLiteral("fault silent maybe")
                                      << QStringLiteral("error usage: fault tftp-timeout|silent|reboot-mid|bad-image on|off")
                                      << off + "tftp-timeout=off silent=off reboot-mid=off bad-image=off";
    QTest::newRow("bad power state") << QStringLiteral("power sideways")
                                     << QStringLiteral("error usage: power on|off")
                                     << off + "tftp-timeout=off silent=off reboot-mid=off bad-image=off";
    QTest::newRow("unknown command") << QStringLiteral("explode now")
                                     << QStringLiteral("error unknown command: explode now")
                                     << off + "tftp-timeout=off silent=off reboot-mid=off bad-image=off";
}

// Board, recorder and command handler are built anew for each row, so no state carries from one
// row into the next.
void SimControl::commandReplies()
{
    QFETCH(QString, command);
    QFETCH(QString, reply);
    QFETCH(QString, statusAfter);

    Board board(fastBoard());
    LineRecorder recorder;
    ControlCommands commands(board, recorder);
    QCOMPARE(commands.execute(command), reply);
    QCOMPARE(commands.execute(QStringLiteral("status")), statusAfter);
}

void SimControl::receivedBytesEscaped()
{
    Board board(fastBoard());
    LineRecorder recorder;
    ControlCommands commands(board, recorder);
    recorder.record(QByteArray("ok\r\n\t\x01\x03\"\\\xff", 10));
    QCOMPARE(commands.execute(QStringLiteral("received")),
             QStringLiteral("ok received \"ok\\r\\n\\t\\x01\\x03\\\"\\\\\\xff\""));
}

void SimControl::windowSwitchesBoard()
{
    Board board(fastBoard());
    SimWindow window(board, QStringLiteral("/dev/pts/99"));
    window.show();
    // Mouse clicks need the window mapped first, so the test waits until it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.powerButton(), Qt::LeftButton);
    QVERIFY(board.isPowered());
    // The status after power on reports stage=resetting, so the label reaches the countdown text
    // only later and is polled.
    QTRY_COMPARE(window.statusLabel()->text(), QStringLiteral("Power on: countdown"));

    // Clicks turn every fault on in turn; one more click on Silent turns it off again, so the
    // switch toggles.
    for (Fault fault : kAllFaults) {
        window.faultSwitch(fault)->click();
        QVERIFY(board.hasFault(fault));
    }
    window.faultSwitch(Fault::Silent)->click();
    QVERIFY(!board.hasFault(Fault::Silent));

    QTest::mouseClick(window.powerButton(), Qt::LeftButton);
    QVERIFY(!board.isPowered());
    // Compared at once rather than polled, so power off updates the label immediately.
    QCOMPARE(window.statusLabel()->text(), QStringLiteral("Power off"));
}

void SimControl::windowFollowsCommands()
{
    // No wait for exposure here: no clicks are sent, and only widget states driven by the commands
    // are read.
    Board board(fastBoard());
    LineRecorder recorder;
    ControlCommands commands(board, recorder);
    SimWindow window(board, QStringLiteral("/dev/pts/99"));
    window.show();

    commands.execute(QStringLiteral("power on"));
    QVERIFY(window.powerButton()->isChecked());
    commands.execute(QStringLiteral("fault tftp-timeout on"));
    QVERIFY(window.faultSwitch(Fault::TftpTimeout)->isChecked());
    QVERIFY(!window.faultSwitch(Fault::Silent)->isChecked());
    // A power cycle leaves the switch on.
    commands.execute(QStringLiteral("power on"));
    QVERIFY(window.powerButton()->isChecked());
    QVERIFY(board.isPowered());
    commands.execute(QStringLiteral("power off"));
    // Power off unchecks the button, so the window follows the board in both directions.
    QVERIFY(!window.powerButton()->isChecked());
}

QTEST_MAIN(SimControl)
#include "tst_sim_control.moc"

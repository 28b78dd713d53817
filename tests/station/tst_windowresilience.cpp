// The window stays usable and truthful around the board: it answers events
// during the pauses, says when the port is lost or the TFTP server cannot
// start, keeps input methods out of the scanner fields and lists the ports
// present when the selector opens.

#include "BoardConsole.h"
#include "Journal.h"
#include "StationSettings.h"
#include "StationWindow.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTcpServer>
#include <QInputMethodEvent>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {
const QString kOpenCaption = QStringLiteral("打开串口");
const QString kCloseCaption = QStringLiteral("关闭串口");

// Plays the board up to the boot loader's file-name prompt, checking each
// reply, and returns when the prompt has been written.
void playUpToFileName(StationWindow &station)
{
    std::vector<std::string> chunks = BoardConsole::ubootQuestions();
    chunks.insert(chunks.begin(), BoardConsole::menu());
    const std::string prompt = chunks.back();
    chunks.pop_back();
    for (const std::string &chunk : chunks) {
        station.board.writeToMaster(QByteArray::fromStdString(chunk));
        QTest::qWait(150); // the board's pause ends the chunk
    }
    QCOMPARE(station.board.readFromMaster(4), QByteArray("9y\r\r"));
    station.board.writeToMaster(QByteArray::fromStdString(prompt));
}

QMessageBox *shownMessage(const StationWindow &station)
{
    QMessageBox *box = nullptr;
    (void)QTest::qWaitFor([&] { return (box = station.window.findChild<QMessageBox *>()) != nullptr; }, 3000);
    return box;
}
} // namespace

class TestWindowResilience : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("KV-D90 upgrade v1.0")); }

    // During the 5 s before a file name the window keeps handling events: a
    // timer keeps firing on time and the operator's typing lands. The reply
    // still leaves 5 s after the prompt's chunk.
    void pauseKeepsWindowAnswering()
    {
        StationWindow station([](StationConfig &config) { config.pause = 5000ms; });
        station.openBoardPort();
        playUpToFileName(station);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer sincePrompt;
        sincePrompt.start();

        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        connect(&ticker, &QTimer::timeout, this, [&] {
            if (sinceTick.isValid())
                longestGap = std::max(longestGap, sinceTick.elapsed());
            sinceTick.start();
        });
        ticker.start(10);

        // Nothing armed: the WAN field is open to the operator meanwhile.
        QTest::qWait(1000);
        QTest::mouseClick(station.wan(), Qt::LeftButton);
        QTest::keyClicks(station.wan(), QStringLiteral("a45e60"));
        QCOMPARE(station.wan()->text(), QStringLiteral("A45E60"));
        QCOMPARE(station.board.readFromMaster(1, 100), QByteArray()); // still pausing

        QCOMPARE(station.board.readFromMaster(10, 6000), QByteArray("uboot.bin\r"));
        const qint64 replyAfter = sincePrompt.elapsed();
        ticker.stop();
        // 100 ms of silence end the prompt's chunk, then the 5000 ms pause.
        QVERIFY2(replyAfter >= 5100 && replyAfter < 5400, qPrintable(QString::number(replyAfter)));
        QVERIFY2(longestGap < 100, qPrintable(QStringLiteral("longest gap %1 ms").arg(longestGap)));
    }

    // Once the operator abandons the board during the pause, the file name
    // is never sent.
    void abandonedPauseSendsNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("reset") << QStringLiteral("reset");
        QTest::newRow("port closed") << QStringLiteral("close");
        QTest::newRow("window closed") << QStringLiteral("quit");
    }

    void abandonedPauseSendsNothing()
    {
        QFETCH(QString, action);
        StationWindow station([](StationConfig &config) { config.pause = 400ms; });
        station.openBoardPort();
        playUpToFileName(station);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(station.replyPending());

        if (action == QLatin1String("reset")) {
            QTest::mouseClick(station.resetButton(), Qt::LeftButton);
        } else if (action == QLatin1String("close")) {
            QTest::mouseClick(station.openButton(), Qt::LeftButton);
            QCOMPARE(station.openButton()->text(), kOpenCaption);
        } else {
            ModalAnswer asked;
            answerNextMessageBox(QMessageBox::Yes, &asked);
            QVERIFY(station.window.close());
        }
        QCOMPARE(station.board.readFromMaster(1, 800), QByteArray());
    }

    // A pulled adapter: the serial port's message in the error dialog, and
    // the controls as after closing the port.
    void lostPortShowsClosedState()
    {
        StationWindow station;
        station.openBoardPort();
        QCOMPARE(station.openButton()->text(), kCloseCaption);
        station.scanIdentity(QStringLiteral("a45e600c11f7"), QStringLiteral("KV411A2311070000123"));
        station.board.writeToMaster(QByteArray::fromStdString(BoardConsole::menu()));
        QCOMPARE(station.board.readFromMaster(1), QByteArray("9"));
        QTRY_VERIFY(station.control<QTimer>("Timer1")->isActive()); // the window follows the reply

        station.board.closeMaster();
        QMessageBox *box = shownMessage(station);
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowTitle(), QStringLiteral("KV-D90 upgrade v1.0"));
        QVERIFY(!box->text().isEmpty());

        QCOMPARE(station.openButton()->text(), kOpenCaption);
        QVERIFY(station.control<QComboBox>("ComboBox_COM")->isEnabled());
        QVERIFY(station.control<QComboBox>("ComboBox_BIT")->isEnabled());
        QVERIFY(!station.control<QLabel>("ImageOn")->isVisible());
        QVERIFY(station.control<QLabel>("ImageOff")->isVisible());
        QVERIFY(!station.control<QTimer>("Timer1")->isActive());
        QVERIFY(!station.wan()->isEnabled());
        QVERIFY(!station.sn()->isEnabled());
        QVERIFY(!station.resetButton()->isEnabled());
        QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING"));
        QVERIFY(station.log().contains(QLatin1String("Please choose the operation")));
        box->close();
    }

    // Input methods stay out of the scanner fields: none is offered to
    // them, and composed text never enters them.
    void identityFieldsRefuseInputMethods()
    {
        StationWindow station;
        station.openBoardPort();
        for (QLineEdit *field : {station.wan(), station.sn()}) {
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            QVERIFY(!field->testAttribute(Qt::WA_InputMethodEnabled));
            QInputMethodQueryEvent query(Qt::ImEnabled);
            QCoreApplication::sendEvent(field, &query);
            QVERIFY(!query.value(Qt::ImEnabled).toBool());

            QInputMethodEvent composing(QStringLiteral("ni"), {});
            QCoreApplication::sendEvent(field, &composing);
            QInputMethodEvent committed;
            committed.setCommitString(QStringLiteral("你好A1"));
            QCoreApplication::sendEvent(field, &committed);
            QCOMPARE(field->text(), QString());
        }
        // Keystrokes, as a scanner types them, still land.
        QTest::keyClicks(station.wan(), QStringLiteral("a45e600c11f7"));
        QCOMPARE(station.wan()->text(), QStringLiteral("A4:5E:60:0C:11:F7"));
    }

    // An adapter plugged in after start appears when the selector opens;
    // the chosen port stays chosen while it exists.
    void portListFollowsHardware()
    {
        QTemporaryDir dir;
        const QString later = dir.filePath(QStringLiteral("a-adapter"));
        StationWindow station([&](StationConfig &config) { config.extraPorts << later; });
        auto *ports = station.control<QComboBox>("ComboBox_COM");
        QCOMPARE(ports->findText(later), -1);
        ports->setCurrentIndex(ports->findText(station.board.slavePath()));

        PseudoTerminal adapter;
        QVERIFY(QFile::link(adapter.slavePath(), later));
        ports->showPopup();
        QVERIFY(ports->findText(later) >= 0);
        QCOMPARE(ports->currentText(), station.board.slavePath());
        ports->hidePopup();

        // Unplugged again: gone from the list; the chosen port remains.
        QVERIFY(QFile::remove(later));
        ports->showPopup();
        QCOMPARE(ports->findText(later), -1);
        QCOMPARE(ports->currentText(), station.board.slavePath());
        ports->hidePopup();
    }

    // The line journal's server does not answer: the configuration box says
    // so, with the records waiting; it stays empty without a line journal.
    void lineJournalStateShown()
    {
        QTemporaryDir dir;
        QTcpServer closed; // a loopback port that nothing listens on
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        Journal journal({dir.filePath(QStringLiteral("journal.sqlite3")),
                         QStringLiteral("host=127.0.0.1 port=%1 dbname=line user=station").arg(port),
                         QStringLiteral("bench-1"), QStringLiteral("test")});
        StationWindow station([&](StationConfig &config) { config.journal = &journal; });
        journal.start();
        auto *state = station.control<QPlainTextEdit>("Memo_set");
        QTRY_VERIFY_WITH_TIMEOUT(state->toPlainText().startsWith(QLatin1String("Line journal UNREACHABLE: 0 records waiting")),
                                 10000);

        Journal local({dir.filePath(QStringLiteral("local.sqlite3")), {}, QStringLiteral("bench-1"), QStringLiteral("test")});
        StationWindow alone([&](StationConfig &config) { config.journal = &local; });
        local.start();
        QTest::qWait(200);
        QCOMPARE(alone.control<QPlainTextEdit>("Memo_set")->toPlainText(), QString());
    }

    // The box says nothing while all is well, even with records on their
    // way to a line that answers; what the line refused or found in
    // conflict stays on screen, and a box asks the operator to acknowledge it.
    void lineJournalAttention()
    {
        QTemporaryDir dir;
        Journal journal({dir.filePath(QStringLiteral("journal.sqlite3")), {}, QStringLiteral("bench-1"),
                         QStringLiteral("test")});
        StationWindow station([&](StationConfig &config) { config.journal = &journal; });
        auto *state = station.control<QPlainTextEdit>("Memo_set");
        emit journal.lineStatusChanged(true, true, 3, QString());
        QCOMPARE(state->toPlainText(), QString());

        const QString conflict = QStringLiteral("Conflict on the line: WAN A4:5E:60:0C:11:F7 passed with two SNs");
        emit journal.lineAttention({conflict});
        QCOMPARE(state->toPlainText(), conflict);
        QMessageBox *asked = shownMessage(station);
        QVERIFY(asked);
        QCOMPARE(asked->text(), conflict);
        asked->button(QMessageBox::Ok)->click();
        emit journal.lineAttention({});
        QCOMPARE(state->toPlainText(), QString());
        QCOMPARE(station.verdict()->text(), QStringLiteral("WAITING")); // a journal matter, not the board's
    }

    // A TFTP server that cannot start is named with the system's reason in
    // a warning at start; the station opens all the same.
    void tftpServerThatCannotStartIsReported_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("reason");

        QTest::newRow("missing") << QStringLiteral("/nonexistent/atftpd") << QStringLiteral("No such file or directory");
        QTest::newRow("not found in PATH") << QStringLiteral("no-such-tftpd-here")
                                           << QStringLiteral("No such file or directory");
        QTest::newRow("not executable") << QStringLiteral("<plain file>") << QStringLiteral("Permission denied");
        QTest::newRow("exits at once") << QStringLiteral("/bin/false")
                                       << QStringLiteral("it exited at once with status 1");
    }

    void tftpServerThatCannotStartIsReported()
    {
        QFETCH(QString, program);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (program == QLatin1String("<plain file>")) {
            program = dir.filePath(QStringLiteral("atftpd"));
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
        }
        StationSettings settings;
        settings.deviceCode = QStringLiteral("20231107");
        settings.tftpProgram = program;
        const StationConfig fromSettings = stationConfig(settings);
        StationWindow station([&](StationConfig &config) { config.replaceTftpServer = fromSettings.replaceTftpServer; });

        QMessageBox *box = shownMessage(station);
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QVERIFY2(box->text().contains(program) || box->text().contains(QFileInfo(program).fileName()),
                 qPrintable(box->text()));
        QVERIFY2(box->text().contains(reason), qPrintable(box->text()));
        QVERIFY(station.window.isVisible());
        QCOMPARE(station.openButton()->text(), kOpenCaption);
        box->close();
    }
};

QTEST_MAIN(TestWindowResilience)
#include "tst_windowresilience.moc"

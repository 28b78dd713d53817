#include "ConsoleLogText.h"
#include "ConsoleShown.h"
#include "StationWindow.h"

#include <QScrollBar>

namespace {
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

// The console log view of the real window: newest output in view, one line
// break per console line end, Chinese shown.
class TestConsoleLogView : public QObject {
    Q_OBJECT
private slots:
    void manyChunksKeepTheEndInView()
    {
        StationWindow station;
        auto *view = station.control<QPlainTextEdit>("Memo_FEEDBACK");
        for (int i = 0; i < 3000; ++i) {
            station.feed(QByteArray("#################################################################\r\n\t ") + QByteArray::number(i));
            if (i % 1000 == 0)
                QCoreApplication::processEvents(); // let the view lay out and paint between bursts
        }
        QVERIFY(station.log().endsWith(QLatin1String("\n\t 2999")));
        QCoreApplication::processEvents();

        QCOMPARE(view->document()->blockCount(), 3001);
        const QTextCursor caret = view->textCursor();
        QVERIFY(caret.atEnd());
        QVERIFY(!caret.hasSelection());
        QVERIFY(view->verticalScrollBar()->value() > 0);
        QVERIFY(view->viewport()->rect().contains(view->cursorRect()));
    }

    // The operator clicking into the log does not stop it following the board.
    void caretMovedByOperatorReturnsToEnd()
    {
        StationWindow station;
        auto *view = station.control<QPlainTextEdit>("Memo_FEEDBACK");
        station.feed("line one\r\nline two\r\n");
        QTextCursor start = view->textCursor();
        start.setPosition(2);
        start.setPosition(5, QTextCursor::KeepAnchor);
        view->setTextCursor(start);

        station.feed("line three");

        QCOMPARE(station.log(), QStringLiteral("line one\nline two\nline three"));
        QVERIFY(view->textCursor().atEnd());
        QVERIFY(!view->textCursor().hasSelection());
    }

    // Streaming output enters the view once per frame, whole and in order;
    // text that follows a quiet frame is shown on the next pass of the event
    // loop, after the engine has answered it.
    void burstEntersOncePerFrame()
    {
        StationWindow station;
        auto *view = station.control<QPlainTextEdit>("Memo_FEEDBACK");
        int insertions = 0;
        connect(view, &QPlainTextEdit::textChanged, [&insertions] { ++insertions; });
        QString shown;
        for (int i = 0; i < 50; ++i) {
            const QByteArray line = "raspi_erase_write: offs:" + QByteArray::number(i) + " len:10000\r\n";
            station.feed(line);
            shown += QString::fromLatin1(line.chopped(2)) + QLatin1Char('\n');
            if (i == 0) {
                QCOMPARE(insertions, 0); // not while the chunk is handled
                QCoreApplication::processEvents();
                QCOMPARE(insertions, 1); // the next pass
            }
        }
        QCOMPARE(insertions, 1);

        QCOMPARE(station.log(), shown);
        QCOMPARE(insertions, 2); // the rest, when the frame ended

        QTRY_VERIFY(!station.control<QTimer>("LogFrame")->isActive()); // a quiet frame
        station.feed("MT7628 # ");
        QCoreApplication::processEvents();
        QCOMPARE(view->toPlainText(), shown + QStringLiteral("MT7628 # "));
    }

    // Streaming text moves the scroll bar's range and value with every
    // insertion; once the log is many screens long the slider stays put at
    // the bottom and the bar is not repainted, until the slider moves.
    void scrollBarRepaintsOnlyWhenItsSliderMoves()
    {
        StationWindow station;
        auto *view = station.control<QPlainTextEdit>("Memo_FEEDBACK");
        QScrollBar *bar = view->verticalScrollBar();
        station.feed(QByteArray("raspi_erase_write: offs:0 len:10000\r\n").repeated(5000));
        QVERIFY(!station.log().isEmpty());
        QTRY_VERIFY(!station.control<QTimer>("LogFrame")->isActive()); // laid out and painted

        PaintCounter counter;
        bar->installEventFilter(&counter);
        for (int i = 0; i < 3; ++i) {
            const int maximum = bar->maximum();
            station.feed("raspi_erase_write: offs:1 len:10000\r\n");
            QVERIFY(!station.log().isEmpty()); // the view has taken it in
            QTest::qWait(50); // and painted what it would
            QVERIFY(bar->maximum() > maximum);
            QCOMPARE(bar->value(), bar->maximum());
        }
        QCOMPARE(counter.paints, 0);

        bar->setValue(0); // the operator scrolls to the top
        QTRY_VERIFY(counter.paints > 0);
    }

    // A console line without a line end (a wrong baud rate) is broken in the
    // view into rows of MaxLineChars, across chunks; no character is lost and
    // the line end after it starts a line of its own.
    void longLineShownWholeInRows()
    {
        StationWindow station;
        const QByteArray line = lineWithoutEnd(10 * ConsoleLogText::MaxLineChars + 17);
        for (qsizetype at = 0; at < line.size(); at += 1000)
            station.feed(line.mid(at, 1000));
        station.feed("\r\nMT7628 # ");
        QCOMPARE(station.log(), shownBroken(line, ConsoleLogText::MaxLineChars) + QStringLiteral("\nMT7628 # "));
    }

    // The view keeps the newest logMaxLines lines, whatever the frames.
    void viewKeepsTheNewestLines()
    {
        StationWindow station([](StationConfig &config) { config.logMaxLines = 100; });
        for (int i = 0; i < 1000; ++i) {
            station.feed("raspi_erase_write: offs:" + QByteArray::number(i) + " len:10000\r\n");
            if (i % 300 == 0)
                QCoreApplication::processEvents(); // several frames
        }
        station.feed("MT7628 # ");
        const QStringList rows = station.log().split(QLatin1Char('\n'));
        QCOMPARE(rows.size(), 100);
        QCOMPARE(rows.first(), QStringLiteral("raspi_erase_write: offs:901 len:10000"));
        QCOMPARE(rows.last(), QStringLiteral("MT7628 # "));
    }

    void lineEndsAndText_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<QString>("shown");
        QTest::newRow("CR LF split between chunks") << QByteArrayList{"Done!\r", "\nWrite done.\r\n"} << "Done!\nWrite done.\n";
        QTest::newRow("lone CR and lone LF") << QByteArrayList{"a\rb\nc"} << "a\nb\nc";
        QTest::newRow("GBK pair split between chunks") << QByteArrayList{"\xC9\xFD\xBC", "\xB6" "firmware"} << "升级firmware";
        QTest::newRow("zero bytes") << QByteArrayList{QByteArray("MT7628 \0# ", 10)} << "MT7628 # ";
    }

    void lineEndsAndText()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(QString, shown);
        StationWindow station;
        for (const QByteArray &chunk : chunks)
            station.feed(chunk);
        QCOMPARE(station.log(), shown);
    }

    // A run start replaces the log; a CR that ended the old log does not
    // swallow the new log's first line feed.
    void restartForgetsTheOldLog()
    {
        StationWindow station;
        station.feed("old board\r");
        station.window.restartConsoleLog("\nnew board\r\n");
        QCOMPARE(station.log(), QStringLiteral("\nnew board\n"));
        QVERIFY(station.control<QPlainTextEdit>("Memo_FEEDBACK")->textCursor().atEnd());
    }
};

QTEST_MAIN(TestConsoleLogView)
#include "tst_consolelogview.moc"

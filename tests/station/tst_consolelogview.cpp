#include "StationWindow.h"

#include <QScrollBar>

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
        QCoreApplication::processEvents();

        QCOMPARE(view->document()->blockCount(), 3001);
        QVERIFY(view->toPlainText().endsWith(QLatin1String("\n\t 2999")));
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

        QVERIFY(view->textCursor().atEnd());
        QVERIFY(!view->textCursor().hasSelection());
        QCOMPARE(view->toPlainText(), QStringLiteral("line one\nline two\nline three"));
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

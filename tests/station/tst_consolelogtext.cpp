/*
 * Feeds byte chunks of board console output through one ConsoleLogText and compares the joined
 * results of fold() with the text the log view should show. The cases cover line ends that span
 * chunks, zero bytes, GBK pairs split across chunks, and lines cut into rows of MaxLineChars. A
 * second test checks that reset() forgets whatever the previous chunks left pending.
 */
#include "ConsoleLogText.h"

#include <QTest>

#include <string>
#include <vector>

using Chunks = std::vector<std::string>;
// Declared as a metatype so a list of raw chunks can serve as a Qt Test data column.
Q_DECLARE_METATYPE(Chunks)

// How console chunks read as text in the log view.
class TestConsoleLogText : public QObject {
    Q_OBJECT
private slots:
    void folding_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QString>("shown");

        QTest::newRow("plain line") << Chunks{"MT7628 # "} << QStringLiteral("MT7628 # ");
        QTest::newRow("CR LF is one break") << Chunks{"a\r\nb\r\n"} << QStringLiteral("a\nb\n");
        QTest::newRow("lone CR") << Chunks{"a\rb"} << QStringLiteral("a\nb");
        QTest::newRow("lone LF") << Chunks{"a\nb"} << QStringLiteral("a\nb");
        // Only a CR followed by an LF folds into one break, so an LF then a CR makes two line
        // ends.
        QTest::newRow("LF CR is two line ends") << Chunks{"a\n\rb"} << QStringLiteral("a\n\nb");
        QTest::newRow("empty lines kept") << Chunks{"a\r\n\r\nb"} << QStringLiteral("a\n\nb");
        // A trailing CR is held back until the next chunk shows whether an LF follows; an empty
        // chunk in between does not settle it.
        QTest::newRow("CR LF split between chunks") << Chunks{"a\r", "\nb"} << QStringLiteral("a\nb");
        QTest::newRow("CR then CR across chunks") << Chunks{"a\r", "\rb"} << QStringLiteral("a\n\nb");
        QTest::newRow("CR, empty chunk, LF") << Chunks{"a\r", "", "\nb"} << QStringLiteral("a\nb");
        QTest::newRow("LF after LF across chunks") << Chunks{"a\n", "\nb"} << QStringLiteral("a\n\nb");
        QTest::newRow("zero bytes dropped") << Chunks{std::string("a\0b\0", 4)} << QStringLiteral("ab");
        // Zero bytes are dropped before the CR/LF pairing, so "\r\0\n" still counts as a single
        // break.
        QTest::newRow("zero between CR and LF") << Chunks{std::string("a\r\0\nb", 5)} << QStringLiteral("a\nb");
        QTest::newRow("GBK pair") << Chunks{"\xC9\xFD\xBC\xB6uboot"} << QStringLiteral("升级uboot");
        // Half a GBK pair at the end of a chunk waits for its second byte: "x\xC9" then "\xFD..."
        // shows "x升".
        QTest::newRow("GBK pair split between chunks") << Chunks{"x\xC9", "\xFD\xBC", "\xB6y"} << QStringLiteral("x升级y");
        QTest::newRow("progress row") << Chunks{"#################\r\n\t "} << QStringLiteral("#################\n\t ");

        // Lines longer than the view keeps whole are broken into rows.
        const int width = ConsoleLogText::MaxLineChars;
        // A row exactly MaxLineChars wide: as long as a shown line may be before it is cut.
        const std::string row(size_t(width), 'x');
        const QString shownRow = QString::fromStdString(row);
        QTest::newRow("line of the full width kept") << Chunks{row + "\r\n"} << shownRow + "\n";
        // MaxLineChars x's followed by "yz": the row fills at the last x, so a break comes before
        // y.
        QTest::newRow("longer line broken") << Chunks{row + "yz"} << shownRow + "\nyz";
        QTest::newRow("broken across chunks") << Chunks{row.substr(0, 10), row.substr(10) + "y"} << shownRow + "\ny";
        QTest::newRow("line end starts the count again") << Chunks{"abc\r\n" + row + "y"} << "abc\n" + shownRow + "\ny";
        // The x's are one short of the width, and the GBK pair adds one character, which fills the
        // row; y therefore starts a new row.
        QTest::newRow("GBK character counts as one")
            << Chunks{row.substr(1) + "\xC9\xFD" + "y"} << shownRow.mid(1) + QStringLiteral("升\ny");
    }

    void folding()
    {
        QFETCH(Chunks, chunks);
        QFETCH(QString, shown);
        ConsoleLogText text;
        QString all;
        // Every chunk goes through the same object, so a pending CR, half pair or row count
        // carries from one chunk to the next.
        for (const std::string &chunk : chunks)
            all += text.fold(chunk);
        QCOMPARE(all, shown);
    }

    // A new log starts clean: neither a trailing CR nor half a GBK pair of
    // the old one carries over.
    void resetForgetsLeftovers()
    {
        ConsoleLogText text;
        text.fold("end\r");
        text.reset();
        QCOMPARE(text.fold("\nnext"), QStringLiteral("\nnext"));

        text.fold("x\xC9");
        text.reset();
        QCOMPARE(text.fold("ab"), QStringLiteral("ab"));

        // Without the reset, this row would be one character short of full: "a" would fill it and
        // "b" would be cut onto a new row.
        text.fold(std::string(size_t(ConsoleLogText::MaxLineChars) - 1, 'x'));
        text.reset();
        QCOMPARE(text.fold("ab"), QStringLiteral("ab"));
    }
};

// No QApplication is created; these cases need only the text folding.
QTEST_APPLESS_MAIN(TestConsoleLogText)
#include "tst_consolelogtext.moc"

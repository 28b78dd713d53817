/*
 * Checks splitShellWords against the way a POSIX shell splits text into words, without expansion.
 * Blanks separate words and single quotes keep every character. Inside double quotes a backslash
 * escapes only a quote, a backslash or a dollar, and outside quotes a backslash keeps the next
 * character. Text that splits comes back as an engaged optional holding the words. Text left open
 * by a quote or a final backslash comes back empty, and the second pair of slots checks that.
 */
#include "ShellWords.h"

#include <QtTest>

class TestShellWords : public QObject {
    Q_OBJECT

private slots:
    void splitsAsAShell_data();
    void splitsAsAShell();
    void refusesUnfinishedText_data();
    void refusesUnfinishedText();
};

void TestShellWords::splitsAsAShell_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("server defaults") << "--daemon --no-fork --port 69 /srv/tftp"
                                     << QStringList{"--daemon", "--no-fork", "--port", "69", "/srv/tftp"};
    // Empty text is not a refusal: the optional is engaged and holds no words.
    QTest::newRow("nothing") << "" << QStringList{};
    QTest::newRow("blanks only") << " \t \n " << QStringList{};
    QTest::newRow("runs of blanks") << "  a \t b\n\nc  " << QStringList{"a", "b", "c"};
    QTest::newRow("single quotes keep blanks") << "a '/srv/my tftp' b" << QStringList{"a", "/srv/my tftp", "b"};
    QTest::newRow("single quotes keep backslashes and double quotes")
        << R"('a\b "c"')" << QStringList{R"(a\b "c")"};
    QTest::newRow("double quotes keep blanks and single quotes") << R"("it's here" x)" << QStringList{"it's here", "x"};
    QTest::newRow("escapes inside double quotes") << R"("a\"b\\c\$d")" << QStringList{R"(a"b\c$d)"};
    QTest::newRow("other backslashes inside double quotes stay") << R"("a\b")" << QStringList{R"(a\b)"};
    QTest::newRow("backslash keeps a blank") << R"(/srv/my\ tftp)" << QStringList{"/srv/my tftp"};
    QTest::newRow("backslash keeps a quote") << R"(it\'s)" << QStringList{"it's"};
    QTest::newRow("quoted parts join their word") << R"(--dir="/a b"'/c')" << QStringList{"--dir=/a b/c"};
    QTest::newRow("empty quotes make an empty word") << "a '' \"\" b" << QStringList{"a", "", "", "b"};
    // Backslash-newline vanishes, so "ab" and "cd" become one word, while the blank after the
    // second continuation still separates "e".
    QTest::newRow("line continuation joins") << "ab\\\ncd \\\n e" << QStringList{"abcd", "e"};
    QTest::newRow("no expansion") << "$HOME ~ * `id`" << QStringList{"$HOME", "~", "*", "`id`"};
}

void TestShellWords::splitsAsAShell()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    const std::optional<QStringList> split = splitShellWords(text);
    QVERIFY(split);
    QCOMPARE(*split, words);
}

void TestShellWords::refusesUnfinishedText_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("open single quote") << "--daemon '/srv/tftp";
    QTest::newRow("open double quote") << "--daemon \"/srv/tftp";
    // The backslash escapes the last double quote, so the quote opened first never closes.
    QTest::newRow("escaped closing double quote") << R"("/srv/tftp\")";
    QTest::newRow("trailing backslash") << "--daemon \\";
}

void TestShellWords::refusesUnfinishedText()
{
    QFETCH(QString, text);
    QVERIFY(!splitShellWords(text));
}

QTEST_APPLESS_MAIN(TestShellWords)
#include "tst_shellwords.moc"

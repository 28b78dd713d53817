// kv-journal itself, run against a journal file the test fills through the
// journal's API (slots and TFTP transfers included); its output read field
// by field.

#include "AwkwardBytes.h"
#include "JournalFile.h"
#include "SlotTransfers.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

namespace {

// Outcome of one kv-journal process. code is its exit code, or -1 when kvJournal sees that it did
// not exit normally. out and err hold everything it wrote to standard output and standard error.
struct Run {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// find() looks up firstWan written in lower case without colons and expects only the first board's
// two records. The second board's address, which differs only in its last byte, must not match.
const QString firstWan = QStringLiteral("A4:5E:60:0C:11:F7");
const QString firstSn = QStringLiteral("KVM411A202612160001");
const QString secondWan = QStringLiteral("A4:5E:60:0C:11:F8");
const QString secondSn = QStringLiteral("KVM411A202612160002");
// The first board sat in slot 3; its first run's TFTP transfers.
constexpr int firstSlot = 3;
// Each entry gives end time, file name, size, elapsed ms, retransmits, whether complete, and
// error. show() and exportJson() expect the first at 2026-12-16T10:48:14.123Z and the second one
// second later. The size -1 must appear as "no file" in show and as null in JSON.
const QList<JournalTransfer> firstTransfers{
    {transferEndMs, QStringLiteral("uboot.bin"), 262144, 812, 0, true, {}},
    {transferEndMs + 1000, QStringLiteral("kv-m411 firmware.bin"), -1, 3, 1, false, QStringLiteral("File not found")}};

// CSV rows as written by kv-journal: every field quoted, rows ended by CRLF.
QList<QStringList> parseCsv(const QString &text)
{
    // Starts with one open row; the CRLF ending the last row opens another, empty one that
    // removeLast drops. The text must therefore end in CRLF for its last row to be kept, and empty
    // text gives no rows.
    QList<QStringList> rows{{}};
    QString field;
    bool quoted = false;
    // Gives a null QChar past the end, so a quote or CR in the last position is never read as a
    // pair.
    const auto next = [&text](qsizetype i) { return i + 1 < text.size() ? text.at(i + 1) : QChar(); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes a doubled quote stands for one quote character; the extra ++i skips its
        // second half.
        if (quoted && c == u'"' && next(i) == u'"') {
            field += c;
            ++i;
        } else if (c == u'"') {
            // A quote opens or closes quoting and is not kept in the field.
            quoted = !quoted;
        } else if (!quoted && c == u',') {
            rows.last().append(field);
            field.clear();
        } else if (!quoted && c == u'\r' && next(i) == u'\n') {
            rows.last().append(field);
            field.clear();
            rows.append(QStringList());
            ++i;
        } else {
            field += c;
        }
    }
    rows.removeLast();
    return rows;
}

} // namespace

// QtTest runs the slots in declaration order after initTestCase, which fills file once. Every slot
// except csvCellsSafeToOpen reads that one journal through the kv-journal program.
class TestKvJournal : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void find();
    void show();
    void exportCsv();
    void exportJson();
    void stats();
    void statsPage();
    void intentsShown();
    void csvCellsSafeToOpen_data();
    void csvCellsSafeToOpen();
    void exitCodes_data();
    void exitCodes();

private:
    Run kvJournal(const QStringList &arguments);

    // Journal file filled in initTestCase. exitCodes_data also passes its path, and the path with
    // ".missing" appended, to the program.
    JournalFile file;
    QStringList ids; // first board failed then passed; second board passed
};

void TestKvJournal::initTestCase()
{
    // The station name "bench-1" is what find, show, stats and the intent line expect.
    Journal journal(file.settings(QStringLiteral("bench-1")));
    journal.start();
    const QString port = QStringLiteral("/dev/ttyS0");
    const QString code = QStringLiteral("00000000");
    // First run of the first board, in slot 3. It gets the transcript, two failures and both
    // transfers, and ends as fail.
    ids.append(journal.openRecord(port, firstWan, firstSn, code, QString(), firstSlot));
    // awkwardBytes() is compared byte for byte with the transcript that show prints after its
    // header, and its size is compared with transcript_bytes.
    journal.appendTranscript(ids.last(), awkwardBytes());
    // A non-ASCII failure text checks UTF-8 through every output. The next one, with quotes and a
    // comma, checks CSV quoting and HTML escaping.
    journal.addFailure(ids.last(), QStringLiteral("升级uboot失败"));
    for (const JournalTransfer &transfer : firstTransfers)
        journal.addTransfer(ids.last(), transfer);
    journal.addFailure(ids.last(), QStringLiteral("said \"no\", twice"));
    journal.closeRecord(ids.last(), Outcome::fail);
    // kv-journal lists records by start time: each starts in its own millisecond.
    QTest::qWait(2);
    ids.append(journal.openRecord(port, firstWan, firstSn, code, QString(), firstSlot));
    // The spy is set up before recordIntent so the signal cannot be emitted before anyone listens.
    QSignalSpy intents(&journal, &Journal::intentRecorded);
    journal.recordIntent(1, ids.last(), firstWan, firstSn, QStringLiteral("20261216"));
    // The record is closed only after the intent is reported recorded, so intentsShown finds it on
    // the second record.
    QVERIFY(intents.wait(3000));
    journal.closeRecord(ids.last(), Outcome::pass);
    QTest::qWait(2);
    // No slot is given for the second board, so its slot is expected empty in find and CSV and
    // null in JSON.
    ids.append(journal.openRecord(port, secondWan, secondSn, code));
    journal.closeRecord(ids.last(), Outcome::pass);
}

Run TestKvJournal::kvJournal(const QStringList &arguments)
{
    // KV_JOURNAL_PROGRAM is the program's path as a compile-time string; each call starts a fresh
    // process.
    QProcess tool;
    tool.start(QStringLiteral(KV_JOURNAL_PROGRAM), arguments);
    // Waits at most 10 s; both outputs are read only after this, in one piece.
    tool.waitForFinished(10000);
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
            tool.readAllStandardError()};
}

void TestKvJournal::find()
{
    // The WAN is given in lower case and without colons, unlike the stored form, and still
    // matches.
    const Run run = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("find"), QStringLiteral("a45e600c11f7")});
    QCOMPARE(run.code, 0);
    // trimmed() drops the final newline, so the split yields exactly one entry per record.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QStringList fields = QString::fromUtf8(lines.at(i)).split(u'\t');
        QCOMPARE(fields.size(), 7);
        // Records come back in start order, which is why initTestCase waits 2 ms between records.
        QCOMPARE(fields.at(0), ids.at(i));
        // The printed start time, parsed back, must equal the stored milliseconds, so the output
        // keeps millisecond precision.
        QCOMPARE(QDateTime::fromString(fields.at(1), Qt::ISODateWithMs).toMSecsSinceEpoch(),
                 file.read(ids.at(i))->startedMs);
        QCOMPARE(fields.at(2), QStringLiteral("bench-1"));
        QCOMPARE(fields.at(3), firstWan);
        QCOMPARE(fields.at(4), firstSn);
        QCOMPARE(fields.at(5), i == 0 ? Outcome::fail : Outcome::pass);
        QCOMPARE(fields.at(6), QString::number(firstSlot));
    }
    // A station of one board: the slot field is there, empty.
    const Run bySn = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("find"), secondSn});
    QCOMPARE(bySn.code, 0);
    // The second board's line begins with its id and ends with an empty slot field followed by the
    // newline.
    QVERIFY(bySn.out.startsWith(ids.at(2).toLatin1() + '\t'));
    QVERIFY(bySn.out.endsWith("\tpass\t\n"));
}

void TestKvJournal::show()
{
    const Run run = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("show"), ids.at(0)});
    QCOMPARE(run.code, 0);
    // The header ends at the first blank line; everything after it is the raw transcript.
    const qsizetype end = run.out.indexOf("\n\n");
    QVERIFY(end > 0);
    const QStringList lines = QString::fromUtf8(run.out.left(end)).split(u'\n');
    const JournalRecord record = *file.read(ids.at(0));
    // The header lines must come in this exact order, with times in UTC with milliseconds, size -1
    // shown as "no file" and one line per failure.
    QCOMPARE(lines, (QStringList{
                        QStringLiteral("id: ") + record.id,
                        QStringLiteral("station: bench-1"),
                        QStringLiteral("port: /dev/ttyS0"),
                        QStringLiteral("started: ") + QDateTime::fromMSecsSinceEpoch(record.startedMs, Qt::UTC).toString(Qt::ISODateWithMs),
                        QStringLiteral("ended: ") + QDateTime::fromMSecsSinceEpoch(record.endedMs, Qt::UTC).toString(Qt::ISODateWithMs),
                        QStringLiteral("wan: ") + firstWan,
                        QStringLiteral("sn: ") + firstSn,
                        QStringLiteral("device_code: 00000000"),
                        QStringLiteral("outcome: fail"),
                        QStringLiteral("program_version: test-1.0"),
                        QStringLiteral("slot: 3"),
                        QStringLiteral("failure: 升级uboot失败"),
                        QStringLiteral("failure: said \"no\", twice"),
                        QStringLiteral("transfer: 2026-12-16T10:48:14.123Z uboot.bin, 262144 bytes, 812 ms, "
                                       "retransmits 0"),
                        QStringLiteral("transfer: 2026-12-16T10:48:15.123Z kv-m411 firmware.bin, no file, 3 ms, "
                                       "retransmits 1, not complete: File not found"),
                        QStringLiteral("transcript: %1 bytes").arg(awkwardBytes().size()),
                    }));
    // The transcript is printed unchanged to the end of the output, with nothing appended.
    QCOMPARE(run.out.mid(end + 2), awkwardBytes());
}

void TestKvJournal::exportCsv()
{
    // A date without a time is accepted for --since.
    const Run run = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("export"), QStringLiteral("--since"),
                               QStringLiteral("2000-01-01")});
    QCOMPARE(run.code, 0);
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(run.out));
    // A header row plus the three records, oldest first.
    QCOMPARE(rows.size(), 4);
    // Thirteen columns, with slot last.
    QCOMPARE(rows.at(0), (QStringList{"id", "station", "port", "started", "ended", "wan", "sn", "device_code", "outcome",
                                      "program_version", "failures", "transcript_bytes", "slot"}));
    QCOMPARE(rows.at(1).at(0), ids.at(0));
    QCOMPARE(rows.at(1).at(8), Outcome::fail);
    // Both failures of a record share one cell, joined by a newline inside the quotes.
    QCOMPARE(rows.at(1).at(10), QStringLiteral("升级uboot失败\nsaid \"no\", twice"));
    QCOMPARE(rows.at(1).at(11), QString::number(awkwardBytes().size()));
    QCOMPARE(rows.at(1).at(12), QString::number(firstSlot));
    QCOMPARE(rows.at(3).at(12), QString()); // a station of one board
    QCOMPARE(rows.at(3).at(0), ids.at(2));
    QCOMPARE(rows.at(3).at(5), secondWan);
    QCOMPARE(rows.at(3).at(10), QString());

    const Run later = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("export"),
                                 QStringLiteral("--since"), QStringLiteral("2999-01-01")});
    // No record exists since 2999, so the exit code is 1, yet the header row is still written.
    QCOMPARE(later.code, 1);
    QCOMPARE(parseCsv(QString::fromUtf8(later.out)).size(), 1);
}

void TestKvJournal::exportJson()
{
    // --since also takes a date with a time of day; --format json replaces the CSV.
    const Run run = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("export"), QStringLiteral("--since"),
                               QStringLiteral("2000-01-01T00:00:00"), QStringLiteral("--format"), QStringLiteral("json")});
    QCOMPARE(run.code, 0);
    const QJsonArray records = QJsonDocument::fromJson(run.out).array();
    // The three records come in start order, so index 0 is the first board's failed run.
    QCOMPARE(records.size(), 3);
    const QJsonObject first = records.at(0).toObject();
    QCOMPARE(first.value("id").toString(), ids.at(0));
    QCOMPARE(first.value("sn").toString(), firstSn);
    QCOMPARE(first.value("outcome").toString(), Outcome::fail);
    QCOMPARE(first.value("failures").toArray().at(1).toString(), QStringLiteral("said \"no\", twice"));
    QCOMPARE(first.value("transcript_bytes").toInt(), awkwardBytes().size());
    QCOMPARE(QDateTime::fromString(first.value("started").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
             file.read(ids.at(0))->startedMs);
    QCOMPARE(first.value("slot").toInt(), firstSlot);
    // The second board, opened without a slot, has slot null rather than absent or 0.
    QVERIFY(records.at(2).toObject().value("slot").isNull());

    const QJsonArray transfers = first.value("transfers").toArray();
    QCOMPARE(transfers.size(), firstTransfers.size());
    // A complete transfer has an empty error string. The failed one has size null for the -1 it
    // was recorded with.
    QCOMPARE(transfers.at(0).toObject(),
             (QJsonObject{{"at", "2026-12-16T10:48:14.123Z"}, {"file", "uboot.bin"}, {"size", 262144},
                          {"elapsed_ms", 812}, {"retransmits", 0}, {"complete", true}, {"error", ""}}));
    QCOMPARE(transfers.at(1).toObject(),
             (QJsonObject{{"at", "2026-12-16T10:48:15.123Z"}, {"file", "kv-m411 firmware.bin"}, {"size", QJsonValue()},
                          {"elapsed_ms", 3}, {"retransmits", 1}, {"complete", false}, {"error", "File not found"}}));
    // The second record, the first board's passing run, has an empty transfers array.
    QCOMPARE(records.at(1).toObject().value("transfers").toArray().size(), 0);
}

void TestKvJournal::stats()
{
    const Run run = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("stats"), QStringLiteral("--by"),
                               QStringLiteral("station")});
    QCOMPARE(run.code, 0);
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n');
    QCOMPARE(lines.at(0).split(u'\t').at(0), QStringLiteral("station"));
    // Two boards, both judged; the first failed its first run, then was
    // tested again with the same pair.
    QCOMPARE(lines.at(0).split(u'\t').mid(0, 8),
             (QStringList{"station", "boards", "judged", "first pass", "first-pass yield", "retests", "median run s",
                          "p90 run s"}));
    // Worked through: bench-1 saw 2 distinct boards, both with a judged outcome. Only the second
    // board passed on its first run, so first pass is 1 and the yield is 1/2 = 50.0%. The first
    // board's second run counts as 1 retest.
    QCOMPARE(lines.at(1).split(u'\t').mid(0, 6), (QStringList{"bench-1", "2", "2", "1", "50.0%", "1"}));
    // Failure lines give a count, a tab and the failure text; each failure occurred once.
    QVERIFY(lines.contains(QStringLiteral("1\t升级uboot失败")));
    QVERIFY(lines.contains(QStringLiteral("1\tsaid \"no\", twice")));
}

void TestKvJournal::statsPage()
{
    const QString page = file.folder.filePath(QStringLiteral("figures.html"));
    // Groups by two keys at once and writes the HTML page to a file in the test's folder.
    const Run run = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("stats"), QStringLiteral("--by"),
                               QStringLiteral("station,hour"), QStringLiteral("--html"), page});
    QCOMPARE(run.code, 0);
    QFile html(page);
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QByteArray text = html.readAll();
    QVERIFY(text.startsWith("<!DOCTYPE html>"));
    QVERIFY(text.contains("<svg"));
    QVERIFY(text.contains("<td>bench-1</td>"));
    QVERIFY(text.contains("升级uboot失败"));
    // The quotes in the failure text are escaped as &quot; in the page.
    QVERIFY(text.contains("said &quot;no&quot;, twice"));
    // Self-contained: no script, nothing fetched.
    for (const char *outside : {"<script", "http:", "https:", "src="})
        QVERIFY2(!text.contains(outside), outside);
}

void TestKvJournal::intentsShown()
{
    const Run shown = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("show"), ids.at(1)});
    QCOMPARE(shown.code, 0);
    // Only the header, up to the first blank line, is searched.
    const QString head = QString::fromUtf8(shown.out.left(shown.out.indexOf("\n\n")));
    // The intent line shows the device code passed to recordIntent, 20261216, not the record's
    // 00000000. Its timestamp is matched by pattern because it is taken when the intent is
    // recorded.
    static const QRegularExpression intent(
        QStringLiteral("\nintent: \\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z bench-1 wan A4:5E:60:0C:11:F7 sn KVM411A202612160001 "
                       "device_code 20261216\n"));
    QVERIFY2(intent.match(head).hasMatch(), qPrintable(head));

    const Run exported = kvJournal({QStringLiteral("--file"), file.path, QStringLiteral("export"),
                                    QStringLiteral("--since"), QStringLiteral("2000-01-01"), QStringLiteral("--format"),
                                    QStringLiteral("json")});
    const QJsonArray records = QJsonDocument::fromJson(exported.out).array();
    // The first record, which had no intent, still carries an empty intents array.
    QCOMPARE(records.at(0).toObject().value("intents").toArray().size(), 0);
    const QJsonObject recorded = records.at(1).toObject().value("intents").toArray().at(0).toObject();
    QCOMPARE(recorded.value("sn").toString(), firstSn);
    QCOMPARE(recorded.value("device_code").toString(), QStringLiteral("20261216"));
}

void TestKvJournal::csvCellsSafeToOpen_data()
{
    // sn is written into the station name, the serial number and the failure text; cell is what
    // each of those three CSV cells must read.
    QTest::addColumn<QString>("sn");
    QTest::addColumn<QString>("cell");

    // A cell starting with =, @, +, -, tab or CR gets a leading apostrophe. A formula sign later
    // in the cell, an apostrophe already first, or plain text is left as it is.
    QTest::newRow("=") << "=HYPERLINK(\"http://x\",\"y\")" << "'=HYPERLINK(\"http://x\",\"y\")";
    QTest::newRow("@") << "@SUM(1+1)" << "'@SUM(1+1)";
    QTest::newRow("+") << "+1+1" << "'+1+1";
    QTest::newRow("-") << "-1+1" << "'-1+1";
    QTest::newRow("tab") << "\t=1" << "'\t=1";
    QTest::newRow("carriage return") << "\r=1" << "'\r=1";
    QTest::newRow("formula later in the cell") << "KVM=1" << "KVM=1";
    QTest::newRow("quote first") << "'KVM" << "'KVM";
    QTest::newRow("plain") << "KVM411A202612160001" << "KVM411A202612160001";
}

void TestKvJournal::csvCellsSafeToOpen()
{
    QFETCH(QString, sn);
    QFETCH(QString, cell);
    // Uses a journal of its own, so the shared file keeps exactly its three records for the other
    // slots.
    JournalFile own;
    {
        Journal journal(own.settings(sn)); // the station's name is a cell too
        journal.start();
        const QString id = journal.openRecord(QStringLiteral("/dev/ttyS0"), firstWan, sn, QStringLiteral("0"));
        journal.addFailure(id, sn);
        journal.closeRecord(id, Outcome::fail);
    }
    const Run csv = kvJournal({QStringLiteral("--file"), own.path, QStringLiteral("export"), QStringLiteral("--since"),
                               QStringLiteral("2000-01-01")});
    QCOMPARE(csv.code, 0);
    // Row 0 is the header; row 1 is the one record.
    const QStringList row = parseCsv(QString::fromUtf8(csv.out)).at(1);
    QCOMPARE(row.at(1), cell);  // station
    QCOMPARE(row.at(6), cell);  // sn
    QCOMPARE(row.at(10), cell); // failures

    const Run json = kvJournal({QStringLiteral("--file"), own.path, QStringLiteral("export"), QStringLiteral("--since"),
                                QStringLiteral("2000-01-01"), QStringLiteral("--format"), QStringLiteral("json")});
    // JSON carries the value unchanged, without the apostrophe.
    QCOMPARE(QJsonDocument::fromJson(json.out).array().at(0).toObject().value("sn").toString(), sn);
}

void TestKvJournal::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");

    // Exit codes as checked here: 0 for success, 1 when nothing matches, 2 for bad commands,
    // options, dates or values, and 3 when the journal cannot be reached or a password is given in
    // --database.
    const QString path = file.path;
    QTest::newRow("help") << QStringList{"--help"} << 0;
    QTest::newRow("version") << QStringList{"--version"} << 0;
    QTest::newRow("unknown board") << QStringList{"--file", path, "find", "KVM411A209912310001"} << 1;
    QTest::newRow("unknown id") << QStringList{"--file", path, "show", "no-such-id"} << 1;
    QTest::newRow("no command") << QStringList{"--file", path} << 2;
    QTest::newRow("unknown command") << QStringList{"--file", path, "delete", "x"} << 2;
    QTest::newRow("export without --since") << QStringList{"--file", path, "export"} << 2;
    QTest::newRow("bad date") << QStringList{"--file", path, "export", "--since", "yesterday"} << 2;
    QTest::newRow("date with trailing text") << QStringList{"--file", path, "export", "--since", "2026-12-16garbage"}
                                             << 2;
    QTest::newRow("hour 25") << QStringList{"--file", path, "export", "--since", "2026-12-16T25:00"} << 2;
    QTest::newRow("31 February") << QStringList{"--file", path, "export", "--since", "2026-02-31"} << 2;
    QTest::newRow("date with blank") << QStringList{"--file", path, "export", "--since", "2026-12-16 08:00"} << 2;
    QTest::newRow("bad --until") << QStringList{"--file", path, "export", "--since", "2000-01-01", "--until", "soon"}
                                 << 2;
    QTest::newRow("bad stats --since") << QStringList{"--file", path, "stats", "--since", "2026-13-01"} << 2;
    // Times with Z, fractional seconds or an offset are accepted; records exist after these times,
    // so the code is 0.
    QTest::newRow("time in UTC") << QStringList{"--file", path, "export", "--since", "2000-01-01T08:00:00.5Z"} << 0;
    QTest::newRow("time with offset") << QStringList{"--file", path, "export", "--since", "2000-01-01T08:00+08:00"}
                                      << 0;
    QTest::newRow("until before every record") << QStringList{"--file", path, "export", "--since", "2000-01-01",
                                                              "--until", "2000-01-02"}
                                               << 1;
    QTest::newRow("nothing rejected") << QStringList{"--file", path, "rejected"} << 1;
    QTest::newRow("no conflicts") << QStringList{"--file", path, "conflicts"} << 1;
    QTest::newRow("bad grouping") << QStringList{"--file", path, "stats", "--by", "week"} << 2;
    QTest::newRow("bad format") << QStringList{"--file", path, "export", "--since", "2000-01-01", "--format", "xml"}
                                << 2;
    QTest::newRow("unknown option") << QStringList{"--colour", "stats"} << 2;
    QTest::newRow("missing file") << QStringList{"--file", path + ".missing", "stats"} << 3;
    QTest::newRow("password refused") << QStringList{"--database", "host=127.0.0.1 password=x", "stats"} << 3;
}

void TestKvJournal::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    const Run run = kvJournal(arguments);
    // On a mismatch, the program's standard error is shown as the failure message.
    QVERIFY2(run.code == code, run.err.constData());
    QCOMPARE(run.code, code);
    // Standard error is empty exactly for the cases expected to succeed; runs that exit with 1
    // also write there.
    QCOMPARE(run.err.isEmpty(), code == 0);
}

QTEST_GUILESS_MAIN(TestKvJournal)
#include "tst_kv_journal.moc"

/*
 * Tests for SerialLink, each run against a PseudoTerminal pair: the test plays the board on the
 * master side, while the link opens the slave path. LinkOnPty records every chunkReceived emission
 * so that a test can compare both how the bytes were cut and the whole stream. Timing checks rely
 * on QuietMs, and failed opens are recognised by the exact message text the link returns.
 */
#include "PseudoTerminal.h"
#include "SerialLink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

// The rows in burstIsCutIntoChunksOf2048_data write this size out as literals, so the two must
// change together.
constexpr int ChunkSize = 2048;
// This is how long the line must stay silent before the link delivers what it has gathered; the
// timing checks add 50 to 150 ms of slack on top of it.
constexpr int QuietMs = 100;
constexpr qint32 BaudRate = 115200;

// These are compared with QCOMPARE, so they must match character for character, including the
// trailing space in NotCommHandle.
const QString OpenError = QStringLiteral("Error opening serial port");
const QString NotCommHandle = QStringLiteral("File handle is not a comm handle ");
const QString AlreadyOpen = QStringLiteral("This serial port already opened");

// Every byte value in turn, so control characters a cooked line would act on
// (CR, ^C, ^D, XON/XOFF, DEL) are among them.
QByteArray everyByte(int size)
{
    // The value wraps at 256: size 300 gives 0 to 255 and then 0 to 43.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i % 256);
    return bytes;
}

// Process CPU time, user and system, in milliseconds.
qint64 cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Seconds and microseconds are summed separately, so spare microseconds carry over: a user
    // time of 1 s 600000 us and a system time of 0 s 500000 us give 1000 + 1100 = 2100.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// A link on a fresh pseudo-terminal, with the chunks it delivers recorded.
struct LinkOnPty {
    // The line is Raw by default; tests that pass Cooked check that the link puts the line into
    // transparent mode on its own.
    explicit LinkOnPty(PseudoTerminal::Line line = PseudoTerminal::Line::Raw)
        : pty(line)
    {
    }

    // An empty string means success; otherwise the link's error message comes back.
    QString open() { return link.open(pty.slavePath(), BaudRate); }

    QByteArrayList chunks() const
    {
        QByteArrayList list;
        // Each spy entry is the argument list of one emission, and its first argument is the
        // chunk.
        for (const QList<QVariant> &arguments : spy)
            list.append(arguments.at(0).toByteArray());
        return list;
    }

    // The chunks are joined with no separator, so the result is the whole received stream in
    // order.
    QByteArray received() const { return chunks().join(); }

    // Members are built in declaration order, so the link exists before the spy connects to it.
    // They are destroyed in reverse, so the link closes before the pseudo-terminal goes away.
    PseudoTerminal pty;
    SerialLink link;
    QSignalSpy spy { &link, &SerialLink::chunkReceived };
};

} // namespace

class SerialLinkTest : public QObject {
    Q_OBJECT

private slots:
    void burstIsCutIntoChunksOf2048_data();
    void burstIsCutIntoChunksOf2048();
    void quietGapEndsChunk_data();
    void quietGapEndsChunk();
    void chunkFollowsLastByteAfterQuietTime();
    void writesArriveInOrderByteForByte();
    void writeRefusedWhenClosedOrEmpty();
    void openFailures_data();
    void openFailures();
    void openFailsWhileAnotherLinkHoldsPort();
    void openingTwiceKeepsFirstPort();
    void deviceNamesAndLinksOpen_data();
    void deviceNamesAndLinksOpen();
    void closeThenReopen();
    void closeDropsUnsentAndGatheredBytes();
    void hangUpIsReportedOnce();
    void stalledReaderLosesNothing();

private:
    // This directory holds the regular file used by openFailures_data and the symbolic link used
    // by deviceNamesAndLinksOpen.
    QTemporaryDir m_dir;
};

void SerialLinkTest::burstIsCutIntoChunksOf2048_data()
{
    QTest::addColumn<int>("burst");
    QTest::addColumn<QList<int>>("chunkSizes");

    QTest::newRow("one byte") << 1 << QList<int> { 1 };
    QTest::newRow("one short of a chunk") << 2047 << QList<int> { 2047 };
    QTest::newRow("exactly a chunk") << 2048 << QList<int> { 2048 };
    QTest::newRow("one over") << 2049 << QList<int> { 2048, 1 };
    // Worked example: 5000 = 2048 + 2048 + 904, so only the last chunk falls short.
    QTest::newRow("several") << 5000 << QList<int> { 2048, 2048, 904 };
}

// On a line left cooked, so the link itself must make it transparent.
void SerialLinkTest::burstIsCutIntoChunksOf2048()
{
    QFETCH(int, burst);
    QFETCH(QList<int>, chunkSizes);

    LinkOnPty bench(PseudoTerminal::Line::Cooked);
    QVERIFY(bench.pty.isValid());
    QCOMPARE(bench.open(), QString());

    const QByteArray bytes = everyByte(burst);
    bench.pty.writeToMaster(bytes);
    // Waits until the expected number of chunks has arrived; the wait that follows then proves
    // that no empty or extra chunk comes once the quiet time has passed.
    QTRY_COMPARE(bench.spy.count(), chunkSizes.size());
    QTest::qWait(QuietMs + 50); // no empty or extra chunk follows

    QList<int> sizes;
    for (const QByteArray &chunk : bench.chunks())
        sizes.append(chunk.size());
    QCOMPARE(sizes, chunkSizes);
    QCOMPARE(bench.received(), bytes);
}

void SerialLinkTest::quietGapEndsChunk_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QByteArrayList>("chunks");

    // A 150 ms gap is longer than the 100 ms quiet time, so each burst ends its own chunk.
    QTest::newRow("bursts 150 ms apart")
        << QByteArrayList { "first burst", "second burst" } << 150
        << QByteArrayList { "first burst", "second burst" };
    // Spread over more than the quiet time: the wait restarts with each byte.
    QTest::newRow("bytes 30 ms apart")
        << QByteArrayList { "a", "b", "c", "d", "e" } << 30
        << QByteArrayList { "abcde" };
}

void SerialLinkTest::quietGapEndsChunk()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, gapMs);
    QFETCH(QByteArrayList, chunks);

    LinkOnPty bench;
    QCOMPARE(bench.open(), QString());

    for (const QByteArray &piece : pieces) {
        // Comparing addresses works because the range loop yields references into the list; it
        // skips the wait before the first piece.
        if (&piece != &pieces.first())
            QTest::qWait(gapMs);
        bench.pty.writeToMaster(piece);
    }
    // Waits until every byte has arrived before checking how the bytes were split.
    QTRY_COMPARE(bench.received(), pieces.join());
    QCOMPARE(bench.chunks(), chunks);
}

void SerialLinkTest::chunkFollowsLastByteAfterQuietTime()
{
    LinkOnPty bench;
    QCOMPARE(bench.open(), QString());

    QElapsedTimer sinceWrite;
    sinceWrite.start();
    bench.pty.writeToMaster("MT7628 # ");
    QVERIFY(bench.spy.wait(2000));
    const qint64 latency = sinceWrite.elapsed();

    QCOMPARE(bench.chunks(), QByteArrayList { "MT7628 # " });
    // Delivery must wait at least the quiet time after the last byte, yet stay under 250 ms.
    QVERIFY2(latency >= QuietMs, qPrintable(QString::number(latency)));
    QVERIFY2(latency < QuietMs + 150, qPrintable(QString::number(latency)));
}

// On a line left cooked: no CR translation, echo or control characters.
void SerialLinkTest::writesArriveInOrderByteForByte()
{
    LinkOnPty bench(PseudoTerminal::Line::Cooked);
    QCOMPARE(bench.open(), QString());

    // CR, NUL, 0xFF and all 256 byte values would be changed, echoed or acted on by a cooked line
    // if the link did not set raw mode.
    const QByteArrayList pieces { "9", "y", "\r", "uboot.bin\r", everyByte(256),
                                  QByteArray(3, '\0'), "\r\n\r", "\xff\xff" };
    for (const QByteArray &piece : pieces)
        QVERIFY(bench.link.write(piece));

    const QByteArray expected = pieces.join();
    QCOMPARE(bench.pty.readFromMaster(expected.size()), expected);
    QTest::qWait(50);
    // Nothing beyond the written bytes may reach the board, such as an added LF after a CR.
    QCOMPARE(bench.pty.takeReceived(), QByteArray());
    QCOMPARE(bench.spy.count(), 0); // nothing echoed back to the link
}

void SerialLinkTest::writeRefusedWhenClosedOrEmpty()
{
    LinkOnPty bench;
    QVERIFY(!bench.link.isOpen());
    QVERIFY(!bench.link.write("setmac\r"));

    QCOMPARE(bench.open(), QString());
    QVERIFY(bench.link.isOpen());
    // An empty write is refused even on an open link.
    QVERIFY(!bench.link.write(QByteArray()));
    QVERIFY(bench.link.write("4"));
    QCOMPARE(bench.pty.readFromMaster(1), QByteArray("4"));

    bench.link.close();
    QVERIFY(!bench.link.isOpen());
    QVERIFY(!bench.link.write("reset\r"));
    bench.link.close(); // closing a closed link does nothing
    QVERIFY(!bench.link.isOpen());
}

void SerialLinkTest::openFailures_data()
{
    // The regular file is created here, so it already exists when the rows run.
    QVERIFY(m_dir.isValid());
    const QString regularFile = m_dir.filePath("uboot.bin");
    QFile file(regularFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a serial device");
    file.close();

    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("message");

    // A missing path, a bare name that has no device, an empty name and a directory all fail at
    // open time.
    QTest::newRow("missing device path") << m_dir.filePath("ttyUSB9") << OpenError;
    QTest::newRow("missing device name") << "ttyKV-missing" << OpenError;
    QTest::newRow("no port chosen") << QString() << OpenError;
    QTest::newRow("directory") << m_dir.path() << OpenError;
    // A regular file and /dev/null do open, but they are not terminals, so the link reports
    // NotCommHandle instead.
    QTest::newRow("regular file") << regularFile << NotCommHandle;
    QTest::newRow("/dev/null") << "/dev/null" << NotCommHandle;
}

void SerialLinkTest::openFailures()
{
    QFETCH(QString, portName);
    QFETCH(QString, message);

    SerialLink link;
    QCOMPARE(link.open(portName, BaudRate), message);
    QVERIFY(!link.isOpen());
    QVERIFY(!link.write("9"));
}

void SerialLinkTest::openFailsWhileAnotherLinkHoldsPort()
{
    LinkOnPty bench;
    QCOMPARE(bench.open(), QString());

    SerialLink other;
    // The second link gets the generic open error, and the first link keeps working afterwards.
    QCOMPARE(other.open(bench.pty.slavePath(), BaudRate), OpenError);
    QVERIFY(!other.isOpen());

    QVERIFY(bench.link.write("y"));
    QCOMPARE(bench.pty.readFromMaster(1), QByteArray("y"));
}

void SerialLinkTest::openingTwiceKeepsFirstPort()
{
    LinkOnPty bench;
    PseudoTerminal otherPty;
    QCOMPARE(bench.open(), QString());

    QCOMPARE(bench.open(), AlreadyOpen);
    // A second open with any port or rate is refused, and the first port stays in use: otherPty
    // receives nothing.
    QCOMPARE(bench.link.open(otherPty.slavePath(), 9600), AlreadyOpen);
    QVERIFY(bench.link.isOpen());

    QVERIFY(bench.link.write("2"));
    QCOMPARE(bench.pty.readFromMaster(1), QByteArray("2"));
    bench.pty.writeToMaster("Please choose the operation");
    QTRY_COMPARE(bench.chunks(), QByteArrayList { "Please choose the operation" });
    QCOMPARE(otherPty.takeReceived(), QByteArray());
}

void SerialLinkTest::deviceNamesAndLinksOpen_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("path") << "path";
    QTest::newRow("name under /dev") << "name";
    QTest::newRow("symbolic link") << "link";
}

void SerialLinkTest::deviceNamesAndLinksOpen()
{
    QFETCH(QString, form);

    PseudoTerminal pty;
    QString portName = pty.slavePath();
    if (form == "name") {
        QVERIFY(portName.startsWith("/dev/"));
        // The "/dev/" prefix is stripped, so "/dev/pts/3" becomes "pts/3", and the link must
        // resolve it under /dev again.
        portName = portName.mid(int(strlen("/dev/")));
    } else if (form == "link") {
        portName = m_dir.filePath("kv-board");
        // QFile::link does not overwrite an existing entry, so a link left over from an earlier
        // row is removed first.
        QFile::remove(portName);
        QVERIFY(QFile::link(pty.slavePath(), portName));
    }

    SerialLink link;
    QSignalSpy spy(&link, &SerialLink::chunkReceived);
    QCOMPARE(link.open(portName, BaudRate), QString());
    pty.writeToMaster("MT7628 # ");
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.at(0).at(0).toByteArray(), QByteArray("MT7628 # "));
}

void SerialLinkTest::closeThenReopen()
{
    LinkOnPty bench;
    QCOMPARE(bench.open(), QString());
    bench.link.close();
    QVERIFY(!bench.link.isOpen());
    bench.pty.writeToMaster("sent while closed");
    // These bytes arrive while the link is closed, and they must not show up among the chunks
    // after the reopen.
    QTest::qWait(20);

    QCOMPARE(bench.open(), QString());
    QVERIFY(bench.link.isOpen());
    QVERIFY(bench.link.write("reset\r"));
    QCOMPARE(bench.pty.readFromMaster(6), QByteArray("reset\r"));
    bench.pty.writeToMaster("Booting image at");
    QTRY_COMPARE(bench.chunks(), QByteArrayList { "Booting image at" });
}

void SerialLinkTest::closeDropsUnsentAndGatheredBytes()
{
    LinkOnPty bench;
    QCOMPARE(bench.open(), QString());

    bench.pty.writeToMaster("partly gathered");
    QTest::qWait(QuietMs / 3); // the link reads them but the quiet time has not run out
    // A write goes out at once as far as the line takes it; the rest waits.
    const QByteArray unsent(1 << 20, 'x');
    QVERIFY(bench.link.write(unsent));
    bench.link.close();
    QTest::qWait(QuietMs + 50);
    QCOMPARE(bench.spy.count(), 0);
    // Close throws away both the unsent tail and the partly gathered input: no chunk appears, and
    // less than the whole write reached the board.
    QVERIFY(bench.pty.takeReceived().size() < unsent.size());

    QCOMPARE(bench.open(), QString());
    QVERIFY(bench.link.write("fresh"));
    QCOMPARE(bench.pty.readFromMaster(5), QByteArray("fresh"));
    bench.pty.writeToMaster("new");
    QTRY_COMPARE(bench.chunks(), QByteArrayList { "new" });
    QTest::qWait(50);
    // No leftover of the dropped 1 MiB write is sent after the reopen.
    QCOMPARE(bench.pty.takeReceived(), QByteArray());
}

// The device vanishes under an open link: what was gathered is delivered,
// then the loss is told once, with the port's own message, and the link is
// closed; it opens again on a fresh device.
void SerialLinkTest::hangUpIsReportedOnce()
{
    LinkOnPty bench;
    QSignalSpy lost(&bench.link, &SerialLink::deviceLost);
    QCOMPARE(bench.open(), QString());
    bench.pty.writeToMaster("Input Uboot filename");
    QVERIFY(bench.spy.wait(2000));
    bench.pty.writeToMaster("partly");
    QTest::qWait(QuietMs / 3);

    // Closing the master hangs up the slave; before deviceLost fires, the link must still deliver
    // "partly", even though its quiet time has not run out.
    bench.pty.closeMaster();
    QVERIFY(lost.wait(2000));
    QCOMPARE(bench.chunks(), (QByteArrayList { "Input Uboot filename", "partly" }));
    QVERIFY(!lost.first().at(0).toString().isEmpty());
    QVERIFY(!bench.link.isOpen());
    QVERIFY(!bench.link.write("9"));

    // Nothing spins or repeats once the device is gone.
    const qint64 cpuBefore = cpuMs();
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(300);
    const qint64 cpuSpent = cpuMs() - cpuBefore;
    // CPU use must stay under a fifth of wall time, so about 300 ms of waiting allows under 60 ms
    // of CPU; a link busy-polling the dead descriptor would fail this check.
    QVERIFY2(cpuSpent < wall.elapsed() / 5,
             qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpuSpent).arg(wall.elapsed())));
    QCOMPARE(lost.count(), 1);
    bench.link.close();

    PseudoTerminal freshPty;
    QCOMPARE(bench.link.open(freshPty.slavePath(), BaudRate), QString());
    QVERIFY(bench.link.write("y"));
    QCOMPARE(freshPty.readFromMaster(1), QByteArray("y"));
    freshPty.writeToMaster("Are you sure?");
    QTRY_COMPARE(bench.chunks().last(), QByteArray("Are you sure?"));
}

// A board that stops reading fills the line; the link is not lost for that.
// It keeps what it could not send yet and sends it, in order, once the
// board reads again.
void SerialLinkTest::stalledReaderLosesNothing()
{
    LinkOnPty bench;
    QSignalSpy lost(&bench.link, &SerialLink::deviceLost);
    QCOMPARE(bench.open(), QString());
    // The board stops reading, so the pty fills up and further writes cannot go out.
    bench.pty.setReading(false);

    const QByteArray bytes = everyByte(1 << 20);
    // 1 MiB in 4096-byte pieces makes 256 writes, and qWait(0) lets the event loop run between
    // them, as it would in use.
    for (int at = 0; at < bytes.size(); at += 4096) {
        QVERIFY(bench.link.write(bytes.mid(at, 4096)));
        QTest::qWait(0);
    }
    QTest::qWait(300);
    QCOMPARE(lost.count(), 0);
    QVERIFY(bench.link.isOpen());

    bench.pty.setReading(true);
    // Once reading resumes, all queued bytes must arrive in order within 10 s.
    QCOMPARE(bench.pty.readFromMaster(bytes.size(), 10000), bytes);
    QCOMPARE(lost.count(), 0);
}

QTEST_GUILESS_MAIN(SerialLinkTest)
#include "tst_seriallink.moc"

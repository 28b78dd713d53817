// atftpd's log lines into transfer reports, as a slot's board record takes
// them; the lines are atftpd 0.8.0's own at --verbose=7.

#include "AtftpdTransferLog.h"

#include <QtTest>

namespace {
// One log line to feed: the time it is fed at in ms, atftpd's thread id, and the message after the
// prefix.
struct Line {
    qint64 atMs;
    const char *thread;
    const char *message;
};
using Lines = QList<Line>;
} // namespace

// Registered so that the list can serve as a test data column.
Q_DECLARE_METATYPE(Lines)

class AtftpdTransferLogTest : public QObject {
    Q_OBJECT
private slots:
    void reportsEachTransfer_data();
    void reportsEachTransfer();
};

void AtftpdTransferLogTest::reportsEachTransfer_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<qint64>>("sizes");
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<int>>("retransmits");
    QTest::addColumn<QStringList>("errors"); // empty: complete

    // Sizes come from the lookup, not the log, and the time runs from Serving to Server thread
    // exiting: 251 - 7 = 244.
    QTest::newRow("whole transfer")
        << Lines{{0, "11", "socket may listen on any address, including broadcast"},
                 {5, "11", "Creating new socket: 10.10.10.3:48649"},
                 {7, "11", "Serving uboot.bin to 10.10.10.123:50979"},
                 {250, "11", "End of transfer"},
                 {251, "11", "Server thread exiting"}}
        << QStringList{"uboot.bin"} << QList<qint64>{196609} << QList<qint64>{244} << QList<int>{0}
        << QStringList{""};
    // Lines are paired by thread id, so interleaved transfers keep their own times (91 and 901 - 3
    // = 898) and retry counts; reports come in the order the transfers end.
    QTest::newRow("two at once on their own threads")
        << Lines{{0, "11", "Serving uboot.bin to 10.10.10.123:50979"},
                 {3, "22", "Serving firmware.img to 10.10.10.124:40000"},
                 {40, "22", "timeout: retrying ..."},
                 {90, "11", "End of transfer"},
                 {91, "11", "Server thread exiting"},
                 {900, "22", "End of transfer"},
                 {901, "22", "Server thread exiting"}}
        << QStringList{"uboot.bin", "firmware.img"} << QList<qint64>{196609, 4194305} << QList<qint64>{91, 898}
        << QList<int>{0, 1} << QStringList{"", ""};
    // The folder still names a size: the server's word that it found no file wins.
    QTest::newRow("file missing")
        << Lines{{0, "11", "Serving firmware.img to 10.10.10.123:59710"},
                 {1, "11", "File /srv/slot2/firmware.img not found"},
                 {2, "11", "sent ERROR <code: 1, msg: File not found> to 10.10.10.123:59710"},
                 {3, "11", "Server thread exiting"}}
        << QStringList{"firmware.img"} << QList<qint64>{-1} << QList<qint64>{3} << QList<int>{0}
        << QStringList{"file not found"};
    // Each timeout line counts one retransmit; "not responding" sets the error even though End of
    // transfer follows.
    QTest::newRow("board gone mid-transfer")
        << Lines{{0, "11", "Serving firmware.img to 10.10.10.123:50979"},
                 {1000, "11", "timeout: retrying ..."},
                 {2000, "11", "timeout: retrying ..."},
                 {3000, "11", "timeout: retrying ..."},
                 {4000, "11", "client (10.10.10.123) not responding"},
                 {4001, "11", "End of transfer"},
                 {4002, "11", "Server thread exiting"}}
        << QStringList{"firmware.img"} << QList<qint64>{4194305} << QList<qint64>{4002} << QList<int>{3}
        << QStringList{"board not responding"};
    // A thread that exits without End of transfer gives an incomplete report with its own error.
    QTest::newRow("thread ends without its end")
        << Lines{{0, "11", "Serving uboot.bin to 10.10.10.123:50979"}, {10, "11", "Server thread exiting"}}
        << QStringList{"uboot.bin"} << QList<qint64>{196609} << QList<qint64>{10} << QList<int>{0}
        << QStringList{"transfer ended unfinished"};
}

void AtftpdTransferLogTest::reportsEachTransfer()
{
    QFETCH(Lines, lines);
    QFETCH(QStringList, files);
    QFETCH(QList<qint64>, sizes);
    QFETCH(QList<qint64>, times);
    QFETCH(QList<int>, retransmits);
    QFETCH(QStringList, errors);

    // Size lookup by file name: the two known names get fixed sizes, and any other name gets -1.
    AtftpdTransferLog log([](const QString &file) -> qint64 {
        return file == QLatin1String("uboot.bin") ? 196609 : file == QLatin1String("firmware.img") ? 4194305 : -1;
    });
    QList<SlotTransfer> ended;
    QStringList started;
    for (const Line &line : lines) {
        // Each message gets a syslog-style prefix ending in atftpd[pid.thread]: and a closing
        // newline.
        const QByteArray text = QByteArray("Dec 16 17:09:04 vm atftpd[9466.") + line.thread + "]: " + line.message + "\n";
        // An event comes back only for lines that start or end a transfer; a start is kept by file
        // name, any other event as an ended report.
        const std::optional<AtftpdTransferLog::Event> event = log.feed(text, line.atMs);
        if (event && event->kind == AtftpdTransferLog::Event::Kind::Started)
            started.append(event->transfer.file);
        else if (event)
            ended.append(event->transfer);
    }
    // Every transfer must start once and end once.
    QCOMPARE(started.size(), files.size());
    QCOMPARE(ended.size(), files.size());
    for (qsizetype i = 0; i < ended.size(); ++i) {
        QCOMPARE(ended[i].file, files[i]);
        QCOMPARE(ended[i].size, sizes[i]);
        QCOMPARE(ended[i].elapsedMs, times[i]);
        QCOMPARE(ended[i].retransmits, retransmits[i]);
        QCOMPARE(ended[i].error, errors[i]);
        // complete holds exactly when the error is empty.
        QCOMPARE(ended[i].complete, errors[i].isEmpty());
    }
}

QTEST_APPLESS_MAIN(AtftpdTransferLogTest)
#include "tst_atftpdtransferlog.moc"

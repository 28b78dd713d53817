/*
 * Tests SortPortNames and ListSerialPorts. ListSerialPorts merges the machine's ports with extra
 * paths the caller supplies: paths that do not exist are dropped, and a device reached through
 * several names is listed once. The result is sorted, and each name it offers must open with
 * SerialLink as it stands.
 */
#include "PseudoTerminal.h"
#include "SerialLink.h"
#include "SerialPortList.h"

#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>

class SerialPortListTest : public QObject {
    Q_OBJECT

private slots:
    void sortPortNames_data();
    void sortPortNames();
    void listHoldsMachinePortsAndExistingExtraPaths();
    void oneDeviceListedOnce();
};

void SerialPortListTest::sortPortNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("sorted");

    // The order is case-insensitive text order, not numeric: COM10 sorts before COM2.
    QTest::newRow("COM1 to COM12")
        << QStringList { "COM7", "COM12", "COM1", "COM10", "COM3", "COM2",
                         "COM11", "COM5", "COM9", "COM4", "COM8", "COM6" }
        << QStringList { "COM1", "COM10", "COM11", "COM12", "COM2", "COM3",
                         "COM4", "COM5", "COM6", "COM7", "COM8", "COM9" };
    QTest::newRow("case ignored")
        << QStringList { "com3", "COM2", "Com1" }
        << QStringList { "Com1", "COM2", "com3" };
    // Paths starting with '/' sort before device names.
    QTest::newRow("device names and paths")
        << QStringList { "ttyUSB0", "ttyS10", "/tmp/kv-board", "ttyS2", "ttyACM0" }
        << QStringList { "/tmp/kv-board", "ttyACM0", "ttyS10", "ttyS2", "ttyUSB0" };
    QTest::newRow("duplicates removed")
        << QStringList { "COM2", "COM1", "COM2", "COM1" }
        << QStringList { "COM1", "COM2" };
    QTest::newRow("none") << QStringList() << QStringList();
}

void SerialPortListTest::sortPortNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, sorted);
    QCOMPARE(SortPortNames(names), sorted);
}

void SerialPortListTest::listHoldsMachinePortsAndExistingExtraPaths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    const QString missing = dir.filePath("ttyUSB7");

    // The pty path is given twice and the missing path once; the pty must appear exactly once and
    // the missing path not at all.
    const QStringList ports = ListSerialPorts({ pty.slavePath(), missing, pty.slavePath() });

    QCOMPARE(ports.count(pty.slavePath()), 1);
    QVERIFY(!ports.contains(missing));
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        QVERIFY2(ports.contains(info.portName()), qPrintable(info.portName()));
    // Sorting the list again must leave it unchanged, which proves it is already sorted.
    QCOMPARE(ports, SortPortNames(ports));

    // The offered name opens as it stands.
    SerialLink link;
    QCOMPARE(link.open(ports.at(ports.indexOf(pty.slavePath())), 115200), QString());
}

// A link to a device that is listed already, under its own name or another
// link, adds nothing: the operator would otherwise see one board twice.
void SerialPortListTest::oneDeviceListedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    const QString byId = dir.filePath("usb-KV_console-if00-port0");
    const QString other = dir.filePath("board");
    QVERIFY(QFile::link(pty.slavePath(), byId));
    // A chain of links: other points to byId, which points to the pty, so all three names reach
    // one device.
    QVERIFY(QFile::link(byId, other));

    const QStringList ports = ListSerialPorts({ pty.slavePath(), byId, other });
    QCOMPARE(ports.count(pty.slavePath()), 1);
    QVERIFY(!ports.contains(byId));
    QVERIFY(!ports.contains(other));

    // Named only by its links, the device is offered under the first one.
    const QStringList linked = ListSerialPorts({ other, byId });
    QVERIFY(linked.contains(other));
    QVERIFY(!linked.contains(byId));
}

QTEST_GUILESS_MAIN(SerialPortListTest)
#include "tst_serialportlist.moc"

// The Debian package as a station PC gets it. cpack packs the programs the
// build made into a scratch folder; the package is unpacked there with dpkg -x
// and checked as Debian checks a package. Then its own kv-station runs on a
// display of its own against its own kv-board-sim, and an operator's clicks
// and keystrokes take one board to PASS.

#include "BoardDialogue.h"
#include "EndProcess.h"
#include "LoopbackTftp.h"
#include "SimProcess.h"
#include "StationProcess.h"
#include "StationScreen.h"

#include <QtTest>

namespace {

const QString kTftpProgram = QStringLiteral("/usr/sbin/atftpd");

struct Outcome {
    int exitCode = -1;
    QByteArray output; // standard output and error together
};

Outcome run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForFinished(timeoutMs)) {
        endProcess(process);
        outcome.output = "did not finish in time";
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = process.readAll();
    return outcome;
}

} // namespace

using namespace StationScreen;

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void metadata();
    void desktopEntry();
    void lintian();
    void onePassingBoard();

private:
    QString unpacked(const QString &path) const { return scratch.filePath(QStringLiteral("root") + path); }

    QTemporaryDir scratch;
    QString package;
};

void TestPackage::initTestCase()
{
    QVERIFY(scratch.isValid());
    // Packs what the build made: installing builds nothing (see the top
    // CMakeLists.txt), so this never rebuilds under the other tests.
    const Outcome packed = run(QStringLiteral(KV_CPACK),
                               {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                QStringLiteral(KV_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                                scratch.path()});
    QVERIFY2(packed.exitCode == 0, packed.output.constData());
    package = scratch.filePath(QStringLiteral("kv-station_" KV_VERSION "_amd64.deb"));
    QVERIFY2(QFile::exists(package), packed.output.constData());

    const Outcome extracted = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), package, scratch.filePath("root")});
    QVERIFY2(extracted.exitCode == 0, extracted.output.constData());
}

void TestPackage::metadata()
{
    const Outcome info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), package});
    QVERIFY2(info.exitCode == 0, info.output.constData());
    QHash<QString, QString> fields;
    static const QRegularExpression field(QStringLiteral("^ ([A-Za-z-]+): (.*)$"),
                                          QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &match : field.globalMatch(QString::fromUtf8(info.output)))
        fields.insert(match.captured(1), match.captured(2));
    QCOMPARE(fields.value("Package"), QStringLiteral("kv-station"));
    QCOMPARE(fields.value("Version"), QStringLiteral(KV_VERSION));
    QCOMPARE(fields.value("Architecture"), QStringLiteral("amd64"));
    const QStringList depends = fields.value("Depends").split(QStringLiteral(", "));
    for (const QString &needed : QStringList{"atftpd", "fonts-wqy-zenhei", "libqt6core6", "libqt6gui6", "libqt6widgets6",
                                  "libqt6network6", "libqt6serialport6", "libqt6sql6", "libqt6sql6-sqlite", "libqt6sql6-psql"}) {
        const bool held = std::any_of(depends.begin(), depends.end(), [&](const QString &depend) {
            return depend == needed || depend.startsWith(needed + QStringLiteral(" ("));
        });
        QVERIFY2(held, qPrintable(QStringLiteral("Depends lacks %1: %2").arg(needed, fields.value("Depends"))));
    }
    QVERIFY2(!info.output.contains("postinst") && !info.output.contains("preinst"),
             "the package must change nothing at install beyond its files");
}

void TestPackage::desktopEntry()
{
    const QString entry = unpacked(QStringLiteral("/usr/share/applications/kv-station.desktop"));
    QVERIFY(QFile::exists(entry));
    const Outcome validated = run(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validated.exitCode == 0 && validated.output.isEmpty(), validated.output.constData());
    for (const char *size : {"16", "32", "48", "64", "128", "256"}) {
        const QImage icon(unpacked(QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/kv-station.png").arg(size)));
        QCOMPARE(icon.size(), QSize(atoi(size), atoi(size)));
    }
}

void TestPackage::lintian()
{
    const Outcome checked = run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"), package});
    qInfo("lintian says:\n%s", checked.output.constData());
    QVERIFY2(checked.exitCode == 0, "lintian reports errors");
    QVERIFY(!checked.output.contains("\nE: ") && !checked.output.startsWith("E: "));
}

void TestPackage::onePassingBoard()
{
    // The files the board fetches, served by atftpd on a free loopback port.
    const QString served = scratch.filePath(QStringLiteral("tftp"));
    QVERIFY(QDir().mkpath(served));
    QVERIFY(!writeServedFile(served + QStringLiteral("/uboot.bin"), 128 * 1024).isEmpty());
    QVERIFY(!writeServedFile(served + QStringLiteral("/firmware.img"), 700 * 1000).isEmpty());
    const quint16 tftpPort = freeUdpPort();
    const QStringList tftpArguments = atftpdArguments(tftpPort, served);

    const QString link = scratch.filePath(QStringLiteral("board"));
    const QString record = scratch.filePath(QStringLiteral("received.bin"));
    SimProcess board;
    QVERIFY(board.start({QStringLiteral("--link"), link, QStringLiteral("--record"), record,
                         QStringLiteral("--tftp-port"), QString::number(tftpPort)},
                        unpacked(QStringLiteral("/usr/bin/kv-board-sim"))));

    StationProcess station(unpacked(QStringLiteral("/usr/bin/kv-station")));
    station.useTftpServer(QStringList(kTftpProgram) + tftpArguments);
    QVERIFY(station.writeSettings(QStringLiteral("DeviceCode=%1\n[SerialPorts]\nExtra=%2\n")
                                      .arg(QString::fromLatin1(kDeviceCode), link)));
    QVERIFY2(station.start(), "the station's window did not appear");
    QVERIFY(tftpServerAnswers(tftpPort)); // started by the station as its window opened

    // The board's port is the first in the list: open it, scan the identity.
    QVERIFY(station.openPort());
    QVERIFY(station.scan(kWanScanned, QString::fromLatin1(kSerial)));
    QCOMPARE(station.identityOutcome(), StationProcess::Identity::Taken);

    QCOMPARE(board.command(QStringLiteral("power on")), QStringLiteral("ok power on"));
    QTRY_VERIFY_WITH_TIMEOUT(pixelsOf(station.screen(), kVerdictLabel, kLime) > 500, 60000);
    QFile received(record);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), passingRun(kWan, kSerial));

    // The board is on record, as the package's own kv-journal reads it.
    const auto journal = [&] {
        return run(unpacked(QStringLiteral("/usr/bin/kv-journal")),
                   {QStringLiteral("--file"), station.journalFile(), QStringLiteral("find"), kWanScanned});
    };
    QTRY_VERIFY_WITH_TIMEOUT(journal().output.trimmed().endsWith(QByteArray("\t") + kSerial + "\tpass"), 5000);
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"

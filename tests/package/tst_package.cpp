// The Debian package as a station PC gets it. cpack packs the programs the
// build made into a scratch folder; the package is unpacked there with dpkg -x
// and checked as Debian checks a package, its root part for several boards at
// once as sudo and udev would take it. Then its own kv-station runs on a
// display of its own against its own kv-board-sim, and an operator's clicks
// and keystrokes take one board to PASS.

#include "BoardDialogue.h"
#include "EndProcess.h"
#include "LoopbackTftp.h"
#include "NetNamespace.h"
#include "SimProcess.h"
#include "StationProcess.h"
#include "SlotTftpServer.h"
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
    void privilegedFiles_data();
    void privilegedFiles();
    void slotRulesRunThePackagedHelper();
    void removalReleasesSlots();
    void lintian();
    void appstream();
    void manPagesNameNoBuildMachine();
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
    const auto holds = [&](const QString &needed) {
        return std::any_of(depends.begin(), depends.end(), [&](const QString &depend) {
            return depend == needed || depend.startsWith(needed + QStringLiteral(" ("));
        });
    };
    // The slots' servers need atftpd, the helper that starts them sudo and ip.
    for (const QString &needed : QStringList{"dnsmasq-base", "libcap2-bin", "fonts-wqy-zenhei", "libqt6core6",
                                             "libqt6gui6", "libqt6widgets6", "libqt6network6", "libqt6serialport6",
                                             "libqt6sql6", "libqt6sql6-sqlite", "qt6-qpa-plugins", "sudo",
                                             "iproute2", "atftpd"})
        QVERIFY2(holds(needed), qPrintable(QStringLiteral("Depends lacks %1: %2").arg(needed, fields.value("Depends"))));
    // Another TFTP server, and the optional line journal's driver, are not required.
    for (const QString &unwanted : QStringList{"tftpd-hpa", "libqt6sql6-psql"})
        QVERIFY2(!holds(unwanted), qPrintable(QStringLiteral("Depends holds %1").arg(unwanted)));
    QCOMPARE(fields.value("Recommends"), QStringLiteral("libqt6sql6-psql"));

    // The PC-wide settings and the sudoers rule are conffiles; the maintainer
    // scripts set and take back the launcher's capability, and start no service.
    const Outcome conffiles = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), package, QStringLiteral("conffiles")});
    QCOMPARE(conffiles.output.trimmed(), QByteArray("/etc/xdg/kv-station/station.ini\n/etc/sudoers.d/kv-station"));
    const Outcome postinst = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-I"), package, QStringLiteral("postinst")});
    QVERIFY(postinst.output.contains("setcap cap_net_bind_service=ep \"$launcher\""));
    QVERIFY2(!postinst.output.contains("systemctl") && !postinst.output.contains("invoke-rc.d"),
             "the package starts and stops no service");
    QVERIFY(QFileInfo(unpacked(QStringLiteral("/usr/libexec/kv-station/kv-tftp-server"))).isExecutable());
    QVERIFY2(!QFile::exists(unpacked(QStringLiteral("/usr/share/doc/kv-station/README.md"))),
             "the developer README is not for a station PC");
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

// What runs as root, and what says who may run it, is root's and no one
// else may change it; sudo ignores a sudoers file of any mode but 0440.
void TestPackage::privilegedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    QTest::newRow("slot helper") << "./usr/libexec/kv-station/kv-slot-tftp" << "-rwxr-xr-x";
    QTest::newRow("sudoers rule") << "./etc/sudoers.d/kv-station" << "-r--r-----";
    QTest::newRow("udev rule") << "./usr/lib/udev/rules.d/90-kv-station-slots.rules" << "-rw-r--r--";
}

void TestPackage::privilegedFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, mode);
    // The listing is what dpkg installs: mode, owner/group, size, date, time, path.
    const Outcome contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), package});
    QCOMPARE(contents.exitCode, 0);
    const QStringList lines = QString::fromUtf8(contents.output).split(QLatin1Char('\n'));
    const auto entry = std::find_if(lines.begin(), lines.end(), [&](const QString &line) {
        return line.section(QLatin1Char(' '), -1) == path;
    });
    QVERIFY2(entry != lines.end(), qPrintable(path + QStringLiteral(" is not in the package")));
    const QStringList fields = entry->simplified().split(QLatin1Char(' '));
    QCOMPARE(fields.value(0), mode);
    QCOMPARE(fields.value(1), QStringLiteral("root/root"));
}

// sudo takes the rule (an invalid file in sudoers.d breaks every sudo on the
// PC), and both rules name the helper the package installs, by the path the
// station runs it by.
void TestPackage::slotRulesRunThePackagedHelper()
{
    const QString sudoers = unpacked(QStringLiteral("/etc/sudoers.d/kv-station"));
    const Outcome checked = run(QStringLiteral("visudo"), {QStringLiteral("-cf"), sudoers});
    QVERIFY2(checked.exitCode == 0, checked.output.constData());

    const QString helper = SlotTftpConfig().helper;
    QVERIFY(QFileInfo(unpacked(helper)).isExecutable());
    const auto linesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')) : QStringList();
    };
    QStringList grants;
    for (const QString &line : linesOf(sudoers)) {
        if (!line.startsWith(QLatin1Char('#')) && !line.trimmed().isEmpty())
            grants << line;
    }
    // Operators serve a slot, no more: not adopt or release, nor another program.
    QCOMPARE(grants, QStringList(QStringLiteral("%dialout ALL = (root) NOPASSWD: %1 serve *").arg(helper)));

    const QStringList udevLines = linesOf(unpacked(QStringLiteral("/usr/lib/udev/rules.d/90-kv-station-slots.rules")));
    const auto runLine = std::find_if(udevLines.begin(), udevLines.end(),
                                      [](const QString &line) { return line.contains(QLatin1String("RUN+=")); });
    QVERIFY(runLine != udevLines.end());
    QVERIFY2(runLine->contains(helper + QStringLiteral(" adopt $name\"")), qPrintable(*runLine));
}

// A slot served through the packaged helper, as a station serves it, and a
// kv-* namespace that is no slot's. Removing the package (prerm remove) ends
// the slot's server, brings its interface back and removes its namespace,
// and leaves the other. All of it in network, mount and process namespaces
// of its own: the helper gives interfaces back to the namespace of pid 1.
void TestPackage::removalReleasesSlots()
{
    SKIP_UNLESS_ROOT();
    const QString control = scratch.filePath(QStringLiteral("control"));
    QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), package, control}).exitCode, 0);
    // The packaged prerm and helper, with the system's settings and the
    // helper's place replaced by the test's.
    const QString settings = scratch.filePath(QStringLiteral("station.ini"));
    const QString helper = scratch.filePath(QStringLiteral("kv-slot-tftp"));
    const auto copyReplacing = [](const QString &from, const QString &to, const QString &line,
                                  const QString &replacement) {
        QFile source(from);
        QString text = source.open(QIODevice::ReadOnly) ? QString::fromUtf8(source.readAll()) : QString();
        if (!text.contains(line))
            return false;
        text.replace(line, line.section(QLatin1Char('='), 0, 0) + QLatin1Char('=') + replacement + QLatin1Char('\n'));
        QFile copy(to);
        return copy.open(QIODevice::WriteOnly) && copy.write(text.toUtf8()) > 0
               && copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    QVERIFY(copyReplacing(unpacked(QStringLiteral("/usr/libexec/kv-station/kv-slot-tftp")), helper,
                          QStringLiteral("\nSYSTEM_SETTINGS=/etc/xdg/kv-station/station.ini\n"), settings));
    const QString testPrerm = scratch.filePath(QStringLiteral("prerm"));
    QVERIFY(copyReplacing(control + QStringLiteral("/prerm"), testPrerm,
                          QStringLiteral("\nslot_helper=/usr/libexec/kv-station/kv-slot-tftp\n"), helper));
    QFile settingsFile(settings);
    QVERIFY(settingsFile.open(QIODevice::WriteOnly));
    settingsFile.write("[TftpServer]\nInterface=kvother\n[Slot1]\nPort=/dev/null\nInterface = kvslot1\n");
    settingsFile.close();
    const QString folder = scratch.filePath(QStringLiteral("slot1"));
    QVERIFY(QDir().mkpath(folder));

    const Outcome removed = run(QStringLiteral("unshare"),
                                {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--pid"),
                                 QStringLiteral("--fork"), QStringLiteral("--mount-proc"), QStringLiteral("sh"),
                                 QStringLiteral(KV_REMOVAL_SCRIPT), helper, testPrerm, folder});
    QVERIFY2(removed.exitCode == 0 && removed.output.isEmpty(), removed.output.constData());
}

void TestPackage::lintian()
{
    if (!KV_HARDENED)
        QSKIP("this build leaves out Debian's build flags (a sanitizer build): lintian's hardening tags would be "
              "about the build, not the package");
    // Every tag, down to the informational and pedantic ones, is a fault.
    const Outcome checked = run(QStringLiteral("lintian"), {QStringLiteral("-I"), QStringLiteral("--pedantic"), package});
    // Its one remark about the account it runs as (root in CI) is no tag.
    const QByteArray tags = QByteArray(checked.output).replace("running with root privileges is not recommended!\n", "");
    QVERIFY2(checked.exitCode == 0 && tags.trimmed().isEmpty(), checked.output.constData());
}

void TestPackage::appstream()
{
    const QString metainfo = unpacked(QStringLiteral("/usr/share/metainfo/kv-station.metainfo.xml"));
    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
        QSKIP("appstreamcli is not installed (scripts/setup.sh installs appstream)");
    const Outcome validated = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"),
                                                                   QStringLiteral("--no-net"), metainfo});
    QVERIFY2(validated.exitCode == 0, validated.output.constData());
}

// The pages are made on the build machine from the programs' own help: none
// may name the builder's home or build folder.
void TestPackage::manPagesNameNoBuildMachine()
{
    for (const char *program : {"kv-station", "kv-journal", "kv-board-sim"}) {
        const Outcome page = run(QStringLiteral("zcat"), {unpacked(QStringLiteral("/usr/share/man/man1/%1.1.gz").arg(program))});
        QCOMPARE(page.exitCode, 0);
        for (const QString &machinePath : {QDir::homePath(), QStringLiteral(KV_BUILD_DIR), QStringLiteral("/root")})
            QVERIFY2(!page.output.contains(machinePath.toUtf8()), qPrintable(QStringLiteral("%1(1) names %2").arg(program, machinePath)));
        QVERIFY2(page.output.contains(".SH \"SEE ALSO\""), program);
    }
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

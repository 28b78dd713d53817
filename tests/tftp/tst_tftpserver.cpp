// The packaged TFTP server, kv-tftp-server, for real: it binds UDP port 69
// and has dnsmasq serve. The test runs in a network namespace of its own, so
// port 69 and the interfaces it makes are its alone; that needs root.

#include "LoopbackTftp.h"
#include "ProcessTable.h"
#include "TftpServerExit.h"
#include "TftpServerLauncher.h"
#include "TftpServerProblems.h"

#include <QtTest>
#include <QUdpSocket>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace {

// The launcher under test; its path comes from the KV_TFTP_SERVER build definition.
const QString kLauncher = QStringLiteral(KV_TFTP_SERVER);

struct Outcome {
    int exitCode = -1;
    QString output;
};

Outcome run(const QString &program, const QStringList &arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        // On timeout the process is killed and the default Outcome goes back, with exit code -1
        // and no output, so any comparison with a real code fails.
        return {};
    }
    // A crash or signal also gives -1, since exitCode() only means something after a normal exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

// The local addresses that UDP port 69 is bound to, as /proc/net/udp writes
// them (0100007F is 127.0.0.1, 00000000 every address).
QStringList port69Addresses()
{
    QFile table(QStringLiteral("/proc/net/udp"));
    QStringList addresses;
    if (!table.open(QIODevice::ReadOnly))
        return addresses;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is local_address, a hex address and a hex port, and port 69 is 0045. The header
        // line's field reads "local_address" and never matches, and chopped(5) drops ":0045",
        // leaving the address alone.
        if (fields.size() > 1 && fields.at(1).endsWith(":0045"))
            addresses.append(QString::fromLatin1(fields.at(1).chopped(5)));
    }
    return addresses;
}

} // namespace

class TestTftpServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void servesTheFolderOnItsInterfaceOnly_data();
    void servesTheFolderOnItsInterfaceOnly();
    void endsWithTheCauseOfAFailure_data();
    void endsWithTheCauseOfAFailure();
    void operatorsBindPort69ThroughItsCapability_data();
    void operatorsBindPort69ThroughItsCapability();
    void stationReplacesItsRunningServer();
    void namesTheProgramHoldingThePort();
    void folderProblems_data();
    void folderProblems();

private:
    QByteArray fetch(const QString &file) const;
    QList<qint64> launchers() const;

    std::unique_ptr<QTemporaryDir> scratch;
    QString served;
    QByteArray uboot;
};

void TestTftpServer::initTestCase()
{
    // Skipping here skips every case, since all of them need the namespace and port 69.
    if (::geteuid() != 0)
        QSKIP("needs root, to make a network namespace of its own and bind port 69 in it (CI runs as root)");
    if (!QFileInfo(QStringLiteral("/usr/sbin/dnsmasq")).isExecutable())
        QSKIP("dnsmasq is not installed (scripts/setup.sh installs dnsmasq-base)");
    // unshare moves this whole process, and every child it later starts, into a fresh network
    // namespace whose only interface, lo, starts down and is brought up next.
    QVERIFY2(::unshare(CLONE_NEWNET) == 0, "cannot make a network namespace");
    QCOMPARE(run(QStringLiteral("ip"), {"link", "set", "lo", "up"}).exitCode, 0);
    // A second interface, to show the server stays off it.
    QCOMPARE(run(QStringLiteral("ip"), {"link", "add", "kvboards0", "type", "veth", "peer", "name", "kvboards1"}).exitCode, 0);
    QCOMPARE(run(QStringLiteral("ip"), {"addr", "add", "10.10.10.3/24", "dev", "kvboards0"}).exitCode, 0);
    QCOMPARE(run(QStringLiteral("ip"), {"link", "set", "kvboards0", "up"}).exitCode, 0);
}

void TestTftpServer::init()
{
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    // Readable by the user nobody, whom some cases run as.
    QVERIFY(QFile::setPermissions(scratch->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther));
    served = scratch->filePath(QStringLiteral("tftp"));
    QVERIFY(QDir().mkpath(served));
    QVERIFY(QFile::setPermissions(served, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                              | QFile::ExeOther));
    // 3000 bytes span several TFTP blocks; the returned bytes are what every fetch is compared
    // against, and an empty result counts as a failed write.
    uboot = writeServedFile(served + QStringLiteral("/uboot.bin"), 3000);
    QVERIFY(!uboot.isEmpty());
    QVERIFY(QFile::setPermissions(served + QStringLiteral("/uboot.bin"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
}

void TestTftpServer::cleanup()
{
    // SIGTERM lets each launcher end along with its dnsmasq; waiting until the port is unbound as
    // well keeps a lingering server from making the next case's bind fail.
    for (qint64 pid : launchers())
        ::kill(pid_t(pid), SIGTERM);
    QTRY_VERIFY(launchers().isEmpty());
    QTRY_VERIFY(port69Addresses().isEmpty());
    scratch.reset();
}

// Every launcher serving this test's folder, run directly or through setpriv.
QList<qint64> TestTftpServer::launchers() const
{
    return findProcesses([&](const QStringList &commandLine) {
        // Matching served as a whole argument, and the program name anywhere in the joined line,
        // also catches a setpriv command line and the copy named kv-tftp-server in the scratch
        // folder.
        return commandLine.contains(served) && commandLine.join(u' ').contains(QLatin1String("kv-tftp-server"));
    });
}

QByteArray TestTftpServer::fetch(const QString &file) const
{
    const QString copy = scratch->filePath(QStringLiteral("fetched"));
    // The earlier copy is removed first so a failed transfer reads as empty rather than as the
    // previous file; the client's exit code is not looked at.
    QFile::remove(copy);
    run(QStringLiteral("tftp"), {"127.0.0.1", "69", "-m", "binary", "-c", "get", file, copy});
    QFile fetched(copy);
    return fetched.open(QIODevice::ReadOnly) ? fetched.readAll() : QByteArray();
}

void TestTftpServer::servesTheFolderOnItsInterfaceOnly_data()
{
    QTest::addColumn<QStringList>("interface");
    QTest::addColumn<QStringList>("bound");

    QTest::newRow("one interface") << QStringList{"--interface", "lo"} << QStringList{"0100007F"};
    QTest::newRow("every interface") << QStringList{} << QStringList{"00000000"};
}

void TestTftpServer::servesTheFolderOnItsInterfaceOnly()
{
    QFETCH(QStringList, interface);
    QFETCH(QStringList, bound);
    QProcess server;
    // operator<< appends the folder to the fetched interface list, so the launcher gets the
    // options first and the folder last.
    server.start(kLauncher, interface << served);
    QVERIFY(server.waitForStarted());
    QTRY_COMPARE(port69Addresses(), bound);
    QCOMPARE(fetch(QStringLiteral("uboot.bin")), uboot);
    QCOMPARE(fetch(QStringLiteral("../tst_tftpserver")), QByteArray()); // nothing outside the folder

    // Ended, it takes dnsmasq with it and frees the port.
    server.terminate();
    QVERIFY(server.waitForFinished());
    QTRY_VERIFY(port69Addresses().isEmpty());
}

void TestTftpServer::endsWithTheCauseOfAFailure_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("holdPort");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("fix");

    // The holding socket belongs to this test process, so the message is expected to name
    // tst_tftpserver and its pid.
    QTest::newRow("port taken") << QStringList{"--interface", "lo", "FOLDER"} << true
                                << int(TftpServerExit::PortTaken) << "tst_tftpserver (pid";
    QTest::newRow("no such interface") << QStringList{"--interface", "kvnone9", "FOLDER"} << false
                                       << int(TftpServerExit::NoInterface) << "ip link";
    QTest::newRow("missing folder") << QStringList{"FOLDER/none"} << false << int(TftpServerExit::FolderUnreadable)
                                    << "install -d";
    // A relative folder and a folder whose path holds a comma are both refused as usage errors.
    QTest::newRow("relative folder") << QStringList{"tftp"} << false << int(TftpServerExit::Usage) << "";
    QTest::newRow("comma in the folder") << QStringList{"FOLDER,lo"} << false << int(TftpServerExit::Usage) << "";
}

void TestTftpServer::endsWithTheCauseOfAFailure()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, holdPort);
    QFETCH(int, status);
    QFETCH(QString, fix);
    // FOLDER is a placeholder for this case's served path, so "FOLDER,lo" becomes that path with
    // ",lo" after it.
    arguments.replaceInStrings(QStringLiteral("FOLDER"), served);
    QUdpSocket holder;
    if (holdPort)
        QVERIFY(holder.bind(QHostAddress::Any, kTftpPort));

    const Outcome outcome = run(kLauncher, arguments);
    QCOMPARE(outcome.exitCode, status);
    QVERIFY(!outcome.output.isEmpty()); // its own words, for the system log
    // A failed start leaves no launcher behind for cleanup to find.
    QVERIFY(launchers().isEmpty());
    // The remedy is looked for in the text tftpStartFailure builds from the launcher's trimmed
    // output and exit code.
    const QString text = tftpStartFailure(kLauncher, outcome.output.trimmed(), outcome.exitCode, 0);
    QVERIFY2(text.contains(fix), qPrintable(text));
}

void TestTftpServer::operatorsBindPort69ThroughItsCapability_data()
{
    QTest::addColumn<bool>("capability");
    QTest::addColumn<QString>("groups");
    QTest::addColumn<int>("status");

    QTest::newRow("operator, with the capability") << true << "dialout" << 0;
    QTest::newRow("not an operator") << true << "nogroup" << int(TftpServerExit::NotAllowed);
    QTest::newRow("operator, capability missing") << false << "dialout" << int(TftpServerExit::NotAllowed);
}

// As the package sets it up: a copy of the launcher with the file capability
// postinst gives it, run by the unprivileged user nobody.
void TestTftpServer::operatorsBindPort69ThroughItsCapability()
{
    QFETCH(bool, capability);
    QFETCH(QString, groups);
    QFETCH(int, status);
    const QString copy = scratch->filePath(QStringLiteral("kv-tftp-server"));
    QVERIFY(QFile::copy(kLauncher, copy));
    QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                            | QFile::ExeOther));
    // Without setcap the copy carries no file capability; that row, like the one outside the
    // operator group dialout, expects the launcher to end with NotAllowed.
    if (capability)
        QCOMPARE(run(QStringLiteral("setcap"), {"cap_net_bind_service=ep", copy}).exitCode, 0);
    // setpriv runs the copy as nobody with only the row's supplementary group; the copy, not
    // kLauncher, is run, since the capability was set on it.
    const QStringList asNobody{"--reuid=nobody", "--regid=nogroup", "--groups=" + groups, copy, served};

    QProcess server;
    server.start(QStringLiteral("setpriv"), asNobody);
    // On success the server keeps running until terminated; on refusal the launcher ends by
    // itself, so waitForFinished below covers both.
    if (status == 0) {
        QTRY_COMPARE(port69Addresses(), QStringList{"00000000"});
        QCOMPARE(fetch(QStringLiteral("uboot.bin")), uboot);
        // The launcher keeps no capability; dnsmasq only the one to bind.
        const qint64 launcher = findProcesses([&](const QStringList &line) { return line == QStringList{copy, served}; })
                                    .value(0);
        // This QFile named status lives only in this block; the comparison below uses the fetched
        // int again.
        QFile status(QStringLiteral("/proc/%1/status").arg(launcher));
        QVERIFY(status.open(QIODevice::ReadOnly));
        QVERIFY2(status.readAll().contains("CapEff:\t0000000000000000"), "the launcher kept a capability");
        server.terminate();
    }
    QVERIFY(server.waitForFinished());
    QCOMPARE(server.exitCode(), status);
    QTRY_VERIFY(port69Addresses().isEmpty());
}

// What the station does at every start: its own server from before is asked
// to end, with its dnsmasq, and a fresh one binds the port.
void TestTftpServer::stationReplacesItsRunningServer()
{
    const QStringList arguments{"--interface", "lo", served};
    QStringList failures;
    const auto report = [&](const QString &message) { failures.append(message); };
    replaceTftpServer(kLauncher, arguments, report);
    // The launcher shows up after a moment, so its count is polled.
    QTRY_COMPARE(launchers().size(), 1);
    const qint64 first = launchers().value(0);
    QTRY_COMPARE(fetch(QStringLiteral("uboot.bin")), uboot);
    QTest::qWait(700); // past its start watch, as at a station's next start

    replaceTftpServer(kLauncher, arguments, report);
    QTRY_COMPARE(launchers().size(), 1);
    // A different pid shows the old launcher was ended and a fresh one started, not left running.
    QVERIFY(launchers().value(0) != first);
    QTRY_COMPARE(fetch(QStringLiteral("uboot.bin")), uboot);
    QTest::qWait(700); // past the start watch: a fresh server that failed would have said so
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
}

void TestTftpServer::namesTheProgramHoldingThePort()
{
    QProcess holder;
    holder.start(QStringLiteral("socat"), {"-u", "UDP4-RECV:69,bind=10.10.10.3", "/dev/null"});
    QVERIFY(holder.waitForStarted());
    QTRY_COMPARE(port69Addresses(), QStringList{"030A0A0A"});

    QStringList failures;
    replaceTftpServer(kLauncher, {"--interface", "kvboards0", served},
                      [&](const QString &message) { failures.append(message); });
    // The failure arrives through the report callback, polled until exactly one message has come.
    QTRY_COMPARE(failures.size(), 1);
    // The message is expected to name the holder's program, pid and user, and to suggest systemctl
    // disable --now.
    QVERIFY2(failures.first().contains(QStringLiteral("UDP port 69 is taken by socat (pid %1, user root)")
                                           .arg(holder.processId())),
             qPrintable(failures.first()));
    QVERIFY(failures.first().contains(QLatin1String("systemctl disable --now")));
    holder.kill();
    holder.waitForFinished();
}

void TestTftpServer::folderProblems_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("both files") << "tftp" << QStringList{"uboot.bin", "firmware.img"} << QStringList{};
    QTest::newRow("firmware missing") << "tftp" << QStringList{"uboot.bin"}
                                      << QStringList{"firmware.img is not in the TFTP folder"};
    QTest::newRow("both missing") << "tftp" << QStringList{}
                                  << QStringList{"uboot.bin is not in", "firmware.img is not in"};
    QTest::newRow("no folder") << "none" << QStringList{} << QStringList{"does not exist"};
    QTest::newRow("a file in the folder's place") << "tftp/uboot.bin" << QStringList{"uboot.bin"}
                                                  << QStringList{"cannot be read"};
}

void TestTftpServer::folderProblems()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    // init wrote uboot.bin; it goes first so each row starts from just its own files list.
    QFile::remove(served + QStringLiteral("/uboot.bin"));
    for (const QString &file : files)
        QVERIFY(!writeServedFile(served + u'/' + file, 10).isEmpty());

    // The folder is relative to the scratch directory: "tftp" is the served folder, "none" is
    // absent, and "tftp/uboot.bin" is the file the row just wrote.
    const QStringList problems = tftpFolderProblems(scratch->filePath(folder));
    QCOMPARE(problems.size(), expected.size());
    // Problems are compared in order, each holding its expected phrase, so uboot.bin's problem is
    // expected before firmware.img's.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(problems.at(i).contains(expected.at(i)), qPrintable(problems.at(i)));
}

QTEST_GUILESS_MAIN(TestTftpServer)
#include "tst_tftpserver.moc"

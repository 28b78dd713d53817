// The station program itself, started twice in one user session: the second
// start must end at once without starting another TFTP server. Asked for its
// help or version, a program prints and ends without a display.

#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {
// A stand-in TFTP server that notes each start and then idles.
const char kServerScript[] = "#!/bin/sh\necho $$ >> \"$1\"\nexec sleep 300\n";
} // namespace

// Each test gets a fresh temporary home from init. startStation records every process it starts so
// that cleanup can kill them all. The fake server writes its pid to the "starts" file, which
// serverStarts reads back.
class TestProgramStart : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondStartLeavesTheFirstAlone();
    void printsWithoutADisplay_data();
    void printsWithoutADisplay();

private:
    QStringList serverStarts() const;
    QProcess *startStation();

    std::unique_ptr<QTemporaryDir> home;
    // These QProcess objects are owned here and deleted in cleanup.
    QList<QProcess *> stations;
};

void TestProgramStart::init()
{
    // A new directory for each test keeps an earlier test's "starts" lines from being counted.
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    const QString server = home->filePath("fake-tftpd");
    QFile script(server);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script appends its pid ($$) to the file named by its first argument, then execs sleep,
    // which keeps the same pid, so the recorded pid is the idling process that cleanup kills.
    script.write(kServerScript);
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QDir(home->path()).mkpath("config/kv-station");
    QDir(home->path()).mkpath("runtime");
    // XDG runtime directories are expected to be accessible by their owner only.
    QFile::setPermissions(home->filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Written under the directory that startStation passes as XDG_CONFIG_HOME; QSettings writes
    // the values to disk when it is destroyed at the end of init.
    QSettings settings(home->filePath("config/kv-station/station.ini"), QSettings::IniFormat);
    settings.setValue("DeviceCode", "20261216");
    settings.setValue("TftpServer/Program", server);
    settings.setValue("TftpServer/Arguments", home->filePath("starts"));
}

void TestProgramStart::cleanup()
{
    for (QProcess *station : stations) {
        station->kill();
        station->waitForFinished();
        delete station;
    }
    stations.clear();
    // Killing a station does not end its child processes, so every recorded server is killed by
    // its pid.
    for (const QString &pid : serverStarts())
        ::kill(pid.toInt(), SIGKILL);
}

QStringList TestProgramStart::serverStarts() const
{
    QFile starts(home->filePath("starts"));
    // No file yet means no server has started, so the list is empty.
    if (!starts.open(QIODevice::ReadOnly))
        return {};
    // One pid per line; SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromLatin1(starts.readAll()).split('\n', Qt::SkipEmptyParts);
}

QProcess *TestProgramStart::startStation()
{
    auto *station = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home->filePath("config"));
    env.insert("XDG_CONFIG_DIRS", home->filePath("system")); // none: the machine's /etc/xdg is never read
    env.insert("XDG_RUNTIME_DIR", home->filePath("runtime"));
    // Offscreen lets the station create its window without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    station->setProcessEnvironment(env);
    station->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station->start(KV_STATION_PROGRAM, {});
    stations << station;
    return station;
}

void TestProgramStart::secondStartLeavesTheFirstAlone()
{
    QProcess *first = startStation();
    QVERIFY(first->waitForStarted());
    // The server starting, within 10 s, marks the first station as fully up before the second one
    // starts.
    QTRY_COMPARE_WITH_TIMEOUT(serverStarts().size(), 1, 10000); // the window was shown

    QProcess *second = startStation();
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    // The pause gives a wrongly started second server time to write its pid before the count is
    // checked.
    QTest::qWait(300);
    QCOMPARE(serverStarts().size(), 1);
    QCOMPARE(first->state(), QProcess::Running);
    // Signal 0 only tests that the process exists.
    QVERIFY(::kill(serverStarts().first().toInt(), 0) == 0); // the server still runs
}

void TestProgramStart::printsWithoutADisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("printed"); // how standard output begins

    const QString station = QStringLiteral(KV_STATION_PROGRAM);
    const QString board = QStringLiteral(KV_BOARD_SIM);
    QTest::newRow("kv-station --version") << station << QStringList{"--version"} << "kv-station " KV_VERSION "\n";
    QTest::newRow("kv-station -v") << station << QStringList{"-v"} << "kv-station " KV_VERSION "\n";
    QTest::newRow("kv-station --help") << station << QStringList{"--help"} << "Usage: ";
    QTest::newRow("kv-board-sim --version") << board << QStringList{"--version"} << "kv-board-sim " KV_VERSION "\n";
    QTest::newRow("kv-board-sim --gui --help") << board << QStringList{"--gui", "--help"} << "Usage: ";
}

void TestProgramStart::printsWithoutADisplay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, printed);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With both display variables removed and xcb forced, any attempt to open a window fails, so a
    // clean exit with the expected output shows the program printed without needing a display.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb"); // a window would need an X display and abort
    env.insert("XDG_CONFIG_HOME", home->filePath("config"));
    env.insert("XDG_RUNTIME_DIR", home->filePath("runtime"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(output.startsWith(printed), qPrintable(output));
    QVERIFY2(QDir(home->filePath("runtime")).isEmpty(), "the single-instance lock was taken");
    QVERIFY(serverStarts().isEmpty());
}

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_programstart.moc"

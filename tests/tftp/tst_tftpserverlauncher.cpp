#include "LoopbackTftp.h"
#include "ProcessTable.h"
#include "TftpServerLauncher.h"

#include <QtTest>
#include <QUdpSocket>

#include <signal.h>
#include <unistd.h>

namespace {

const QString atftpd = QStringLiteral("/usr/sbin/atftpd");

// True while something listens on 127.0.0.1:port over UDP.
bool udpPortBound(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QStringLiteral(" 0100007F:%1 ").arg(port, 4, 16, QChar(u'0')).toUpper().toLatin1();
    return table.readAll().contains(local);
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session, tty_nr, ...
QList<QByteArray> statFields(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// An ended process that nobody reaped stays as a zombie: that counts as gone.
bool isRunning(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.first() != "Z";
}

} // namespace

// Each test serves a fresh directory; every process a test starts, directly or
// through the launcher, names that directory in its command line, so cleanup
// finds them all and kills them by pid.
class TestTftpServerLauncher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void replacesTheRunningServer_data();
    void replacesTheRunningServer();
    void endsTheRunningServerFirst_data();
    void endsTheRunningServerFirst();
    void startsNothingForAMissingProgram_data();
    void startsNothingForAMissingProgram();
    void resolvesProgramsWithoutTheCurrentDirectory_data();
    void resolvesProgramsWithoutTheCurrentDirectory();

private:
    QStringList serverArguments(quint16 port) const;
    qint64 startServer(const QString &program, const QStringList &arguments);
    QList<qint64> serversWith(const QString &program, const QStringList &arguments) const;
    QByteArray fetch(quint16 port, const QString &file) const;

    std::unique_ptr<QTemporaryDir> served;
    QByteArray uboot;
};

void TestTftpServerLauncher::initTestCase()
{
    if (!QFileInfo(atftpd).isExecutable())
        QSKIP("atftpd is not installed (scripts/setup.sh installs it)");
    if (QStandardPaths::findExecutable(QStringLiteral("tftp")).isEmpty())
        QSKIP("the tftp client is not installed (scripts/setup.sh installs it)");
    // A known search path, so that bare names resolve the same for every user.
    qputenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
}

void TestTftpServerLauncher::init()
{
    served = std::make_unique<QTemporaryDir>();
    QVERIFY(served->isValid());
    const QString ubootPath = served->filePath(QStringLiteral("uboot.bin"));
    uboot = writeServedFile(ubootPath, 3000); // several TFTP blocks
    QVERIFY(!uboot.isEmpty());
    // Started as root, atftpd serves as the user nobody.
    QVERIFY(QFile::setPermissions(served->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                      | QFile::ReadGroup | QFile::ExeGroup
                                                      | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(ubootPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
}

void TestTftpServerLauncher::cleanup()
{
    const QString mark = served->path();
    const QList<qint64> started = findProcesses([&](const QStringList &commandLine) {
        return commandLine.join(u' ').contains(mark);
    });
    for (qint64 pid : started)
        kill(pid_t(pid), SIGKILL);
    served.reset();
}

QStringList TestTftpServerLauncher::serverArguments(quint16 port) const
{
    return {"--daemon", "--no-fork", "--port", QString::number(port), "--bind-address", "127.0.0.1", served->path()};
}

qint64 TestTftpServerLauncher::startServer(const QString &program, const QStringList &arguments)
{
    QProcess server;
    server.setProgram(program);
    server.setArguments(arguments);
    server.setStandardInputFile(QProcess::nullDevice());
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    return server.startDetached(&pid) ? pid : 0;
}

QList<qint64> TestTftpServerLauncher::serversWith(const QString &program, const QStringList &arguments) const
{
    return findProcesses([&](const QStringList &commandLine) { return commandLine == QStringList(program) + arguments; });
}

QByteArray TestTftpServerLauncher::fetch(quint16 port, const QString &file) const
{
    const QString copy = served->filePath(QStringLiteral("fetched-") + file);
    QFile::remove(copy);
    QProcess client;
    client.start(QStringLiteral("tftp"),
                 {"127.0.0.1", QString::number(port), "-m", "binary", "-c", "get", file, copy});
    if (!client.waitForFinished(10000))
        client.kill();
    QFile fetched(copy);
    return fetched.open(QIODevice::ReadOnly) ? fetched.readAll() : QByteArray();
}

void TestTftpServerLauncher::replacesTheRunningServer_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("runningName");

    QTest::newRow("path, started by path") << atftpd << atftpd;
    QTest::newRow("bare name, started by a station") << "atftpd" << atftpd;
    QTest::newRow("bare name, started from a shell") << "atftpd" << "atftpd";
}

void TestTftpServerLauncher::replacesTheRunningServer()
{
    QFETCH(QString, configured);
    QFETCH(QString, runningName);
    const quint16 port = freeUdpPort();
    const quint16 otherPort = freeUdpPort();
    QVERIFY(port != 0 && otherPort != 0 && port != otherPort);
    const QStringList arguments = serverArguments(port);

    // exec from a shell keeps the name as typed in the process's command line.
    const qint64 running = startServer(QStringLiteral("/bin/sh"),
                                       QStringList{"-c", "exec \"$0\" \"$@\"", runningName} + arguments);
    const qint64 other = startServer(atftpd, serverArguments(otherPort));
    QVERIFY(running != 0 && other != 0);
    QTRY_VERIFY(udpPortBound(port) && udpPortBound(otherPort));
    QCOMPARE(processCommandLine(running), QStringList(runningName) + arguments);

    replaceTftpServer(configured, arguments);

    QVERIFY(!isRunning(running));
    QTRY_VERIFY(udpPortBound(port));
    const QList<qint64> fresh = serversWith(atftpd, arguments);
    QCOMPARE(fresh.size(), 1);
    QVERIFY(fresh.first() != running);
    QCOMPARE(fetch(port, QStringLiteral("uboot.bin")), uboot);

    // A server with other arguments is not the configured one: left alone.
    QVERIFY(isRunning(other));
    QCOMPARE(fetch(otherPort, QStringLiteral("uboot.bin")), uboot);
}

void TestTftpServerLauncher::endsTheRunningServerFirst_data()
{
    QTest::addColumn<QString>("onTerm");
    QTest::addColumn<QString>("log");

    QTest::newRow("ends when asked, taking its time") << "sleep 0.5; echo end >> \"$0\"; exit 0"
                                                     << "start\nend\nstart\n";
    QTest::newRow("ignores the request") << "" << "start\nstart\n";
}

// A shell stands in for a server: it notes in a log when it starts and how it
// ends, so the log shows whether the old copy was let end on its own and
// whether the new one started only after it was gone.
void TestTftpServerLauncher::endsTheRunningServerFirst()
{
    QFETCH(QString, onTerm);
    QFETCH(QString, log);
    const QString logFile = served->filePath(QStringLiteral("server.log"));
    const QString program = QStringLiteral("/bin/sh");
    const QStringList arguments{
        "-c", QStringLiteral("trap '%1' TERM; echo start >> \"$0\"; while :; do sleep 0.1; done").arg(onTerm), logFile};
    const auto logText = [&] {
        QFile file(logFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    };
    const qint64 running = startServer(program, arguments);
    QVERIFY(running != 0);
    QTRY_COMPARE(logText(), QStringLiteral("start\n"));

    replaceTftpServer(program, arguments);

    QVERIFY(!isRunning(running));
    QTRY_COMPARE(logText(), log);
    // The stand-in forks for each sleep, and a child shows the same command
    // line until it has exec'd: count again until no such child is caught.
    QList<qint64> fresh;
    QTRY_COMPARE((fresh = serversWith(program, arguments)).size(), 1);

    // Detached: a session of its own, no terminal, input and output on /dev/null.
    const QList<QByteArray> fields = statFields(fresh.first());
    QVERIFY(fields.size() > 4);
    QVERIFY(fields.at(3).toLongLong() != getsid(0));
    QCOMPARE(fields.at(4), QByteArray("0"));
    for (int fd = 0; fd <= 2; ++fd)
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(fresh.first()).arg(fd)), QStringLiteral("/dev/null"));
}

void TestTftpServerLauncher::startsNothingForAMissingProgram_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("path") << "/nonexistent/atftpd";
    QTest::newRow("bare name") << "kv-no-such-tftp-server";
    QTest::newRow("empty") << "";
}

void TestTftpServerLauncher::startsNothingForAMissingProgram()
{
    QFETCH(QString, program);
    const QStringList arguments = serverArguments(freeUdpPort());

    replaceTftpServer(program, arguments);

    QVERIFY(serversWith(program, arguments).isEmpty());
}

void TestTftpServerLauncher::resolvesProgramsWithoutTheCurrentDirectory_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("resolved");

    QTest::newRow("absolute path as given") << atftpd << atftpd;
    QTest::newRow("bare name on the search path") << "atftpd" << atftpd;
    QTest::newRow("bare name only in the current directory") << "kv-local-server" << "";
    QTest::newRow("path relative to the current directory") << "./kv-local-server" << "";
    QTest::newRow("relative path below it") << "bin/kv-local-server" << "";
    QTest::newRow("nothing") << "" << "";
}

void TestTftpServerLauncher::resolvesProgramsWithoutTheCurrentDirectory()
{
    QFETCH(QString, program);
    QFETCH(QString, resolved);
    // An executable in the current directory and below it, with "." and an
    // empty entry (both the current directory to a shell) on the search path.
    const QByteArray savedPath = qgetenv("PATH");
    const QString savedDirectory = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", savedPath);
        QDir::setCurrent(savedDirectory);
    });
    QVERIFY(QDir(served->path()).mkdir(QStringLiteral("bin")));
    for (const QString &name : {QStringLiteral("kv-local-server"), QStringLiteral("bin/kv-local-server")}) {
        QFile script(served->filePath(name));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner | QFile::ExeOther));
    }
    QVERIFY(QDir::setCurrent(served->path()));
    qputenv("PATH", ".:bin::" + savedPath);

    QCOMPARE(resolveProgram(program), resolved);
}

QTEST_GUILESS_MAIN(TestTftpServerLauncher)
#include "tst_tftpserverlauncher.moc"

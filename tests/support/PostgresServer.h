#pragma once

// A private PostgreSQL server for a test or a benchmark: initdb in a
// temporary folder, then pg_ctl on a free port of 127.0.0.1, its unix socket
// in the same folder, every connection trusted, superuser `journal`. Run as
// root, the server runs as `nobody` (PostgreSQL refuses to run as root) and
// the folder is made theirs. Header-only.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

class PostgresServer {
public:
    PostgresServer() = default;
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    ~PostgresServer()
    {
        if (running)
            runServerTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                                                     QStringLiteral("immediate"), QStringLiteral("-w"),
                                                     QStringLiteral("stop")},
                          nullptr);
    }

    // The folder of initdb and pg_ctl: `pg_config --bindir`, else the newest
    // /usr/lib/postgresql/*/bin; empty when PostgreSQL is not installed.
    static QString binDir()
    {
        QProcess config;
        config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
        if (config.waitForFinished(5000) && config.exitCode() == 0) {
            const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
            if (QFileInfo::exists(dir + QStringLiteral("/initdb")))
                return dir;
        }
        const QStringList versions =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (auto version = versions.crbegin(); version != versions.crend(); ++version) {
            const QString dir = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*version);
            if (QFileInfo::exists(dir + QStringLiteral("/initdb")))
                return dir;
        }
        return {};
    }

    // Creates the cluster on first use, then starts the server and waits
    // until it takes connections.
    bool start(QString *error)
    {
        if (!folder.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        if (serverPort == 0) {
            if (geteuid() == 0) {
                const passwd *nobody = getpwnam("nobody");
                if (!nobody || chown(qPrintable(folder.path()), nobody->pw_uid, nobody->pw_gid) != 0) {
                    *error = QStringLiteral("cannot hand %1 to nobody").arg(folder.path());
                    return false;
                }
            }
            if (!runServerTool(QStringLiteral("initdb"),
                               {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"), QStringLiteral("journal"),
                                QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                QStringLiteral("--no-sync")},
                               error))
                return false;
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            serverPort = probe.serverPort();
        }
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                    .arg(serverPort)
                                    .arg(folder.path());
        running = runServerTool(QStringLiteral("pg_ctl"),
                                {QStringLiteral("-D"), dataDir(), QStringLiteral("-l"), folder.filePath("server.log"),
                                 QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("-t"),
                                 QStringLiteral("30"), QStringLiteral("start")},
                                error);
        return running;
    }

    // Stops the server at once, as a crash or a pulled cable would look to
    // its clients; start() brings it back on the same port.
    bool stop(QString *error)
    {
        running = !runServerTool(QStringLiteral("pg_ctl"),
                                 {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"), QStringLiteral("fast"),
                                  QStringLiteral("-w"), QStringLiteral("stop")},
                                 error);
        return !running;
    }

    // A new empty database on the server.
    bool createDatabase(const QString &name, QString *error)
    {
        return runTool(binDir() + QStringLiteral("/createdb"),
                       {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                        QString::number(serverPort), QStringLiteral("-U"), QStringLiteral("journal"), name},
                       error);
    }

    // A libpq connection string for a database on this server over TCP.
    QString conninfo(const QString &database) const
    {
        return QStringLiteral("host=127.0.0.1 port=%1 user=journal dbname=%2").arg(serverPort).arg(database);
    }

    quint16 port() const { return serverPort; }

    // Stops (SIGSTOP) or resumes (SIGCONT) the server's processes, the
    // postmaster and its children found by parent pid: a server that keeps
    // its connections open but answers nothing, as a hung host looks.
    bool freeze(bool frozen)
    {
        QFile pidFile(QDir(dataDir()).filePath(QStringLiteral("postmaster.pid")));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toLong());
        if (postmaster <= 0)
            return false;
        QList<pid_t> pids{postmaster};
        const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : entries) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toLong() == postmaster)
                pids.append(pid_t(entry.toLong()));
        }
        bool all = true;
        for (const pid_t pid : std::as_const(pids))
            all = ::kill(pid, frozen ? SIGSTOP : SIGCONT) == 0 && all;
        return all;
    }

private:
    QString dataDir() const { return folder.filePath(QStringLiteral("data")); }

    // A server program, as nobody when we are root.
    bool runServerTool(const QString &tool, const QStringList &arguments, QString *error)
    {
        const QString program = binDir() + u'/' + tool;
        if (geteuid() != 0)
            return runTool(program, arguments, error);
        return runTool(QStringLiteral("runuser"),
                       QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), program}
                           + arguments,
                       error);
    }

    static bool runTool(const QString &program, const QStringList &arguments, QString *error)
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.setWorkingDirectory(QDir::tempPath());
        tool.start(program, arguments);
        if (tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            return true;
        if (error)
            *error = QStringLiteral("%1 %2: %3").arg(program, arguments.join(u' '),
                                                     QString::fromLocal8Bit(tool.readAll()));
        return false;
    }

    QTemporaryDir folder;
    quint16 serverPort = 0;
    bool running = false;
};

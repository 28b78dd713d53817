#pragma once

// Network namespaces and veth pairs for tests that need real networking with
// the boards' same addresses on several links. Header-only. Needs root:
// tests call skipUnlessRoot() first, which skips with the reason. Everything
// here is created under names of this process and removed by the object that
// made it; processes started inside are ended by their pid.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <unistd.h>

// Skips the current test, saying why, when the process is not root.
#define SKIP_UNLESS_ROOT()                                                                          \
    do {                                                                                            \
        if (geteuid() != 0)                                                                         \
            QSKIP("needs root to create network namespaces and veth pairs; run it as root (CI is)"); \
    } while (false)

// Runs a command to its end; true when it exits with status 0. Its output,
// merged, goes to `output` when given.
inline bool runCommand(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (output)
        *output = process.readAll();
    return ok;
}

// A network namespace of its own, named after this process and a label; its
// loopback is up. Removed (with every interface in it) on destruction.
class NetNamespace {
public:
    explicit NetNamespace(const QString &label) : NetNamespace(ExactName{QStringLiteral("kvtest%1-%2").arg(getpid()).arg(label)}) {}
    // A namespace under a name the caller chose, as a program under test
    // expects it.
    struct ExactName {
        QString name;
    };
    explicit NetNamespace(const ExactName &exact) : m_name(exact.name)
    {
        m_valid = runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), m_name})
                  && ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    }
    ~NetNamespace()
    {
        if (m_valid)
            runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), m_name});
    }
    NetNamespace(const NetNamespace &) = delete;
    NetNamespace &operator=(const NetNamespace &) = delete;

    bool isValid() const { return m_valid; }
    const QString &name() const { return m_name; }

    // `ip -n <name> <arguments>`.
    bool ip(const QStringList &arguments) const
    {
        return runCommand(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), m_name} + arguments);
    }
    bool setLinkUp(const QString &interface, bool up) const
    {
        return ip({QStringLiteral("link"), QStringLiteral("set"), interface,
                   up ? QStringLiteral("up") : QStringLiteral("down")});
    }
    // Program and arguments that run `command` inside this namespace, for a
    // QProcess the test owns (ip execs the command: the pid is the command's).
    QStringList wrap(const QStringList &command) const
    {
        return QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name} + command;
    }
    void start(QProcess &process, const QStringList &command) const
    {
        process.start(QStringLiteral("ip"), wrap(command));
    }

private:
    QString m_name;
    bool m_valid = false;
};

// Joins two namespaces with a veth pair, each end named, addressed (CIDR) and
// up. The pair goes away with either namespace.
inline bool connectVeth(const NetNamespace &a, const QString &aInterface, const QString &aAddress,
                        const NetNamespace &b, const QString &bInterface, const QString &bAddress)
{
    return runCommand(QStringLiteral("ip"),
                      {QStringLiteral("link"), QStringLiteral("add"), aInterface, QStringLiteral("netns"), a.name(),
                       QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"),
                       bInterface, QStringLiteral("netns"), b.name()})
           && a.ip({QStringLiteral("addr"), QStringLiteral("add"), aAddress, QStringLiteral("dev"), aInterface})
           && b.ip({QStringLiteral("addr"), QStringLiteral("add"), bAddress, QStringLiteral("dev"), bInterface})
           && a.setLinkUp(aInterface, true) && b.setLinkUp(bInterface, true);
}

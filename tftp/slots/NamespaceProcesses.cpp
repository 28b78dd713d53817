/*
 * Finds a program's processes inside a named network namespace: a process belongs to it when its
 * /proc/PID/ns/net and /run/netns/NAME stat to the same device and inode.
 */
#include "NamespaceProcesses.h"

#include "ProcessTable.h"

#include <QFile>

#include <sys/stat.h>

namespace {
bool sameFile(const QString &a, const QString &b)
{
    struct stat first {};
    struct stat second {};
    // A failed stat, as for a process gone meanwhile, counts as not inside.
    return stat(QFile::encodeName(a).constData(), &first) == 0 && stat(QFile::encodeName(b).constData(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
} // namespace

QList<qint64> processesInNamespace(const QString &netns, const QString &program)
{
    const QString namespacePath = QStringLiteral("/run/netns/") + netns;
    const QList<qint64> running = findProcesses([&](const QStringList &commandLine) {
        return commandLine.first() == program;
    });
    QList<qint64> inside;
    for (qint64 pid : running) {
        if (sameFile(QStringLiteral("/proc/%1/ns/net").arg(pid), namespacePath))
            inside.append(pid);
    }
    return inside;
}

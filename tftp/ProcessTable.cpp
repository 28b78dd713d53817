/*
 * Reads a process's argument vector from /proc/<pid>/cmdline and walks /proc to collect the pids
 * whose non-empty argument vector a caller's predicate accepts.
 */
#include "ProcessTable.h"

#include <QDir>
#include <QFile>

QStringList processCommandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return {};
    // Every argument ends with a NUL, so a final NUL closes the last one
    // rather than starting an empty argument.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    // "a\0b\0" is chopped to "a\0b" and gives ["a", "b"]. An inner empty argument survives:
    // "a\0\0b\0" gives ["a", "", "b"].
    QStringList arguments;
    for (const QByteArray &argument : bytes.split('\0'))
        arguments.append(QFile::decodeName(argument));
    return arguments;
}

QList<qint64> findProcesses(const std::function<bool(const QStringList &commandLine)> &matches)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        // Entries whose names are not numbers are skipped.
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QStringList commandLine = processCommandLine(pid);
        // An empty command line is never passed on, so a predicate may call first().
        if (!commandLine.isEmpty() && matches(commandLine))
            found.append(pid);
    }
    return found;
}

#pragma once

#include <QList>
#include <QStringList>

#include <functional>

// The argument vector a running process was started with, read from
// /proc/<pid>/cmdline; empty for a process that has ended (or a kernel thread).
QStringList processCommandLine(qint64 pid);

// The processes of this machine whose argument vector satisfies matches.
QList<qint64> findProcesses(const std::function<bool(const QStringList &commandLine)> &matches);

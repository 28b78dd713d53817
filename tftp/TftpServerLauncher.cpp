/*
 * Resolves the configured program, stops every running process whose command line matches it and
 * the given arguments, and then starts a fresh copy through DetachedStart. Failures are forwarded
 * to the caller's callback as an operator message built by tftpStartFailure.
 */
#include "TftpServerLauncher.h"

#include "DetachedStart.h"
#include "ProcessStopper.h"
#include "ProcessTable.h"
#include "TftpServerProblems.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace {

// How long a running server gets to end on its own before it is killed.
constexpr std::chrono::milliseconds endGrace{3000};
// A fresh server that ends within this time has failed to start.
constexpr std::chrono::milliseconds startWatch{500};

QStringList absoluteSearchPath()
{
    // Empty PATH entries are skipped and relative ones dropped, so the current directory is never
    // searched.
    const QStringList entries = qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    QStringList absolute;
    for (const QString &entry : entries) {
        if (QDir::isAbsolutePath(entry))
            absolute.append(entry);
    }
    return absolute;
}

} // namespace

QString resolveProgram(const QString &program)
{
    if (QDir::isAbsolutePath(program))
        return program;
    if (program.isEmpty() || program.contains(u'/'))
        return {};
    const QStringList searchPath = absoluteSearchPath();
    // An empty list would make findExecutable fall back to the whole PATH, relative entries
    // included.
    return searchPath.isEmpty() ? QString() : QStandardPaths::findExecutable(program, searchPath);
}

void replaceTftpServer(const QString &program, const QStringList &arguments, const TftpFailureReport &reportFailure)
{
    const QString executable = resolveProgram(program);
    // argv[0] may be the configured name or the resolved path, and the arguments must match
    // exactly and in order. first() relies on findProcesses passing only non-empty command lines.
    const auto isRunningCopy = [&](const QStringList &commandLine) {
        const QString &name = commandLine.first();
        return (name == program || (!executable.isEmpty() && name == executable))
            && commandLine.mid(1) == arguments;
    };
    // Old copies are stopped, and block this call, even when the program cannot be resolved, so
    // the port is free before any start.
    stopProcesses(findProcesses(isRunningCopy), endGrace);

    if (executable.isEmpty()) {
        // An unresolved program is reported at once as ENOENT with exit status -1.
        if (reportFailure)
            reportFailure(tftpStartFailure(program, QString::fromLocal8Bit(std::strerror(ENOENT)), -1, ENOENT));
        return;
    }
    // The application object is the parent so the object outlives this call; it deletes itself
    // after reporting. running() is not connected.
    DetachedStart *start = DetachedStart::start(executable, arguments, startWatch, QCoreApplication::instance());
    if (reportFailure) {
        QObject::connect(start, &DetachedStart::failed, start,
                         [reportFailure, executable](const QString &reason, int exitStatus, int execError) {
                             reportFailure(tftpStartFailure(executable, reason, exitStatus, execError));
                         });
    }
}

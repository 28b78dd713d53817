#include "TftpServerLauncher.h"

#include "ProcessStopper.h"
#include "ProcessTable.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {

// How long a running server gets to end on its own before it is killed.
constexpr std::chrono::milliseconds endGrace{3000};

QStringList absoluteSearchPath()
{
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
    return searchPath.isEmpty() ? QString() : QStandardPaths::findExecutable(program, searchPath);
}

void replaceTftpServer(const QString &program, const QStringList &arguments)
{
    const QString executable = resolveProgram(program);
    const auto isRunningCopy = [&](const QStringList &commandLine) {
        const QString &name = commandLine.first();
        return (name == program || (!executable.isEmpty() && name == executable))
            && commandLine.mid(1) == arguments;
    };
    stopProcesses(findProcesses(isRunningCopy), endGrace);

    if (executable.isEmpty())
        return;
    QProcess server;
    server.setProgram(executable);
    server.setArguments(arguments);
    server.setStandardInputFile(QProcess::nullDevice());
    server.setStandardOutputFile(QProcess::nullDevice());
    server.setStandardErrorFile(QProcess::nullDevice());
    server.startDetached();
}

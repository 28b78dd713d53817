#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The executable a configured program name stands for: an absolute path as
// given; a bare name looked up in the absolute directories of PATH. Never the
// current directory, so a relative path or a name found nowhere gives an empty
// string.
QString resolveProgram(const QString &program);

// Replaces a running TFTP server with a fresh one. Every running process
// whose command line is exactly program (as configured or as resolved)
// followed by arguments is asked to end and waited for (killed after a few
// seconds); then program starts detached, in a session of its own with no
// terminal and its input and output on /dev/null, so that it outlives the
// station. A server that cannot start (no such program, not executable, or
// it ends within half a second) is reported to reportFailure, with a message
// for the operator naming the program and the system's reason; the caller
// never waits for that.
using TftpFailureReport = std::function<void(const QString &message)>;
void replaceTftpServer(const QString &program, const QStringList &arguments,
                       const TftpFailureReport &reportFailure = {});

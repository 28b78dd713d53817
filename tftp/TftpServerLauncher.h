#pragma once

#include <QString>
#include <QStringList>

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
// station. Whether it starts is not reported: a server that fails shows up as
// failed transfers.
void replaceTftpServer(const QString &program, const QStringList &arguments);

#pragma once

#include <QString>
#include <QStringList>

// Texts for the operator about the station's TFTP server, each naming the
// cause and the fix.

// Where the packaged launcher is installed; the default TFTP server.
inline const QString kTftpLauncher = QStringLiteral("/usr/libexec/kv-station/kv-tftp-server");

// The files a board fetches.
inline const QStringList kServedFiles{QStringLiteral("uboot.bin"), QStringLiteral("firmware.img")};

// Why a server did not start. reason is the system's or the exit's own words;
// exitStatus the status it ended with at once (-1 when it did not exit), and
// execError the system's error when it could not be run at all (0 when it could).
QString tftpStartFailure(const QString &program, const QString &reason, int exitStatus, int execError);

// What is wrong with the folder the server serves, one text per fault: the
// folder or a board's file missing, or unreadable for this account (which is
// the server's account too). Empty when all is well.
QStringList tftpFolderProblems(const QString &folder);

// Said at start when no interface is set and the server listens on all.
QString tftpAllInterfacesNotice(const QString &settingsFile);

/*
 * Builds the operator's messages. A start failure becomes a headline, a cause and a fixed
 * consequence, where the cause is picked first from the exec error and then from the exit status.
 * Separate functions check the served folder and its files, and give a notice for an unset
 * interface.
 */
#include "TftpServerProblems.h"

#include "TftpServerExit.h"
#include "UdpPortHolders.h"

#include <QFileInfo>

#include <cerrno>

namespace {

QString headline(const QString &program)
{
    return QStringLiteral("The TFTP server %1 could not be started").arg(program);
}

// Appended as the last line of every start-failure message.
const QString consequence =
    QStringLiteral("Boards cannot fetch uboot.bin or firmware.img until a TFTP server runs.");

QString portTaken()
{
    // An empty description falls back to "another program".
    const QString holders = describeUdpPortHolders(kTftpPort);
    return QStringLiteral("UDP port 69 is taken by %1. Only one TFTP server can serve it: stop that one "
                          "(for a system service such as atftpd: sudo systemctl disable --now atftpd.socket "
                          "atftpd.service; \"sudo ss -ulpn sport = :69\" names it), or give the station's "
                          "server an interface of its own with TftpServer/Interface.")
        .arg(holders.isEmpty() ? QStringLiteral("another program") : holders);
}

// The exec error is checked first because a failed exec comes with exit status -1. ENOENT also
// comes from the launcher when the program name resolves to nothing.
QString cause(const QString &program, const QString &reason, int exitStatus, int execError)
{
    if (execError == ENOENT)
        return QStringLiteral("%1 is not installed (%2). Reinstall the station: sudo apt-get install "
                              "--reinstall kv-station.")
            .arg(program, reason);
    if (execError == EACCES || execError == EPERM)
        return QStringLiteral("this account may not run %1 (%2). Its operators belong to the dialout group: "
                              "sudo usermod -aG dialout $USER, then log in again.")
            .arg(program, reason);
    // Statuses named in TftpServerExit get a fix of their own. A server ended by a signal arrives
    // with -1, and any other status is the server's own; both fall to the default.
    switch (exitStatus) {
    case TftpServerExit::PortTaken:
        return portTaken();
    case TftpServerExit::NotAllowed:
        return QStringLiteral("it is not allowed to bind UDP port 69. Its operators must belong to the dialout "
                              "group (sudo usermod -aG dialout $USER, then log in again), and %1 needs the "
                              "capability the package gives it when installed (getcap %1 shows "
                              "cap_net_bind_service=ep; sudo apt-get install --reinstall kv-station sets it "
                              "again).")
            .arg(program);
    case TftpServerExit::FolderUnreadable:
        return QStringLiteral("the folder it serves (TftpServer/Folder) is missing or this account cannot "
                              "read it. Create it readable by everyone: sudo install -d -m 755 /srv/tftp.");
    case TftpServerExit::NoInterface:
        return QStringLiteral("the network interface named in TftpServer/Interface does not exist. \"ip link\" "
                              "lists this PC's interfaces: name the one the boards are cabled to.");
    case TftpServerExit::ServerMissing:
        return QStringLiteral("dnsmasq, which serves the files, is not installed: sudo apt-get install "
                              "dnsmasq-base.");
    default:
        // The system's reason, or DetachedStart's wording, becomes the cause sentence.
        return reason + QLatin1Char('.');
    }
}

} // namespace

// For a program srv that exited with status 1 and the reason "it exited at once with status 1",
// the message is "The TFTP server srv could not be started: it exited at once with status 1."
// followed by a newline and the consequence.
QString tftpStartFailure(const QString &program, const QString &reason, int exitStatus, int execError)
{
    return QStringLiteral("%1: %2\n%3").arg(headline(program), cause(program, reason, exitStatus, execError),
                                            consequence);
}

// A missing folder or an unusable one each returns its single problem at once, so the files are
// checked only in a folder that can be entered. An empty result means no problems were found.
QStringList tftpFolderProblems(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return {QStringLiteral("The TFTP folder %1 does not exist. Create it and put uboot.bin and firmware.img "
                               "in it: sudo install -d -m 755 %1.")
                    .arg(folder)};
    // For a directory, isExecutable means search permission, which is needed to reach the files
    // inside.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return {QStringLiteral("The TFTP folder %1 cannot be read by this account, which the TFTP server runs "
                               "as. Make it readable by everyone: sudo chmod 755 %1.")
                    .arg(folder)};
    QStringList problems;
    // Each served file adds at most one problem. An entry of that name that is not a regular file
    // counts as unreadable.
    for (const QString &name : kServedFiles) {
        const QFileInfo file(info.filePath() + QLatin1Char('/') + name);
        if (!file.exists())
            problems.append(QStringLiteral("%1 is not in the TFTP folder %2: boards cannot fetch it. Copy it "
                                           "there, readable by everyone (sudo install -m 644 %1 %2/).")
                                .arg(name, folder));
        else if (!file.isFile() || !file.isReadable())
            problems.append(QStringLiteral("%1 in the TFTP folder %2 cannot be read by this account: boards "
                                           "cannot fetch it. Make it readable: sudo chmod 644 %2/%1.")
                                .arg(name, folder));
    }
    return problems;
}

// The notice names the settings file so the operator knows where to set the interface.
QString tftpAllInterfacesNotice(const QString &settingsFile)
{
    return QStringLiteral("The TFTP server listens on every network interface of this PC, because "
                          "TftpServer/Interface is not set. Set it in %1 to the interface the boards are "
                          "cabled to (\"ip link\" lists them), so that only the boards are served.")
        .arg(settingsFile);
}

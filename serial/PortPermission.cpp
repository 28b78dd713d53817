/*
 * Builds the error-list hint for a serial port this account may not open. The port name becomes a
 * path, stat gives the device's owning group, and the hint either asks for a new login when the
 * account is already listed in that group or gives the usermod command that adds it. A path that
 * stat cannot reach, or one that access already allows for reading and writing, gets an empty
 * hint.
 */
#include "PortPermission.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString accountName()
{
    // getpwuid returns null when the uid has no passwd entry; the hint then names the numeric uid.
    const passwd *account = ::getpwuid(::getuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::getuid());
}

// Whether the account is listed in the group, though this session, begun
// before, does not have it yet.
bool listedInGroup(const group &deviceGroup, const QString &account)
{
    // gr_mem is a null-terminated array; the null check covers a group entry with no member list.
    for (char **member = deviceGroup.gr_mem; member && *member; ++member) {
        if (QString::fromLocal8Bit(*member) == account)
            return true;
    }
    return false;
}

} // namespace

QString portPermissionHint(const QString &portName)
{
    // "ttyUSB0" becomes "/dev/ttyUSB0"; a name that starts with '/' is kept as it is.
    const QString path = portName.startsWith(u'/') ? portName : QStringLiteral("/dev/") + portName;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat device {};
    // A failed stat means the device is missing, and a successful access means the failure was not
    // about permission, so either way the hint stays empty.
    if (::stat(encoded.constData(), &device) != 0 || ::access(encoded.constData(), R_OK | W_OK) == 0)
        return {};
    const group *deviceGroup = ::getgrgid(device.st_gid);
    // A gid with no group entry is shown as a number and skips the membership test, so such a port
    // always gets the usermod hint.
    const QString groupName =
        deviceGroup ? QString::fromLocal8Bit(deviceGroup->gr_name) : QString::number(device.st_gid);
    const QString account = accountName();
    if (deviceGroup && listedInGroup(*deviceGroup, account))
        return QStringLiteral("The account %1 was added to the group %2 after this session began: log out and "
                              "in again to open %3.")
            .arg(account, groupName, path);
    return QStringLiteral("The account %1 may not open %2, which belongs to the group %3: add the account to "
                          "it (sudo usermod -aG %3 %1), then log out and in again.")
        .arg(account, path, groupName);
}

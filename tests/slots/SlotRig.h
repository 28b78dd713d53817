#pragma once

// Boards behind slots, all with the boot loader's same addresses: per slot a
// station-side namespace named as kv-slot-tftp names it, holding the slot's
// interface (10.10.10.3/24), a board namespace holding the other end of the
// veth pair (eth0, 10.10.10.123/24), and a folder of files of that slot's
// own. Each slot's interface is named after this process and the slot.

#include "LoopbackTftp.h"
#include "NetNamespace.h"
#include "SlotTftpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

struct RiggedSlot {
    RiggedSlot(int number, qsizetype firmwareSize)
        : interface(QStringLiteral("kvs%1-%2").arg(getpid()).arg(number)),
          station(NetNamespace::ExactName{slotNamespace(interface)}), board(QStringLiteral("b%1").arg(number))
    {
        QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) | QFile::ReadOther | QFile::ExeOther);
        // Sizes differ per slot too, so a file from the wrong slot never matches.
        uboot = writeServedFile(folder.filePath(QStringLiteral("uboot.bin")), 192 * 1024 + number);
        firmware = writeServedFile(folder.filePath(QStringLiteral("firmware.img")), firmwareSize + number);
        for (const char *name : {"uboot.bin", "firmware.img"})
            QFile::setPermissions(folder.filePath(QLatin1String(name)), QFile::ReadOwner | QFile::ReadOther);
        linked = station.isValid() && board.isValid()
                 && connectVeth(station, interface, QStringLiteral("10.10.10.3/24"), board,
                                QStringLiteral("eth0"), QStringLiteral("10.10.10.123/24"));
    }

    // The slot's server as the station starts it, run as root.
    SlotTftpConfig serverConfig(int retryTimeoutSeconds = 5) const
    {
        SlotTftpConfig config;
        config.interface = interface;
        config.folder = folder.path();
        config.helper = QStringLiteral(KV_SLOT_TFTP);
        config.throughSudo = false;
        config.retryTimeoutSeconds = retryTimeoutSeconds;
        return config;
    }

    QString interface;
    NetNamespace station;
    NetNamespace board;
    QTemporaryDir folder;
    QByteArray uboot;
    QByteArray firmware;
    bool linked = false;
};

inline QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

inline std::vector<std::unique_ptr<RiggedSlot>> rigSlots(int count, qsizetype firmwareSize)
{
    std::vector<std::unique_ptr<RiggedSlot>> rigged;
    for (int number = 1; number <= count; ++number)
        rigged.push_back(std::make_unique<RiggedSlot>(number, firmwareSize));
    return rigged;
}

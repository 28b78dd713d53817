#pragma once

#include <QString>

// Where one slot's TFTP server runs. kv-slot-tftp puts the slot's
// board-facing interface alone in a network namespace of its own, kv-IF,
// with the server address the boards use, and serves the slot's folder
// there; the other slots carry the same address in namespaces of their own.
struct SlotTftpConfig {
    QString interface; // the slot's board-facing interface
    QString folder;    // the slot's uboot.bin and firmware.img
    QString helper = QStringLiteral("/usr/libexec/kv-station/kv-slot-tftp");
    // Run the helper through `sudo -n`: the station's operator is not root,
    // and the package allows the helper, and it alone, to the station's group.
    bool throughSudo = true;
    int retryTimeoutSeconds = 5; // the server's wait for an acknowledgement
};

// The network namespace kv-slot-tftp puts a slot's interface in.
inline QString slotNamespace(const QString &interface)
{
    return QStringLiteral("kv-") + interface;
}

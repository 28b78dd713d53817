#pragma once

#include "SlotTftpConfig.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class IdentitiesInUse;
class IdentityChecks;
class Journal;

// Lines the console log keeps unless the settings say otherwise: dozens of
// whole runs (a board's run is a few hundred lines), and a bounded amount
// of memory however long a board prints.
inline constexpr int kDefaultLogMaxLines = 10000;

// What the main window needs from the station's settings and companions.
struct StationConfig {
    QString deviceCode = QStringLiteral("00000000");
    // Device paths offered in the port selector besides the machine's own ports.
    QStringList extraPorts;
    // Lines the console log keeps.
    int logMaxLines = kDefaultLogMaxLines;
    // Replaces the TFTP server when the window is shown; none in most tests.
    // A server that cannot start is reported through the callback, at once
    // or a moment later, with a message for the operator.
    std::function<void(std::function<void(const QString &message)> reportFailure)> replaceTftpServer;
    // Pause before naming each file to the boot loader.
    std::chrono::milliseconds pause{5000};
    // The production journal, owned by the caller; none in most tests.
    Journal *journal = nullptr;
    // Refuse an identity the journal has seen pass on another board.
    bool refuseReusedIdentity = true;
    // The identity gate's checks in place of the journal's; for tests.
    IdentityChecks *identityChecks = nullptr;
    // With several slots: this window's slot number (from 1) and the
    // identities all slots hold right now. 0 and none for a lone station.
    int slot = 0;
    IdentitiesInUse *identitiesInUse = nullptr;
    // A slot's own console port: the only one its port list offers.
    QString slotPort;
    // A slot's own TFTP server, serving through the slot's own interface in
    // place of the station's server.
    std::optional<SlotTftpConfig> slotTftp;
};

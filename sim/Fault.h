#pragma once

#include <QString>

#include <array>
#include <optional>

// Faults a bench operator can switch on the simulated board.
enum class Fault {
    TftpTimeout, // the network drops every TFTP packet
    Silent,      // the console transmits nothing
    RebootMid,   // the board resets in the middle of each TFTP transfer
    BadImage,    // the firmware image in flash fails the boot loader's check
};

inline constexpr std::array<Fault, 4> kAllFaults{Fault::TftpTimeout, Fault::Silent,
                                                 Fault::RebootMid, Fault::BadImage};

// Name used by control commands, e.g. "tftp-timeout".
QString faultName(Fault fault);
std::optional<Fault> faultFromName(const QString &name);
// Caption shown in the window.
QString faultLabel(Fault fault);

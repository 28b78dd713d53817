#pragma once

#include <QString>

#include <array>
#include <optional>

// Faults a bench operator can switch on the simulated board.
enum class Fault {
    TftpTimeout, // the network drops every TFTP packet
    Silent,      // the console transmits nothing
    RebootMid,   // the board resets in the middle of each TFTP transfer
};

inline constexpr std::array<Fault, 3> kAllFaults{Fault::TftpTimeout, Fault::Silent,
                                                 Fault::RebootMid};

// Name used by control commands, e.g. "tftp-timeout".
QString faultName(Fault fault);
std::optional<Fault> faultFromName(const QString &name);
// Caption shown in the window.
QString faultLabel(Fault fault);

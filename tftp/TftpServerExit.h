#pragma once

// How kv-tftp-server ends when it cannot serve, so that the station can tell
// the operator the cause and the fix. Any other status is the TFTP server's
// own (dnsmasq: 1 bad option, 2 network, 3 file system, 5 other).
namespace TftpServerExit {
enum : int {
    Usage = 64,           // its command line is wrong
    FolderUnreadable = 65, // the folder to serve is missing or this account cannot read it
    NotAllowed = 66,      // it lacks cap_net_bind_service (or may not use it) for port 69
    PortTaken = 67,       // another program holds UDP port 69
    NoInterface = 68,     // the network interface named does not exist
    ServerMissing = 69,   // dnsmasq is not installed
};
}

// The port the boot loader fetches its files from.
inline constexpr unsigned short kTftpPort = 69;

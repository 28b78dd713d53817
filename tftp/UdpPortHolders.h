#pragma once

#include <QString>

// Who holds a local UDP port on this machine, as the operator should read it:
// "atftpd (pid 812, user nobody)", several joined with "and", or the owning
// user alone when this account may not look into that process (another
// user's, or a service's socket held by the service manager). Read from
// /proc/net/udp and udp6 and the processes' open files in /proc. Empty when
// nothing holds it.
QString describeUdpPortHolders(quint16 port);

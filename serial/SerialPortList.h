#pragma once

#include <QStringList>

// The machine's serial ports (device names such as "ttyS0") plus those of
// extraPaths that exist on disk, sorted by SortPortNames, without duplicates.
// Every name opens with SerialLink::open.
QStringList ListSerialPorts(const QStringList &extraPaths);

// Case-insensitive text order: "COM10" sorts before "COM2".
QStringList SortPortNames(QStringList names);

#pragma once

#include <QString>

// The hint for the error list when this account may not open a serial port
// for lack of permission: which group the device belongs to (dialout for
// the machine's serial ports and USB adapters) and how to join it. Empty when
// the port is missing or may be opened, so the serial component's own
// message stands alone. portName is a device name (ttyUSB0) or a path.
QString portPermissionHint(const QString &portName);

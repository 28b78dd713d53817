#pragma once

// What a board receives from the station, byte for byte, on its way to PASS
// with the device code 20261216 (as the end-to-end settings have it).

#include <QByteArray>
#include <QString>

// The first board as the scanner types it, and as the station formats it.
const QString kWanScanned = QStringLiteral("a45e600c11f7");
const QByteArray kWan = "A4:5E:60:0C:11:F7";
const QByteArray kSerial = "KV411A2311070000123";

const QByteArray kDeviceCode = "20261216";

// What the station types at each stage of a passing board.
const QByteArray kBootLoaderStage = "9" "y" "\r" "\r" "uboot.bin\r";
const QByteArray kFirmwareStage = "2" "y" "\r" "\r" "firmware.img\r";

inline QByteArray identityStage(const QByteArray &wan, const QByteArray &serial)
{
    return "4" "setmac " + wan + " \"" + serial + "\" " + kDeviceCode + "\r"
           "spi erase 0x30000 10000\r"
           "reset\r";
}

inline QByteArray passingRun(const QByteArray &wan, const QByteArray &serial)
{
    return kBootLoaderStage + identityStage(wan, serial) + kFirmwareStage;
}

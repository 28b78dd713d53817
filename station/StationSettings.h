#pragma once

#include "StationConfig.h"

#include <QString>
#include <QStringList>

#include <optional>

class QSettings;

// The station's settings, read from its INI file
// ($XDG_CONFIG_HOME/kv-station/station.ini). A key that is absent takes its
// default, and so does an empty DeviceCode or TftpServer/Program; an empty
// TftpServer/Arguments means no arguments. The file is only read, never written.
struct StationSettings {
    QString deviceCode;        // DeviceCode: eight decimal digits
    QStringList extraPorts;    // SerialPorts/Extra: offered besides the machine's serial ports
    QString tftpProgram;       // TftpServer/Program
    QStringList tftpArguments; // TftpServer/Arguments, split as a shell splits words
};

// Reads the station's settings file. When a value is malformed, returns
// nothing and sets *error to a message naming the file, the key and the
// expected form.
std::optional<StationSettings> loadStationSettings(QString *error);

// Reads the settings from an open settings file, as loadStationSettings does.
std::optional<StationSettings> readStationSettings(const QSettings &file, QString *error);

// The window's configuration: the settings' device code and extra ports, and
// a TFTP server replacement for the configured server.
StationConfig stationConfig(const StationSettings &settings);

#pragma once

#include "JournalSettings.h"
#include "SlotSettings.h"
#include "StationConfig.h"

#include <QString>
#include <QStringList>

#include <optional>

// The station's settings, read from two INI files: the PC-wide
// /etc/xdg/kv-station/station.ini (the first folder of $XDG_CONFIG_DIRS) and
// the user's $XDG_CONFIG_HOME/kv-station/station.ini, whose keys override the
// PC-wide ones. A key neither file holds takes its default; DeviceCode has
// none. The files are only read, never written.
struct StationSettings {
    QString deviceCode;         // DeviceCode: eight decimal digits
    QStringList extraPorts;     // SerialPorts/Extra: offered besides the machine's serial ports
    QString tftpProgram;        // TftpServer/Program
    QStringList tftpArguments;  // TftpServer/Arguments, split as a shell splits words
    QString journalStation;     // Journal/Station: this station's name in the journal
    QString journalDatabase;    // Journal/Database: libpq connection string, empty for none
    bool refuseReusedIdentity = true; // Journal/RefuseReusedIdentity
    bool requireLine = false;         // Journal/RequireLine: refuse checks the line did not answer
    int logMaxLines = kDefaultLogMaxLines; // ConsoleLog/MaxLines
    QList<SlotSetting> boardSlots; // Slot<n>/...: none for a station of one board
};

// The two settings files, the PC-wide one first.
QStringList stationSettingsFiles();

// Reads the station's settings files. When a file cannot be read or holds a
// key the station does not know or a value it refuses, returns nothing and
// sets *error to a message naming the file, the key and the expected form.
std::optional<StationSettings> loadStationSettings(QString *error);

// Reads the given files as loadStationSettings reads the station's own, each
// file overriding the ones before it.
std::optional<StationSettings> readStationSettings(const QStringList &files, QString *error);

// The window's configuration: the settings' device code, extra ports and
// log length, and a TFTP server replacement for the configured server.
StationConfig stationConfig(const StationSettings &settings);

// The journal's settings: the station's name, the line database and the
// program version its records carry; the local file at its default place.
JournalSettings journalSettings(const StationSettings &settings, const QString &programVersion);

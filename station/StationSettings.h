#pragma once

#include "JournalSettings.h"
#include "SlotSettings.h"
#include "StationConfig.h"

#include <QString>
#include <QStringList>

#include <optional>

// The station's settings, read from kv-station/station.ini in every folder of
// $XDG_CONFIG_DIRS (/etc/xdg when unset) and then in the user's
// $XDG_CONFIG_HOME (~/.config), each overriding the ones before: the user's
// file overrides the PC-wide ones, and an earlier folder of $XDG_CONFIG_DIRS a
// later one. A key no file holds takes its default; DeviceCode has none. The
// files are only read, never written.
struct StationSettings {
    QString deviceCode;         // DeviceCode: eight decimal digits
    QStringList extraPorts;     // SerialPorts/Extra: offered besides the machine's serial ports
    QString tftpProgram;        // TftpServer/Program
    QStringList tftpArguments;  // TftpServer/Arguments, split as a shell splits words
    QString tftpInterface;      // TftpServer/Interface: the board-facing interface, empty for all
    QString tftpFolder;         // TftpServer/Folder: where uboot.bin and firmware.img are
    bool tftpServesFolder = false; // the arguments are built from Interface and Folder
    QString slotTftpHelper;     // TftpServer/SlotHelper: starts a slot's own server (kv-slot-tftp)
    QString journalStation;     // Journal/Station: this station's name in the journal
    QString journalDatabase;    // Journal/Database: libpq connection string, empty for none
    bool refuseReusedIdentity = true; // Journal/RefuseReusedIdentity
    bool requireLine = false;         // Journal/RequireLine: refuse checks the line did not answer
    int logMaxLines = kDefaultLogMaxLines; // ConsoleLog/MaxLines
    QList<SlotSetting> boardSlots; // Slot<n>/...: none for a station of one board
};

// The settings files for these values of XDG_CONFIG_DIRS and XDG_CONFIG_HOME
// and the home folder, the one every other overrides first and the user's last.
QStringList xdgSettingsFiles(const QString &configDirs, const QString &configHome, const QString &home);

// The settings files for this process's environment.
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

// One configuration per slot: the station's, with the slot's port. A slot
// with an interface of its own has its own TFTP server there; the station's
// server is started once, with the first slot without one.
QList<StationConfig> slotConfigs(const StationSettings &settings, const StationConfig &station);

// What the operator should know before the TFTP server starts: a missing or
// unreadable folder or file, and a server that listens on every interface.
// Nothing for a server whose arguments were set by hand.
QStringList tftpStartNotes(const StationSettings &settings);

// The message for the screen when a line journal is configured but Qt's
// PostgreSQL driver (a recommended package) is missing; empty otherwise.
QString lineJournalDriverMissing(const StationSettings &settings);

// The journal's settings: the station's name, the line database and the
// program version its records carry; the local file at its default place.
JournalSettings journalSettings(const StationSettings &settings, const QString &programVersion);

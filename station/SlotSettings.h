#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsFiles;

// A slot of a station that serves several boards at once: its console port
// and its board-facing network interface. Stable names are best:
// /dev/serial/by-path/... for the port (the USB socket, whichever adapter is
// in it) and the interface's permanent name (enx<MAC>, or one given by a
// systemd .link file), since ttyUSB numbers and eth numbers follow the order
// in which adapters appear.
struct SlotSetting {
    QString port;      // Slot<n>/Port
    QString interface; // Slot<n>/Interface, empty for none
    QString folder;    // Slot<n>/Folder: the slot's files, empty for the station's TFTP folder
};

inline constexpr int kMaxSlots = 8;

// Slot1/Port, Slot1/Interface, Slot1/Folder, ... Slot8/Folder.
QStringList slotSettingKeys();

// The slots the files name, in order from Slot1; none for a station of one
// board. Slots are numbered from 1 without gaps, each with a port of its own.
std::optional<QList<SlotSetting>> readSlotSettings(const SettingsFiles &files, QString *error);

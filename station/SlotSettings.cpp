/*
 * Builds the Slot<n>/Port, Slot<n>/Interface and Slot<n>/Folder key names for slots 1 to kMaxSlots
 * and turns the values the settings files hold under them into an ordered slot list.
 * slotSettingKeys supplies every such key to whoever lists the keys the files may hold.
 * readSlotSettings looks the slots up one by one and appends each slot that has a port. It stops
 * at the first broken rule and leaves a message in *error naming the file and the key.
 */
#include "SlotSettings.h"

#include "SettingsFiles.h"

namespace {
QString portKey(int slot)
{
    return QStringLiteral("Slot%1/Port").arg(slot);
}

QString interfaceKey(int slot)
{
    return QStringLiteral("Slot%1/Interface").arg(slot);
}

QString folderKey(int slot)
{
    return QStringLiteral("Slot%1/Folder").arg(slot);
}
} // namespace

QStringList slotSettingKeys()
{
    QStringList keys;
    for (int slot = 1; slot <= kMaxSlots; ++slot)
        keys << portKey(slot) << interfaceKey(slot) << folderKey(slot);
    return keys;
}

std::optional<QList<SlotSetting>> readSlotSettings(const SettingsFiles &files, QString *error)
{
    QList<SlotSetting> found;
    bool ended = false; // a slot without a port was met: no slot may follow
    for (int slot = 1; slot <= kMaxSlots; ++slot) {
        const SettingsFiles::Found port = files.find(portKey(slot));
        const SettingsFiles::Found interface = files.find(interfaceKey(slot));
        const QString portName = port.value.toString();
        // An empty port counts as absent. A folder without a port is passed over silently; only an
        // interface without a port is refused.
        if (portName.isEmpty()) {
            if (interface.present()) {
                *error = QStringLiteral("%1: %2 is set but %3 is not; every slot needs its console port.")
                             .arg(interface.file, interfaceKey(slot), portKey(slot));
                return std::nullopt;
            }
            ended = true;
            continue;
        }
        // With Slot1 and Slot3 set and Slot2 absent, slot 2 sets ended and slot 3 fails here;
        // found.size() + 1 = 2 names the missing slot.
        if (ended) {
            *error = QStringLiteral("%1: %2 is set but slot %3 is missing; slots are numbered from 1 without gaps.")
                         .arg(port.file, portKey(slot))
                         .arg(found.size() + 1);
            return std::nullopt;
        }
        const QString interfaceName = interface.value.toString();
        for (const SlotSetting &other : qAsConst(found)) {
            if (other.port == portName) {
                *error = QStringLiteral("%1: %2 names %3, the port of another slot; each slot needs a port of its own.")
                             .arg(port.file, portKey(slot), portName);
                return std::nullopt;
            }
            // Empty interfaces may repeat, since any number of slots may have none.
            if (!interfaceName.isEmpty() && other.interface == interfaceName) {
                *error = QStringLiteral("%1: %2 names %3, the interface of another slot; each slot needs an "
                                        "interface of its own.")
                             .arg(interface.file, interfaceKey(slot), interfaceName);
                return std::nullopt;
            }
        }
        found.append({portName, interfaceName, files.find(folderKey(slot)).value.toString()});
    }
    return found;
}

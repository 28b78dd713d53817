/*
 * Turns the run record and port state into the operator's step caption. A closed port outranks an
 * armed run, which outranks the step. A negative step index reads as idle, and other steps are
 * placed by their order against the script's row markers.
 */
#include "StepCaption.h"

#include "ConsoleScript.h"
#include "RunRecord.h"

QString stepCaption(const RunRecord &record, bool portOpen)
{
    if (!portOpen)
        return QStringLiteral("port closed");
    if (record.RunStarting)
        return QStringLiteral("armed: power the board");
    const int row = record.StepIndex;
    if (row < 0)
        return QStringLiteral("idle");
    if (row < ScriptRow::UbootFileName)
        return QStringLiteral("boot-loader menu");
    if (row == ScriptRow::UbootFileName)
        return QStringLiteral("naming uboot.bin");
    if (row == ScriptRow::UbootWatch)
        return QStringLiteral("boot loader: transfer and write");
    if (row == ScriptRow::Setmac)
        return QStringLiteral("writing the identity");
    if (row == ScriptRow::FlashErase)
        return QStringLiteral("erasing flash");
    // The row just past the erase is the reset. Later rows before the firmware file name read as
    // the firmware menu.
    if (row == ScriptRow::FlashErase + 1)
        return QStringLiteral("resetting the board");
    if (row < ScriptRow::FirmwareFileName)
        return QStringLiteral("firmware menu");
    if (row == ScriptRow::FirmwareFileName)
        return QStringLiteral("naming firmware.img");
    return QStringLiteral("firmware: transfer, write and boot");
}

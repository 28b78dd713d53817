/*
 * Builds the boot-loader dialogue from kRows, copying each prompt and reply into two parallel
 * lists so that row i's prompt and reply share index i. setmacLine formats the identity command,
 * quoting only the SN.
 */
#include "ConsoleScript.h"

namespace {
struct Row {
    const char *prompt;
    const char *reply;
};

// Replies of rows 6 and 7 are never sent: the setmac line and the flash
// erase command go out in their place.
constexpr Row kRows[] = {
    {"Please choose the operation", "9"},
    {"Are you sure?", "y"},
    {"Input device IP", "\r"},
    {"Input server IP", "\r"},
    {"Input Uboot filename", "uboot.bin\r"},
    {"Please choose the operation", "4"},
    {"MT7628 #", "setmac\r"},
    {"MT7628 #", "spi\r"},
    {"MT7628 #", "reset\r"},
    {"Please choose the operation", "2"},
    {"Are you sure?", "y"},
    {"Input device IP", "\r"},
    {"Input server IP", "\r"},
    {"Input Linux Kernel filename", "firmware.img\r"},
};
// Adding or removing a row without updating ScriptRow::Count fails to compile.
static_assert(sizeof kRows / sizeof kRows[0] == ScriptRow::Count);
} // namespace

ConsoleScript ConsoleScript::build()
{
    ConsoleScript script;
    for (const Row &row : kRows) {
        script.PromptList.emplace_back(row.prompt);
        script.ReplyList.emplace_back(row.reply);
    }
    return script;
}

std::string ConsoleText::setmacLine(const std::string &wan, const std::string &sn, const std::string &deviceCode)
{
    return "setmac " + wan + " \"" + sn + "\" " + deviceCode + "\r";
}

#pragma once

#include <string>
#include <vector>

// The fixed dialogue with the board's boot loader: each row pairs a text the
// boot loader prints with the reply the station types back. Which reply is
// sent depends only on the awaited row, never on which prompt text matched.
struct ConsoleScript {
    std::vector<std::string> PromptList;
    std::vector<std::string> ReplyList;

    // The 14 rows, in row order.
    static ConsoleScript build();

    int rowCount() const { return static_cast<int>(PromptList.size()); }
};

// Rows that the step engine handles specially.
namespace ScriptRow {
constexpr int UbootFileName = 4;     // pause, then name the boot-loader file
constexpr int UbootWatch = 5;        // watch the boot-loader transfer
constexpr int Setmac = 6;            // write the board's identity
constexpr int FlashErase = 7;        // erase the flash region
constexpr int FirmwareDeviceIp = 11; // the firmware transfer comes under watch
constexpr int FirmwareFileName = 13; // pause, then name the firmware file
constexpr int Count = 14;            // also the firmware-watch step index
}

// Console texts used beside the script table.
namespace ConsoleText {
inline const std::string FlashEraseCommand = "spi erase 0x30000 10000\r";
inline const std::string UbootMissing = "File not found";
inline const std::string UbootProgress = "#############";
inline const std::string FirmwareTrouble = "T T Done";
inline const std::string FirmwareComplete = "NetBootFileXferSize";
inline const std::string FirmwareBoot = "Booting image at";
// The boot loader's check of the image it is about to boot, printed after
// the boot marker: either of the first two means the image is sound.
inline const std::string ImageChecksumGood = "Verifying Checksum ... OK";
inline const std::string KernelStarting = "Starting kernel";
inline const std::string ImageBadMarkers[] = {"Bad Data CRC", "Bad Header Checksum", "Bad Magic Number"};

// "setmac <WAN> \"<SN>\" <device code>\r"
std::string setmacLine(const std::string &wan, const std::string &sn, const std::string &deviceCode);
}

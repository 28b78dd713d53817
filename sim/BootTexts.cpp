/*
 * Builds every text the simulated boot loader prints, as byte arrays with CR LF line ends, from
 * fixed wording plus the few values a caller passes in. The functions keep no state; only the
 * file's constants are shared. Some texts compute figures from a transfer size: erase lengths
 * rounded up to whole erase blocks, hex renderings, and the data size of the flash image. The two
 * Upgrade records supply the wording that differs between the firmware and boot loader operations.
 */
#include "BootTexts.h"

#include <algorithm>

namespace BootTexts {

namespace {
// One mark is printed per ten blocks and 65 marks make a row, so a row break falls every 650
// blocks.
constexpr int kMarkEveryBlocks = 10;
constexpr int kMarksPerRow = 65;
// Subtracted from the image size to give the data size that bootImage reports.
constexpr qint64 kImageHeaderBytes = 64;
// Erases cover a whole number of these, so erase lengths are rounded up to a multiple of it.
constexpr qint64 kEraseBlock = 0x10000;

const QByteArray kVersion = "U-Boot 1.1.3 (Mar 12 2019 - 15:03:21)";

// Lower-case hex with no prefix and no padding, e.g. 255 gives "ff"; callers pad where the text
// needs it.
QByteArray hex(qint64 value)
{
    return QByteArray::number(value, 16);
}

// Rounds up to the next erase-block multiple: 0x12345 gives (0x12345 + 0xffff) / 0x10000 = 2
// blocks, which is 0x20000. Exact multiples and 0 are unchanged.
qint64 roundToEraseBlock(qint64 bytes)
{
    return (bytes + kEraseBlock - 1) / kEraseBlock * kEraseBlock;
}
} // namespace

// Fields in order are title, part, fileLabel, defaultFile and bootLoader; only the menu 9 record
// sets the boot-loader flag.
const Upgrade kFirmwareUpgrade{"2: System Load Linux Kernel then write to Flash via TFTP. ",
                               "Linux", "Linux Kernel", "root_uImage", false};
const Upgrade kBootLoaderUpgrade{"9: System Load Boot Loader then write to Flash via TFTP. ",
                                 "Boot Loader", "Uboot", "uboot.bin", true};

// Ends with no line end: the figure is right-justified in three columns and followed by a space,
// e.g. 3 gives "  3 ", so countdownUpdate can rewrite it in place.
QByteArray bannerAndMenu(int countdownSeconds)
{
    return "\r\n\r\n" + kVersion + "\r\n\r\n"
           "Board: Ralink APSoC DRAM:  64 MB\r\n"
           "relocate_code Pointer at: 83fb8000\r\n"
           "flash manufacture id: ef, device id 40 18\r\n"
           "find flash: W25Q128BV\r\n"
           "============================================ \r\n"
           "Ralink UBoot Version: 4.3.0.0\r\n"
           "-------------------------------------------- \r\n"
           "ASIC 7628_MP (Port5<->None)\r\n"
           "DRAM component: 512 Mbits DDR, width 16\r\n"
           "DRAM bus: 16 bit\r\n"
           "Total memory: 64 Mbytes\r\n"
           "Flash component: SPI Flash\r\n"
           "Date:Mar 12 2019  Time:15:03:21\r\n"
           "============================================ \r\n"
           "icache: sets:512, ways:4, linesz:32 ,total:65536\r\n"
           "dcache: sets:256, ways:4, linesz:32 ,total:32768 \r\n"
           "\r\n"
           " ##### The CPU freq = 575 MHZ #### \r\n"
           " estimate memory size =64 Mbytes\r\n"
           "RESET MT7628 PHY!!!!!!\r\n"
           "\r\n"
           "Please choose the operation: \r\n"
           "   2: Load system code then write to Flash via TFTP. \r\n"
           "   3: Boot system code via Flash (default).\r\n"
           "   4: Entr boot command line interface.\r\n"
           "   9: Load Boot Loader code then write to Flash via TFTP. \r\n"
           + QByteArray::number(countdownSeconds).rightJustified(3) + " ";
}

// Three backspaces move from after "  3 " to its second column, then a two-column figure and a
// space overwrite it. With 2 the line reads "  2 ", the figure in the banner's column, for counts
// under 100.
QByteArray countdownUpdate(int seconds)
{
    return "\b\b\b" + QByteArray::number(seconds).rightJustified(2) + " ";
}

// Only bytes above space and below DEL are echoed; space, control keys and DEL give an empty echo.
QByteArray keyEcho(char key)
{
    return key > 0x20 && key < 0x7f ? QByteArray(1, key) : QByteArray();
}

QByteArray choice(char key)
{
    // The key appears twice: once as the echo at the countdown figure, then inside the sentence.
    return keyEcho(key) + "\r\n\r\nYou choosed " + keyEcho(key) + "\r\n\r\n";
}

QByteArray commandLineEntry()
{
    return "4: System Enter Boot Command Line Interface.\r\n\r\n" + kVersion + "\r\n";
}

QByteArray flashBootChoice()
{
    return "3: System Boot system code via Flash.\r\n";
}

QByteArray upgradeQuestion(const Upgrade &upgrade)
{
    // The question has no line end, so the echoed Y or N lands on the same line.
    return QByteArray(upgrade.title) + "\r\n Warning!! Erase " + upgrade.part
           + " in Flash then burn new one. Are you sure?(Y/N)";
}

QByteArray upgradeAccepted()
{
    return " Please Input new ones /or Ctrl-C to discard\r\n";
}

QByteArray operationTerminated()
{
    return "\r\nOperation terminated\r\n";
}

QByteArray deviceIpPrompt()
{
    // Prompts end with "==:" and no line end, so the typed address is echoed right after them.
    return "\tInput device IP (" + kDefaultDeviceIp + ") ==:";
}

QByteArray serverIpPrompt()
{
    return "\tInput server IP (" + kDefaultServerIp + ") ==:";
}

QByteArray fileNamePrompt(const Upgrade &upgrade)
{
    return QByteArray("\tInput ") + upgrade.fileLabel + " filename (" + upgrade.defaultFile
           + ") ==:";
}

QByteArray netbootStart(const QByteArray &serverIp, const QByteArray &deviceIp,
                        const QByteArray &fileName)
{
    // Ends with "Loading: " and no line end, so the progress marks that follow stay on that line.
    return "\r\n netboot_common, argc= 3 \r\n"
           "\r\n NetLoop,call eth_halt ! \r\n"
           "\r\n NetLoop,call eth_init ! \r\n"
           "Trying Eth0 (10/100-M)\r\n"
           "\r\n Waitting for RX_DMA_BUSY status Start... done\r\n"
           "\r\n ETH_STATE_ACTIVE!! \r\n"
           "TFTP from server " + serverIp + "; our IP address is " + deviceIp + "\r\n"
           "Filename '" + fileName + "'.\r\n"
           "Load address: 0x80100000\r\n"
           "Loading: ";
}

// Block 1 gives "#" because (1-1) % 10 == 0, and so do blocks 11, 21 and on up to 641. That makes
// 65 marks, and block 650 then adds the row break.
QByteArray progressMark(int blocks)
{
    QByteArray mark;
    if ((blocks - 1) % kMarkEveryBlocks == 0)
        mark += '#';
    if (blocks % (kMarkEveryBlocks * kMarksPerRow) == 0)
        mark += "\r\n\t ";
    return mark;
}

QByteArray transferDone(qint64 bytes)
{
    // Gives the count in decimal and in hex, e.g. 4096 gives "4096 (1000 hex)".
    return "\r\ndone\r\nBytes transferred = " + QByteArray::number(bytes) + " (" + hex(bytes)
           + " hex)\r\n";
}

QByteArray firmwareWrite(qint64 bytes)
{
    // For 0x12345 bytes the size is shown as "00012345". The erase of 0x20000 runs "From 0x50000
    // To 0x6ffff", and the write length stays the unrounded 12345.
    const qint64 erase = roundToEraseBlock(bytes);
    return "NetBootFileXferSize= " + hex(bytes).rightJustified(8, '0') + "\r\n"
           "\r\n Erase linux kernel block !!\r\n"
           "From 0x50000 To 0x" + hex(0x50000 + erase - 1) + "\r\n"
           "raspi_erase: offs:50000 len:" + hex(erase) + "\r\n"
           "raspi_write: to:50000 len:" + hex(bytes) + "\r\n"
           "Done!\r\n";
}

QByteArray bootLoaderWrite(qint64 bytes)
{
    // Same rounding as the firmware write but at offset 0, with the size in decimal in the first
    // line.
    return "\r\n Copy uboot[" + QByteArray::number(bytes) + " byte] to Flash... \r\n"
           "raspi_erase: offs:0 len:" + hex(roundToEraseBlock(bytes)) + "\r\n"
           "raspi_write: to:0 len:" + hex(bytes) + "\r\n"
           "Done!\r\n";
}

QByteArray bootImage(qint64 imageBytes, bool sound)
{
    // Clamped at zero so an image smaller than its header shows 0 bytes. For example, 1048640
    // bytes gives 1048576 = "1.0 MB".
    const qint64 data = std::max<qint64>(0, imageBytes - kImageHeaderBytes);
    const QByteArray header = "## Booting image at bc050000 ...\r\n"
                              "   Image Name:   KV-M411 system\r\n"
                              "   Image Type:   MIPS Linux Kernel Image (lzma compressed)\r\n"
                              "   Data Size:    " + QByteArray::number(data) + " Bytes = "
                              + QByteArray::number(data / 1048576.0, 'f', 1) + " MB\r\n"
                              "   Load Address: 80000000\r\n"
                              "   Entry Point:  80000000\r\n"
                              "   Verifying Checksum ... ";
    // An image that is not sound stops right after the checksum line with the error; the kernel
    // lines come only when it is sound.
    if (!sound)
        return header + "Bad Data CRC\r\nERROR: can't get kernel image!\r\n";
    return header + "OK\r\n"
           "   Uncompressing Kernel Image ... OK\r\n"
           "No initrd\r\n"
           "## Transferring control to Linux (at address 80000000) ...\r\n"
           "## Giving linux memsize in MB, 64\r\n"
           "\r\n"
           "Starting kernel ...\r\n"
           "\r\n"
           "[    0.000000] Linux version 3.18.45 (build@factory) (gcc version 4.8.3) #1 Tue Mar 12 15:10:02 2019\r\n"
           "[    0.000000] SoC Type: MediaTek MT7628AN ver:1 eco:2\r\n"
           "[    0.000000] bootconsole [early0] enabled\r\n"
           "[    0.000000] CPU0 revision is: 00019655 (MIPS 24KEc)\r\n";
}

QByteArray tftpError(int code, const QByteArray &message)
{
    // The server's message is quoted, followed by its numeric code.
    return "\r\nTFTP error: '" + message + "' (" + QByteArray::number(code) + ")\r\n";
}

QByteArray timeoutMark()
{
    // No line end and a trailing space, so successive timeouts line up as "T T T ".
    return "T ";
}

QByteArray transferAbandoned()
{
    // Opens with "Done" and a line end, ending the line of progress and timeout marks.
    return "Done\r\n\r\nRetry count exceeded; transfer abandoned\r\n";
}

} // namespace BootTexts

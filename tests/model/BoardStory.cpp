/*
 * Builds, as a list of Passages, the console text a simulated board prints through one upgrade
 * run: the menu, a boot-loader upgrade over TFTP, MAC and serial number set at the command line,
 * an erase and reset, a firmware upgrade and the image boot. One Fault changes the transfer or
 * boot part, or cuts the story short. tell assembles the passages from BootTexts pieces. cut
 * splits one passage's text into chunks of at most 2048 bytes, now and then at extra random
 * points. Every random choice is drawn from the caller's mt19937, so the same seed and fault give
 * the same story and chunks.
 */
#include "BoardStory.h"

#include "BootTexts.h"

#include <algorithm>

namespace BoardStory {

namespace {
// Sizes in bytes: 131072 is 256 blocks of 512, and the 3 MiB firmware is 6144 blocks. A
// mid-transfer reboot happens after 64 blocks.
constexpr qint64 kUbootBytes = 131072;
constexpr qint64 kFirmwareBytes = 3 * 1048576;
constexpr int kBlockBytes = 512;
constexpr int kRebootAtBlocks = 64;
constexpr size_t kChunkMax = 2048;

std::string text(const QByteArray &bytes)
{
    return bytes.toStdString();
}

// The marks the TFTP client prints for the first `blocks` blocks.
std::string marks(int blocks)
{
    QByteArray printed;
    for (int block = 1; block <= blocks; ++block)
        printed += BootTexts::progressMark(block);
    return printed.toStdString();
}

// Rounds up to whole blocks: 131072 gives 256, and 513 gives 2.
int blocksOf(qint64 bytes)
{
    return int((bytes + kBlockBytes - 1) / kBlockBytes);
}

std::string menu()
{
    return text(BootTexts::bannerAndMenu(3));
}

// From the menu choice to the file-name prompt of one upgrade.
void askFile(std::vector<Passage> &story, char choice, const BootTexts::Upgrade &upgrade)
{
    story.push_back({text(BootTexts::choice(choice) + BootTexts::upgradeQuestion(upgrade))});
    story.push_back({text(BootTexts::keyEcho('y') + "\r\n" + BootTexts::upgradeAccepted() + BootTexts::deviceIpPrompt())});
    story.push_back({text(BootTexts::kDefaultDeviceIp + "\r\n" + BootTexts::serverIpPrompt())});
    story.push_back({text(BootTexts::kDefaultServerIp + "\r\n" + BootTexts::fileNamePrompt(upgrade)), true});
}

std::string transferStart(const char *file)
{
    return file + std::string("\r\n")
        + text(BootTexts::netbootStart(BootTexts::kDefaultServerIp, BootTexts::kDefaultDeviceIp, file));
}

// The transfer is cut short by a reset: the banner and menu follow at once.
void rebootMidTransfer(std::vector<Passage> &story, const std::string &transferStarted)
{
    // Prints 64 progress marks and no completion text; the menu arrives as its own passage.
    story.push_back({transferStarted + marks(kRebootAtBlocks)});
    story.push_back({menu()});
}

// A boot-loader file of `bytes` arrives, is written and the board reboots.
void bootLoaderTransfer(std::vector<Passage> &story, const std::string &transferStarted, qint64 bytes)
{
    // Prints marks for every block, then the done text; the write and the menu follow as separate
    // passages.
    story.push_back({transferStarted + marks(blocksOf(bytes)) + text(BootTexts::transferDone(bytes))});
    story.push_back({text(BootTexts::bootLoaderWrite(bytes))});
    story.push_back({menu()});
}

// The board restarts and boots the image already in flash.
std::string oldImageBoots()
{
    return menu() + text(BootTexts::flashBootChoice() + BootTexts::bootImage(kFirmwareBytes, true));
}

// Where a board that dies mid-passage most often makes a difference: right
// after one of the texts the station watches for.
size_t afterSomeMarker(const std::string &passage, std::mt19937 &random)
{
    // Every occurrence of each marker counts, so a marker seen often is picked more often. With
    // none found, the whole passage is kept.
    static const char *const kMarkers[] = {"Booting image at", "NetBootFileXferSize", "#############", "MT7628 # ",
                                           "Please choose the operation", "==:"};
    std::vector<size_t> ends;
    for (const char *marker : kMarkers) {
        for (size_t at = passage.find(marker); at != std::string::npos; at = passage.find(marker, at + 1))
            ends.push_back(at + std::char_traits<char>::length(marker));
    }
    return ends.empty() ? passage.size() : ends[random() % ends.size()];
}

std::string badImage(std::mt19937 &random)
{
    std::string boot = text(BootTexts::bootImage(kFirmwareBytes, false));
    static const char *const kOthers[] = {"Bad Data CRC", "Bad Header Checksum", "Bad Magic Number"};
    const std::string other = kOthers[random() % 3];
    // The failing boot text must contain "Bad Data CRC". Its 12 characters are replaced by one of
    // the three messages, which may be the same one.
    boot.replace(boot.find("Bad Data CRC"), 12, other);
    return boot + text(BootTexts::kPrompt);
}
} // namespace

const char *faultName(Fault fault)
{
    switch (fault) {
    case Fault::None: return "none";
    case Fault::UbootFileMissing: return "boot-loader file missing";
    case Fault::UbootNoProgress: return "boot-loader transfer without progress";
    case Fault::UbootRebootMid: return "reboot during the boot-loader transfer";
    case Fault::FirmwareTimeout: return "firmware transfer timeouts (T T Done)";
    case Fault::FirmwareLost: return "firmware transfer lost, old image boots";
    case Fault::FirmwareRebootMid: return "reboot during the firmware transfer";
    case Fault::BadImage: return "bad image";
    case Fault::Silence: return "silent part way";
    }
    // Reached only for a value outside the enum.
    return "?";
}

std::vector<Passage> tell(Fault fault, const std::string &identityEcho, std::mt19937 &random)
{
    std::vector<Passage> story;
    story.push_back({menu()});
    askFile(story, '9', BootTexts::kBootLoaderUpgrade);
    const std::string ubootStart = transferStart("uboot.bin");
    switch (fault) {
    case Fault::UbootFileMissing:
        story.push_back({ubootStart + text(BootTexts::tftpError(1, "File not found"))});
        story.push_back({menu()});
        break;
    case Fault::UbootNoProgress: // a file too short for 13 marks
        bootLoaderTransfer(story, ubootStart, 100 * kBlockBytes);
        break;
    case Fault::UbootRebootMid:
        rebootMidTransfer(story, ubootStart);
        break;
    // Faults that are not about the boot loader get the normal boot-loader transfer.
    default:
        bootLoaderTransfer(story, ubootStart, kUbootBytes);
        break;
    }
    story.push_back({text(BootTexts::choice('4') + BootTexts::commandLineEntry() + BootTexts::kPrompt)});
    // identityEcho is the caller's command echo, answered by the confirmation and the prompt.
    story.push_back({identityEcho + "\r\nset mac and sn ok\r\n" + text(BootTexts::kPrompt)});
    // Erases 0x10000 bytes from 0x30000, that is, up to 0x3ffff.
    story.push_back({"spi erase 0x30000 10000\r\nErase from 0x30000 to 0x3ffff, total 0x10000\r\n"
                     + text(BootTexts::kPrompt)});
    story.push_back({"reset\r\n"});
    story.push_back({menu()});
    askFile(story, '2', BootTexts::kFirmwareUpgrade);
    const std::string firmwareStart = transferStart("firmware.img");
    const int blocks = blocksOf(kFirmwareBytes);
    switch (fault) {
    case Fault::FirmwareTimeout:
        // 6144 / 3 = 2048 marks come before two timeouts. In half the stories the board is then
        // reset by hand and boots its old image.
        story.push_back({firmwareStart + marks(blocks / 3)});
        story.push_back({text(BootTexts::timeoutMark() + BootTexts::timeoutMark() + BootTexts::transferAbandoned()
                              + BootTexts::kPrompt)});
        if (random() % 2) // reset by hand
            story.push_back({"reset\r\n" + oldImageBoots()});
        break;
    case Fault::FirmwareLost:
        // Half the firmware, 3072 marks, then the board restarts into the old image.
        story.push_back({firmwareStart + marks(blocks / 2)});
        story.push_back({oldImageBoots()});
        break;
    case Fault::FirmwareRebootMid:
        rebootMidTransfer(story, firmwareStart);
        break;
    default:
        story.push_back({firmwareStart + marks(blocks) + text(BootTexts::transferDone(kFirmwareBytes))});
        story.push_back({text(BootTexts::firmwareWrite(kFirmwareBytes))});
        // The normal and BadImage paths differ only in the boot result.
        story.push_back({fault == Fault::BadImage ? badImage(random)
                                                  : text(BootTexts::bootImage(kFirmwareBytes, true))});
        break;
    }
    if (fault == Fault::Silence) {
        // The board dies anywhere, most often late: during the firmware
        // transfer or between the boot marker and the image check.
        const size_t last = random() % 2 ? story.size() - 1 - random() % 3 : random() % story.size();
        story.resize(last + 1);
        // The last passage is then cut either right after one of its markers or at any length from
        // 0 to its full size.
        story.back().text.resize(random() % 2 ? afterSomeMarker(story.back().text, random)
                                              : random() % (story.back().text.size() + 1));
    }
    return story;
}

std::vector<std::string> cut(const std::string &text, std::mt19937 &random)
{
    std::vector<size_t> cuts;
    // One text in five gets 1 to 3 random cut points in 1..size-1; a text of one byte or less gets
    // none.
    if (random() % 5 == 0) {
        const size_t pieces = 1 + random() % 3;
        for (size_t i = 0; i < pieces && text.size() > 1; ++i)
            cuts.push_back(1 + random() % (text.size() - 1));
    }
    // Cuts at every multiple of 2048 are always added.
    for (size_t at = kChunkMax; at < text.size(); at += kChunkMax)
        cuts.push_back(at);
    std::sort(cuts.begin(), cuts.end());
    // Sorting and removing duplicates keeps a random cut that lands on a 2048 boundary from making
    // an empty chunk.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<std::string> chunks;
    size_t from = 0;
    for (size_t at : cuts) {
        chunks.push_back(text.substr(from, at - from));
        from = at;
    }
    chunks.push_back(text.substr(from));
    // Splitting at fixed 2048 boundaries after random cuts can leave longer pieces.
    std::vector<std::string> bounded;
    // Splitting again at 2048 bounds each chunk, and an empty text gives no chunks at all. For
    // example, 5000 bytes with no random cuts gives 2048, 2048 and 904.
    for (const std::string &chunk : chunks) {
        for (size_t at = 0; at < chunk.size(); at += kChunkMax)
            bounded.push_back(chunk.substr(at, kChunkMax));
    }
    return bounded;
}

} // namespace BoardStory

#pragma once

#include <random>
#include <string>
#include <vector>

// What one KV-M411 board prints on its console from power-on to its verdict,
// as a list of passages: each is what the board prints after the station's
// previous reply, built from the simulator's boot-loader texts. A story may
// carry one of the faults a bench sees.
namespace BoardStory {

enum class Fault {
    None,
    UbootFileMissing,   // the boot-loader file is not on the server
    UbootNoProgress,    // the boot-loader transfer never shows 13 marks in a row
    UbootRebootMid,     // the board resets in the middle of the boot-loader transfer
    FirmwareTimeout,    // timeouts, then "T T Done" and the transfer abandoned
    FirmwareLost,       // the firmware transfer stops; the old image boots
    FirmwareRebootMid,  // the board resets in the middle of the firmware transfer
    BadImage,           // the image fails the boot loader's check
    Silence,            // the board stops printing part way
};

const char *faultName(Fault fault);

struct Passage {
    std::string text;
    bool awaitsPause = false; // ends with a file-name prompt: the station waits before its reply
};

// A board that, answered as the console script says, passes unless `fault`.
// `identityEcho` is the setmac line as the board echoes it.
std::vector<Passage> tell(Fault fault, const std::string &identityEcho, std::mt19937 &random);

// A passage cut into console chunks at random byte boundaries (none longer
// than 2048 bytes); sometimes whole, as a board that pauses between passages.
std::vector<std::string> cut(const std::string &text, std::mt19937 &random);

} // namespace BoardStory

#pragma once

// One passing KV-M411 board as the station meets it: the console chunks the
// board prints, in order, each with the reply the station must type back
// (none for most) and whether the station pauses before that reply.

#include "BoardConsole.h"

#include <string>
#include <vector>

struct Exchange {
    std::string chunk;
    std::string reply;
    bool paused = false;
};

inline std::vector<Exchange> passingBoardSession(const std::string &wan, const std::string &sn,
                                                 const std::string &deviceCode)
{
    std::vector<Exchange> session;
    // The chunks of one stage; only the last one asks for a reply.
    const auto stage = [&session](const std::vector<std::string> &chunks, const std::string &reply,
                                  bool paused = false) {
        for (size_t i = 0; i + 1 < chunks.size(); ++i)
            session.push_back({chunks[i], "", false});
        session.push_back({chunks.back(), reply, paused});
    };
    // Confirmation, both addresses accepted, then the file named after the pause.
    const auto tftpQuestions = [&](const std::vector<std::string> &chunks, const std::string &fileName) {
        stage({chunks[0], chunks[1]}, "y");
        stage({chunks[2]}, "\r");
        stage({chunks[3]}, "\r");
        stage({chunks[4]}, fileName, true);
    };
    const std::string setmac = "setmac " + wan + " \"" + sn + "\" " + deviceCode + "\r";
    const std::string erase = "spi erase 0x30000 10000\r";

    stage({BoardConsole::banner(), BoardConsole::menu()}, "9");
    tftpQuestions(BoardConsole::ubootQuestions(), "uboot.bin\r");
    stage(BoardConsole::ubootTransferAndReboot(), "4");
    stage(BoardConsole::commandLine(), setmac);
    stage(BoardConsole::afterSetmac(setmac), erase);
    stage(BoardConsole::afterErase(), "reset\r");
    stage(BoardConsole::afterReset(), "2");
    tftpQuestions(BoardConsole::firmwareQuestions(), "firmware.img\r");
    for (const std::string &chunk : BoardConsole::firmwareTransferAndBoot())
        session.push_back({chunk, "", false});
    return session;
}

#pragma once

#include <string>
#include <string_view>

// What happens to the board the engine follows, for whoever keeps a record of
// it. A run opens when the engine starts following a board (an armed run's
// first chunk, or the first chunk after the port opened or a reset) and ends
// at the verdict, at the boot-loader file failure, or when it is abandoned.
class RunEvents {
public:
    enum class Outcome { Pass, Fail, Abandoned };

    virtual ~RunEvents() = default;

    virtual void runOpened() = 0;
    // Every console chunk of the open run, as received, the opening one first.
    virtual void consoleReceived(std::string_view bytes) = 0;
    virtual void failureReported(const std::string &message) = 0;
    // The identity written to the board.
    virtual void identitySent(const std::string &wan, const std::string &sn, const std::string &deviceCode) = 0;
    virtual void runEnded(Outcome outcome) = 0;
};

#pragma once

#include "ConsoleScript.h"
#include "RunRecord.h"
#include "StationControls.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Follows the board's console chunk by chunk and drives it through the
// console script: sends the replies, reports failures and judges the board.
// Runs on the thread that owns the window, one chunk at a time.
class StepEngine {
public:
    using Send = std::function<void(const std::string &bytes)>;

    struct Options {
        std::string deviceCode = "00000000";
        // Pause before naming each file to the boot loader. It blocks on
        // purpose: chunks that arrive meanwhile wait and are handled after it.
        std::chrono::milliseconds pause{5000};
    };

    StepEngine(StationControls &controls, Send send, Options options);

    // The script exists from window show to window close; without it every
    // chunk is ignored.
    void buildScript();
    void freeScript();

    // Intake of one console chunk of `length` bytes.
    void Comm1ReceiveData(const char *buffer, uint16_t length);

    // One tick of the run clock.
    void Timer1Timer();

    RunRecord &record() { return record_; }
    const RunRecord &record() const { return record_; }

private:
    void runStep();
    bool watchFirmware(); // true when the run ended on this chunk
    void actOnRow(int row);
    void nameFile(int row, int32_t &state, int32_t &pending);
    void writeIdentity();
    void ReportFailure();
    void showRunClock();

    StationControls &controls_;
    Send send_;
    Options options_;
    ConsoleScript script_;
    RunRecord record_;
};

#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// Everything that belongs to the run of the one board the engine follows.
// It starts clean, in one place, whenever the engine starts following a
// board: an armed run's first chunk, the port opening, a reset, or when the
// engine stops following (port closed or lost). Nothing of one board's run
// can leak into the next board's judgement.
struct BoardRun {
    bool RunOpen = false;           // the run was opened for whoever keeps its record
    int32_t UbootState = -1;        // 0 after the boot-loader file was named, 2 once progress was seen
    int32_t UbootPending = 0;       // 1 while the boot-loader transfer is under watch
    int32_t FirmwareState = -1;     // 0 after the firmware file was named, 2 once complete
    int32_t FirmwarePending = 0;    // 1 while the firmware transfer is under watch
    bool ImageCheckPending = false; // boot marker seen, awaiting the boot loader's image check
    bool FailureReported = false;   // a failure was reported in this run
    std::string ImageCheckTail;     // end of the console since the boot marker
    std::string TroubleTail;        // end of the last chunk, for a trouble marker spread over chunks
    std::optional<std::string> PendingReply; // a reply waiting for its pause to end
    std::deque<std::string> HeldChunks;      // chunks that arrived during the pause
};

// The values shared by the step engine, the run clock, the identity entry and
// the station controls. There is one record per board the station serves.
struct RunRecord : BoardRun {
    int32_t StepIndex = -1;      // -1 idle; 0..13 awaited script row; 14 firmware watch
    bool RunStarting = false;    // armed by identity input, consumed by the next chunk
    int32_t PassCount = 0;       // boards judged PASS since start
    int32_t FailCount = 0;       // failure reports since start
    int64_t RunElapsed = 0;      // seconds of the current run, counted in clock ticks
    std::string LastChunk;       // latest console chunk, every CR followed by LF
};

// "H:MM:SS" as a time of day: hours without a leading zero, wrapping at 24.
std::string formatRunClock(int64_t seconds);

#pragma once

#include "ConsoleScript.h"
#include "RunEvents.h"
#include "RunRecord.h"
#include "StationControls.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Follows the board's console chunk by chunk and drives it through the
// console script: sends the replies, reports failures and judges the board.
// Works on one thread (the station's console thread), one chunk at a time,
// and is not safe to call from others. It keeps no time itself: a reply
// that must wait is handed to the owner's timer.
class StepEngine {
public:
    using Send = std::function<void(const std::string &bytes)>;
    // Asks the owner to call replyDue() once the given time has passed.
    using WakeAfter = std::function<void(std::chrono::milliseconds delay)>;

    struct Options {
        std::string deviceCode;
        // Pause before naming each file to the boot loader. Chunks that
        // arrive meanwhile are held and handled after the reply, in order.
        std::chrono::milliseconds pause{5000};
    };

    StepEngine(StationControls &controls, Send send, WakeAfter wakeAfter, Options options);

    // Who hears of the runs; none by default.
    void setRunEvents(RunEvents *events) { events_ = events; }

    // The script exists from window show to window close; without it every
    // chunk is ignored.
    void buildScript();
    void freeScript();

    // Intake of one console chunk of `length` bytes.
    void Comm1ReceiveData(const char *buffer, uint16_t length);

    // The pause asked for by WakeAfter is over: the reply goes out, then the
    // chunks held meanwhile are handled.
    void replyDue();
    bool replyPending() const { return pendingReply_.has_value(); }

    // The port opened or the operator reset: follow the console from row 0
    // with a clean slate. An open run is abandoned.
    void followFromStart();
    // The operator armed a run: the next chunk starts it.
    void arm();
    // The port closed or was lost, or the window closes: any pending reply
    // is dropped (its held chunks are still logged) and an open run is
    // abandoned.
    void abandon();

    // One tick of the run clock.
    void Timer1Timer();

    RunRecord &record() { return record_; }
    const RunRecord &record() const { return record_; }

private:
    void intake(std::string_view raw, bool recorded);
    void runStep();
    bool watchFirmware(); // true when the run ended on this chunk
    bool judgeImageCheck(const std::string &text); // true when the run ended
    void judge();
    void actOnRow(int row);
    void nameFile(int row, int32_t &state, int32_t &pending);
    void writeIdentity();
    void fail(const std::string &message);
    void appendError(const std::string &message);
    void ReportFailure();
    void showRunClock();
    void endRun(RunEvents::Outcome outcome);
    void dropPendingReply();

    StationControls &controls_;
    Send send_;
    WakeAfter wakeAfter_;
    Options options_;
    RunEvents *events_ = nullptr;
    ConsoleScript script_;
    RunRecord record_;
    bool runOpen_ = false;
    std::optional<std::string> pendingReply_;
    std::deque<std::string> held_;  // chunks that arrived during a pause
    std::string imageCheckTail_;     // end of the console since the boot marker
};

#pragma once

#include "ConsoleScript.h"
#include "RunEvents.h"
#include "RunRecord.h"
#include "StationControls.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Why the identity gate holds a pair back, as row 6 reports it after
// "Identity not written: ".
namespace GateReason {
inline const std::string NotChecked = "not checked";
}

// Follows the board's console chunk by chunk and drives it through the
// console script: sends the replies, reports failures and judges the board.
// Works on one thread (the station window's), one chunk at a time,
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
    bool replyPending() const { return record_.PendingReply.has_value(); }

    // The port opened or the operator reset: follow the console from row 0
    // with a clean run and a closed identity gate. An open run is abandoned.
    void followFromStart();
    // The operator armed a run: the next chunk starts it with a clean run.
    // A reply still waiting for its pause is dropped.
    void arm();
    // The port closed or was lost, or the window closes: the engine stops
    // following the board. A pending reply is dropped (its held chunks are
    // still logged), an open run is abandoned, the run starts clean and the
    // identity gate closes.
    void abandon();

    // The identity gate. The owner opens it for the one pair the identity
    // guard allowed and the journal holds on record; row 6 writes that pair
    // and no other. Closed, or for any other pair, row 6 is the identity
    // failure: "Identity not written: " and the reason the owner gave when it
    // closed the gate ("not checked" until it says otherwise). Arming and the
    // start of an armed run leave the gate as it is; following from the start
    // and abandoning close it.
    void openIdentityGate(const std::string &wan, const std::string &sn);
    void closeIdentityGate(const std::string &reason);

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
    void startRun();
    void clearRun();
    void endRun(RunEvents::Outcome outcome);
    void dropPendingReply();

    StationControls &controls_;
    Send send_;
    WakeAfter wakeAfter_;
    Options options_;
    RunEvents *events_ = nullptr;
    ConsoleScript script_;
    RunRecord record_;
    struct IdentityGate {
        bool open = false;
        std::string wan, sn;      // the pair it is open for
        std::string closedReason = GateReason::NotChecked; // why not, while closed
    } gate_;
};

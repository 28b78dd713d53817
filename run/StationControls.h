#pragma once

#include <string>
#include <string_view>

// What the step engine reads and changes on the station window, one operation
// per control role. The window implements it; tests implement it to watch
// the engine exactly. Texts are UTF-8; console bytes are passed as received.
class StationControls {
public:
    enum class Verdict { Waiting, Pass, Fail, Error };
    enum class StatusPanel { RunClock = 0, PassTally = 1, FailTally = 2 };

    virtual ~StationControls() = default;

    // Console log: add raw console bytes, or restart the log with them.
    // The view shows one line break per console line end (CR, LF or CR LF).
    virtual void appendConsoleLog(std::string_view bytes) = 0;
    virtual void restartConsoleLog(std::string_view bytes) = 0;

    // Error list of the run: each message on a line of its own.
    virtual bool errorListEmpty() const = 0;
    virtual void AppendError(const std::string &message) = 0;

    // Verdict word with its colour.
    virtual void showVerdict(Verdict verdict) = 0;

    // Status-bar panel text.
    virtual void showStatus(StatusPanel panel, const std::string &text) = 0;

    // The one-second run clock; starting it while it runs keeps its phase.
    virtual void startRunClock() = 0;
    virtual void stopRunClock() = 0;

    // Identity of the board under test.
    virtual std::string wanText() const = 0;
    virtual std::string snText() const = 0;

    // After a verdict: identity fields enabled and cleared, model selector
    // enabled, focus on the WAN field.
    virtual void readyForNextBoard() = 0;
};

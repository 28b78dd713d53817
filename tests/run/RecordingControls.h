/*
 * A test double for StationControls that records, in public fields, every call the step engine
 * makes on it, so tests can inspect it afterwards or preset it. wanText and snText simply return
 * whatever a test stored in wan and sn.
 */
#pragma once

#include "StationControls.h"

#include <map>
#include <string>
#include <vector>

// Station controls that remember what the engine did to them.
class RecordingControls : public StationControls {
public:
    std::string log;        // raw console bytes since the last restart
    // Counts restartConsoleLog calls, one per armed run that has begun.
    int logRestarts = 0;
    std::vector<std::string> errors;
    Verdict verdict = Verdict::Waiting;
    std::map<StatusPanel, std::string> status;
    bool clockRunning = false;
    int clockStarts = 0;
    std::string wan;
    std::string sn;
    int readiedForNextBoard = 0;

    void appendConsoleLog(std::string_view bytes) override { log.append(bytes); }
    void restartConsoleLog(std::string_view bytes) override
    {
        // Replaces the whole log, unlike appendConsoleLog, which adds to it.
        log.assign(bytes);
        ++logRestarts;
    }
    bool errorListEmpty() const override { return errors.empty(); }
    void AppendError(const std::string &message) override { errors.push_back(message); }
    void showVerdict(Verdict v) override { verdict = v; }
    void showStatus(StatusPanel panel, const std::string &text) override { status[panel] = text; }
    void startRunClock() override
    {
        clockRunning = true;
        ++clockStarts;
    }
    void stopRunClock() override { clockRunning = false; }
    std::string wanText() const override { return wan; }
    std::string snText() const override { return sn; }
    void readyForNextBoard() override
    {
        // Empties the identity fields, so a test that runs a second board must fill wan and sn
        // again.
        wan.clear();
        sn.clear();
        ++readiedForNextBoard;
    }
};

#pragma once

#include "RunEvents.h"
#include "StationControls.h"

#include <QMutex>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QObject;

// The step engine's view of the window when the engine works on a thread of
// its own. What the engine shows during one pass (a chunk, a reply that was
// due) is gathered and handed to the window's thread in one go once the
// pass is over, after any reply has left; the window never sees half a pass.
// What the engine asks (the identity, whether the error list is empty) is
// answered at once from values the window keeps current. Log or error text
// the operator cleared before it reached the window is not shown, as if it
// had been shown and cleared.
class ControlsRelay : public StationControls, public RunEvents {
public:
    // `window` and `events` are called on `windowContext`'s thread only.
    ControlsRelay(StationControls &window, QObject *windowContext);
    void setRunEvents(RunEvents *events) { m_events = events; }

    // --- on the window's thread
    void identityChanged(std::string wan, std::string sn);
    void logCleared();
    void errorsCleared();
    void errorShown(); // the window added an error of its own

    // --- on the engine's thread
    // Hands what the engine showed since the last delivery to the window.
    void deliver();
    bool runClockRunning() const { return m_clockRunning; }

    // StationControls, on the engine's thread; errorListEmpty() on either.
    void appendConsoleLog(std::string_view bytes) override;
    void restartConsoleLog(std::string_view bytes) override;
    bool errorListEmpty() const override;
    void AppendError(const std::string &message) override;
    void showVerdict(Verdict verdict) override;
    void showStatus(StatusPanel panel, const std::string &text) override;
    void startRunClock() override;
    void stopRunClock() override;
    std::string wanText() const override;
    std::string snText() const override;
    void readyForNextBoard() override;

    // RunEvents, on the engine's thread.
    void runOpened() override;
    void consoleReceived(std::string_view bytes) override;
    void failureReported(const std::string &message) override;
    void identitySent(const std::string &wan, const std::string &sn, const std::string &deviceCode) override;
    void runEnded(Outcome outcome) override;

private:
    using Change = std::function<void()>;
    void show(Change change) { m_changes.push_back(std::move(change)); }
    // The change, unless `clears` (one of the generations below) has moved
    // on from `seen`, the count when the engine made it.
    Change unlessCleared(const uint64_t &clears, uint64_t seen, Change change);
    uint64_t logClears() const;

    StationControls &m_window;
    QObject *const m_windowContext;
    RunEvents *m_events = nullptr;

    // Shared by both threads.
    mutable QMutex m_mutex;
    std::string m_wan, m_sn;
    bool m_errorsEmpty = true;
    uint64_t m_logGeneration = 0;   // log clears by the operator so far
    uint64_t m_errorGeneration = 0; // error-list clears so far

    // The engine's thread only.
    std::vector<Change> m_changes;
    bool m_clockRunning = false;
};

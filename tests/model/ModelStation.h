#pragma once

#include "PromiseOracle.h"
#include "ScriptedChecks.h"
#include "StationEvents.h"
#include "StationWindow.h"

// The real station window on a pseudo-terminal, its identity gate asking
// scripted checks, worked one event at a time while an oracle watches what
// it is told and everything it sends to the board.
class ModelStation : public ScriptedChecks, public StationWindow {
public:
    ModelStation();

    // Applies one event and judges what came of it; the first broken promise
    // is in violation().
    void apply(const StationEvent &event);
    const std::string &violation() const { return m_oracle.violation(); }
    int passes() const { return m_oracle.passes(); }

    // Runs `events`; the first broken promise, or empty. A station runs
    // sequence after sequence: the board abandoned, the checks' requests
    // forgotten and the local journal writing again in between.
    std::string run(const EventSequence &events, int *passes = nullptr);
    // The same on a station of its own.
    static std::string runFresh(const EventSequence &events);

private:
    bool portOpen() { return openButton()->text() == QStringLiteral("关闭串口"); }
    void act(const StationEvent &event);
    void scan(QLineEdit *field, const StationEvent &event);
    void answer(const StationEvent &event);
    void observe();
    int passTally() const;

    void startOver();

    PromiseOracle m_oracle;
    int m_step = 0;
    int m_passTally = 0;
    bool m_passShown = false;
};

#pragma once

#include "StepEngine.h"

#include <QThread>

#include <functional>

class ControlsRelay;
class SerialLink;

// The station's end of the board's console: the serial link, the step
// engine and the timer of the engine's pauses, on a thread of their own.
// A reply leaves when the console's silence says so, whatever the window is
// busy with (painting, laying out the log, a dialog); the window is shown
// what the engine did through the relay, after the reply is out.
class ConsoleThread {
public:
    using Work = std::function<void(StepEngine &engine, SerialLink &link)>;

    // The engine tells `relay` what it shows, and what happens to runs when
    // `recordRuns`.
    ConsoleThread(ControlsRelay &relay, StepEngine::Options options, bool recordRuns);
    // Ends the thread; the link closes and the engine goes with it.
    ~ConsoleThread();

    // Runs `work` on the console's thread, after what is already queued there.
    void post(Work work);
    // The same, returning once it is done and everything the engine showed
    // so far is on its way to the window. The console's thread never waits
    // for the window's, so this cannot deadlock.
    void call(const Work &work);

    // For connections: its signals come from the console's thread.
    SerialLink *link() const;

private:
    class Worker;
    QThread m_thread;
    Worker *m_worker; // lives on m_thread, deleted there when it finishes
};

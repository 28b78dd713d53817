/*
 * Sits between the step engine's thread and the window's. Engine calls queue closures in
 * m_changes, and deliver() posts the whole batch to the window context's thread as one queued
 * invocation. Window-thread calls update the identity, the error flag and two clear counters under
 * the mutex, and the engine reads these back at once. Log and error closures carry the clear count
 * seen when they were made, and are dropped on arrival if the operator has cleared since.
 */
#include "ControlsRelay.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QObject>

ControlsRelay::ControlsRelay(StationControls &window, QObject *windowContext)
    : m_window(window)
    , m_windowContext(windowContext)
{
}

// --- the window's thread ---------------------------------------------------

void ControlsRelay::identityChanged(std::string wan, std::string sn)
{
    // The engine reads these through wanText() and snText() at any moment, so both are replaced
    // under the lock.
    QMutexLocker lock(&m_mutex);
    m_wan = std::move(wan);
    m_sn = std::move(sn);
}

void ControlsRelay::logCleared()
{
    QMutexLocker lock(&m_mutex);
    // Bumping the count voids every log closure still queued: a chunk stamped 3 that arrives after
    // this clear finds 4 and is dropped.
    ++m_logGeneration;
}

void ControlsRelay::errorsCleared()
{
    QMutexLocker lock(&m_mutex);
    ++m_errorGeneration;
    // The window is empty now, so the engine may see true again until the next error.
    m_errorsEmpty = true;
}

void ControlsRelay::errorShown()
{
    QMutexLocker lock(&m_mutex);
    m_errorsEmpty = false;
}

// --- the engine's thread ---------------------------------------------------

void ControlsRelay::deliver()
{
    // Nothing was shown this pass, so no empty invocation is posted.
    if (m_changes.empty())
        return;
    // All of the pass's changes run back to back in one event on the window's thread, in the order
    // the engine made them.
    QMetaObject::invokeMethod(
        m_windowContext,
        [changes = std::move(m_changes)] {
            for (const Change &change : changes)
                change();
        },
        Qt::QueuedConnection);
    m_changes.clear(); // moved from: valid but unspecified
}

ControlsRelay::Change ControlsRelay::unlessCleared(const uint64_t &clears, uint64_t seen, Change change)
{
    // The generation is captured by reference, so the check reads the counter as it stands when
    // the closure runs on the window's thread, not when it was made.
    return [this, &clears, seen, change = std::move(change)] {
        {
            QMutexLocker lock(&m_mutex);
            if (clears != seen)
                return;
        }
        change(); // unlocked: the window's handlers call back into the relay
    };
}

uint64_t ControlsRelay::logClears() const
{
    QMutexLocker lock(&m_mutex);
    return m_logGeneration;
}

void ControlsRelay::appendConsoleLog(std::string_view bytes)
{
    // The seen count is taken now, on the engine's thread, so a clear that lands between this call
    // and delivery drops the text.
    show(unlessCleared(m_logGeneration, logClears(),
                       [this, text = std::string(bytes)] { m_window.appendConsoleLog(text); }));
}

void ControlsRelay::restartConsoleLog(std::string_view bytes)
{
    show(unlessCleared(m_logGeneration, logClears(),
                       [this, text = std::string(bytes)] { m_window.restartConsoleLog(text); }));
}

bool ControlsRelay::errorListEmpty() const
{
    QMutexLocker lock(&m_mutex);
    return m_errorsEmpty;
}

void ControlsRelay::AppendError(const std::string &message)
{
    uint64_t seen;
    {
        QMutexLocker lock(&m_mutex); // the flag and the clears the error was made after, together
        // Set at once rather than on delivery, so errorListEmpty() answers false to the engine
        // before the window has shown the error.
        m_errorsEmpty = false;
        seen = m_errorGeneration;
    }
    show(unlessCleared(m_errorGeneration, seen, [this, message] { m_window.AppendError(message); }));
}

void ControlsRelay::showVerdict(Verdict verdict)
{
    show([this, verdict] { m_window.showVerdict(verdict); });
}

void ControlsRelay::showStatus(StatusPanel panel, const std::string &text)
{
    show([this, panel, text] { m_window.showStatus(panel, text); });
}

void ControlsRelay::startRunClock()
{
    // Kept on the engine's side so runClockRunning() answers without waiting for the window.
    m_clockRunning = true;
    show([this] { m_window.startRunClock(); });
}

void ControlsRelay::stopRunClock()
{
    m_clockRunning = false;
    show([this] { m_window.stopRunClock(); });
}

std::string ControlsRelay::wanText() const
{
    QMutexLocker lock(&m_mutex);
    return m_wan;
}

std::string ControlsRelay::snText() const
{
    QMutexLocker lock(&m_mutex);
    return m_sn;
}

void ControlsRelay::readyForNextBoard()
{
    show([this] { m_window.readyForNextBoard(); });
}

void ControlsRelay::runOpened()
{
    // Run events reach m_events on the window's thread through the same batch, in order with the
    // window changes of that pass.
    show([this] { m_events->runOpened(); });
}

void ControlsRelay::consoleReceived(std::string_view bytes)
{
    show([this, bytes = std::string(bytes)] { m_events->consoleReceived(bytes); });
}

void ControlsRelay::failureReported(const std::string &message)
{
    show([this, message] { m_events->failureReported(message); });
}

void ControlsRelay::identitySent(const std::string &wan, const std::string &sn, const std::string &deviceCode)
{
    show([this, wan, sn, deviceCode] { m_events->identitySent(wan, sn, deviceCode); });
}

void ControlsRelay::runEnded(Outcome outcome)
{
    show([this, outcome] { m_events->runEnded(outcome); });
}

#pragma once

#include <QList>

#include <chrono>

// Asks each of the processes that this user may signal to end (SIGTERM) and
// waits for them; those still running after grace are killed (SIGKILL) and
// waited for a moment more. Processes that may not be signalled are left alone.
// Blocks until all are gone or the waits have run out.
void stopProcesses(const QList<qint64> &pids, std::chrono::milliseconds grace);

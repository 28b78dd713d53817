#pragma once

#include <QProcess>

// Ends a process a test started: asks it to end, and kills it if it has not
// within 3 s. Nothing if it is not running.
inline void endProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished();
}

/*
 * Runs a child program, by default KV_BOARD_SIM, and talks to it line by line. Its stderr passes
 * through, and the first line it prints is taken as the port path. command writes one line and
 * returns one reply line, with each read giving up after 5 s.
 */
#include "SimProcess.h"

#include "EndProcess.h"

#include <QDeadlineTimer>

SimProcess::~SimProcess()
{
    endProcess(m_process);
}

bool SimProcess::start(const QStringList &arguments, const QString &program)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program.isEmpty() ? QStringLiteral(KV_BOARD_SIM) : program, arguments);
    if (!m_process.waitForStarted())
        return false;
    m_portPath = readLine();
    return !m_portPath.isEmpty();
}

QString SimProcess::command(const QString &line)
{
    m_process.write(line.toLocal8Bit() + '\n');
    return readLine();
}

QString SimProcess::readLine()
{
    const QDeadlineTimer deadline(5000);
    while (!m_process.canReadLine() && !deadline.hasExpired()) {
        // The remaining time is passed on, so the 5 s limit covers the whole wait and not each
        // separate read.
        if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    return QString::fromLocal8Bit(m_process.readLine()).trimmed();
}

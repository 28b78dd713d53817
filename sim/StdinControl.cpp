/*
 * Reads standard input through a socket notifier, splits it into trimmed lines and emits the ones
 * that are not empty. A line without its newline waits in m_partial for the next read.
 */
#include "StdinControl.h"

#include <cstdio>
#include <unistd.h>

StdinControl::StdinControl(QObject *parent)
    : QObject(parent), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &StdinControl::readInput);
}

void StdinControl::writeLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().append('\n').constData(), stdout);
    std::fflush(stdout);
}

void StdinControl::readInput()
{
    char buffer[1024];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // At end of input or a read error the notifier is disabled, so it stops firing on the dead
    // descriptor, and closed() is emitted.
    if (count <= 0) {
        m_notifier.setEnabled(false);
        emit closed();
        return;
    }
    m_partial.append(buffer, count);
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(end).trimmed();
        m_partial.remove(0, end + 1);
        if (!line.isEmpty())
            emit lineReceived(QString::fromLocal8Bit(line));
    }
}

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The built kv-board-sim, run headless with control over its standard input.
class SimProcess {
public:
    ~SimProcess();

    // Starts the program and reads the port path it prints first.
    bool start(const QStringList &arguments);
    QString portPath() const { return m_portPath; }
    // Sends one control command and returns its reply line.
    QString command(const QString &line);
    QProcess &process() { return m_process; }

private:
    QString readLine();

    QProcess m_process;
    QString m_portPath;
};

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// kv-board-sim (the built one unless another is named), run headless with
// control over its standard input.
class SimProcess {
public:
    ~SimProcess();

    // Starts the program and reads the port path it prints first.
    bool start(const QStringList &arguments, const QString &program = QString());
    QString portPath() const { return m_portPath; }
    // Sends one control command and returns its reply line.
    QString command(const QString &line);
    QProcess &process() { return m_process; }

private:
    QString readLine();

    QProcess m_process;
    QString m_portPath;
};

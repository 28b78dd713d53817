#pragma once

#include "XDisplay.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// kv-station run as the program it is, on a virtual display of its own, with
// a home of its own: its settings (an empty PC-wide folder keeps /etc out),
// its runtime folder and its journal. The TFTP server it starts is a
// stand-in that only idles unless another is named; it is ended with the
// object, like the station.
class StationProcess {
public:
    explicit StationProcess(const QString &program = QString());
    ~StationProcess();

    StationProcess(const StationProcess &) = delete;
    StationProcess &operator=(const StationProcess &) = delete;

    // The TFTP server the settings name, as its command line.
    void useTftpServer(const QStringList &commandLine) { m_tftpServer = commandLine; }
    // The user's station.ini; `settings` holds every key but the TFTP
    // server's, which writeSettings adds.
    bool writeSettings(const QString &settings);
    // Starts the program and waits for its window; false when it did not come.
    bool start();
    // Ends the program with a signal, as logout or shutdown does.
    void signal(int number);

    // The operator's hands and eyes: opens the first port in the list and
    // waits for the lamp; types the identity as a scanner does; waits until
    // the fields locked (the identity was taken) or ERROR showed (refused).
    bool openPort();
    bool scan(const QString &wan, const QString &sn);
    enum class Identity { Taken, Refused, Undecided };
    Identity identityOutcome(int timeoutMs = 10000);
    QImage screen() { return m_display.screenshot(m_window); }

    XDisplay &display() { return m_display; }
    QString window() const { return m_window; }
    QProcess &process() { return m_process; }
    QString home() const { return m_home.path(); }
    QString journalFile() const;

private:
    void stopTftpServer();

    const QString m_program;
    QTemporaryDir m_home;
    XDisplay m_display;
    QProcess m_process;
    QString m_window;
    QStringList m_tftpServer;
};

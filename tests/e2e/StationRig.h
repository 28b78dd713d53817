#pragma once

#include "Journal.h"
#include "ShownStationWindow.h"
#include "SimProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// One station on the bench, end to end: a served folder with the boot loader
// and the firmware, the station's settings file as an operator writes it, the
// simulated board on a pseudo-terminal offered through those settings, and the
// real station window built from them, whose own launcher starts atftpd on a
// loopback port. Everything started for it is ended by pid when it goes.
class StationRig {
public:
    // configHome is this process's XDG_CONFIG_HOME: the station reads its
    // settings from there. Without the boot loader, the folder lacks uboot.bin.
    StationRig(const QString &configHome, bool serveBootLoader);
    ~StationRig();

    StationRig(const StationRig &) = delete;
    StationRig &operator=(const StationRig &) = delete;

    // Serves the files, writes the settings, starts the board and the window,
    // waits until the station's TFTP server answers and opens the board's
    // port in the window. Fails the running test when a part does not come up.
    void start();

    ShownStationWindow &station() { return *m_station; }
    // One control command to the simulated board, and its reply.
    QString board(const QString &command) { return m_board.command(command); }
    // The board's stage as its status reports it, e.g. "command-line".
    QString boardStage();
    // Every byte the board received on its console since it started.
    QByteArray received() const;
    // The station's local journal file.
    QString journalFile() const { return m_folder.filePath(QStringLiteral("journal.sqlite3")); }
    // Closes the port, answers the quit question with Yes and closes the
    // window; true when the window closed.
    bool closeStation();

private:
    // Chooses the board's port in the window and opens it.
    void openBoardPort();
    void writeSettings() const;
    QList<qint64> tftpServers() const;

    const QString m_configHome;
    const bool m_serveBootLoader;
    QTemporaryDir m_folder;
    QString m_servedFolder;
    QString m_linkPath;
    QString m_recordPath;
    quint16 m_tftpPort = 0;
    QStringList m_tftpArguments;
    SimProcess m_board;
    std::unique_ptr<Journal> m_journal; // outlives the window
    std::unique_ptr<ShownStationWindow> m_station;
};

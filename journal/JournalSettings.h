#pragma once

#include <QString>

class QSettings;

// What a journal needs to know about its station. Read from the station's
// settings file with readJournalSettings(), or filled in by a test.
struct JournalSettings {
    QString localPath;      // the SQLite file; empty takes defaultJournalPath()
    QString lineDatabase;   // libpq connection string (Journal/Database); empty = no line journal
    QString station;        // this station's name (Journal/Station, default the host name)
    QString programVersion; // written into every record
    // Journal/RefuseReusedIdentity: whether the window refuses a board whose
    // identity the guard refuses. The journal itself only answers look-ups.
    bool refuseReusedIdentity = true;
};

// $XDG_DATA_HOME/kv-station/journal.sqlite3 (normally
// ~/.local/share/kv-station/journal.sqlite3).
QString defaultJournalPath();

// The Journal/ keys of the station's settings file, each absent key taking
// its default; programVersion is left to the caller.
JournalSettings readJournalSettings(const QSettings &file);

#pragma once

#include <QString>

// What a journal needs to know about its station: filled in from the
// station's settings (journalSettings() in station/StationSettings), or by a
// test or benchmark.
struct JournalSettings {
    QString localPath;      // the SQLite file; empty takes defaultJournalPath()
    QString lineDatabase;   // libpq connection string (Journal/Database); empty = no line journal
    QString station;        // this station's name (Journal/Station, default the host name)
    QString programVersion; // written into every record
    // Journal/RequireLine: refuse a pair that only the local journal could
    // check (line not configured, down, or silent for 2 s).
    bool requireLine = false;
};

// $XDG_DATA_HOME/kv-station/journal.sqlite3 (normally
// ~/.local/share/kv-station/journal.sqlite3).
QString defaultJournalPath();

#pragma once

#include "BoardConfig.h"

#include <QString>
#include <QStringList>

// The simulator's command line.
struct SimOptions {
    BoardConfig board;
    QString linkPath;   // --link: symbolic link to the port
    QString recordPath; // --record: file of every byte received
    bool gui = false;
    bool powerOn = false;
};

// True when the arguments ask for the window, and not only for help or the
// version, which need no display (decides the application type
// before the full parse).
bool wantsGui(int argc, char **argv);

// Parses the arguments; on failure returns false with a message in `error`
// (help and version requests exit inside).
bool parseSimOptions(const QStringList &arguments, SimOptions &options, QString &error);

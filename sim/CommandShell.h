#pragma once

#include <QByteArray>

// What the boot loader's command line ("MT7628 # ") prints for one command,
// and whether the command resets the board.
struct ShellReply {
    QByteArray text;
    bool reset = false;
};

// Runs one command line (without its line end): setmac, spi erase, reset
// and help; anything else is an unknown command.
ShellReply runShellCommand(const QByteArray &line);
